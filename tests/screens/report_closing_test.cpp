// One closing balance: the register's running balance ends every day where
// the calendar's end-of-day balance stands, and the report's "Closing
// Balance" row, as pdftotext reads the PDF and openpyxl the workbook, is the
// calendar's balance on the range's last day, for the demo budget and for a
// budget with anchors on several days and accounts, each account on its own
// and all together.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/operations.h"
#include "base/files.h"
#include "base/json.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/sample.h"
#include "budget/store.h"
#include "screens/reports.h"
#include "screens/support/exchange_app.h"
#include "exchange/support/outside_tools.h"

namespace qm::screens {
namespace {

using namespace exchange;
using namespace exchange::testing;
using qm::screens::testing::ExchangeApp;

class ReportClosing : public ExchangeApp {
 protected:
  // Anchors on several days of one month, on two accounts and on all of them,
  // some on days with occurrences of their own.
  void anchoredBudget() {
    budget::Store& s = *c_->store;
    const std::int64_t checking = budget::createAccount(s, "Checking", "checking").id;
    const std::int64_t savings = budget::createAccount(s, "Savings", "savings").id;
    auto add = [&](const char* description, double amount, const char* date, const char* account,
                   const char* rule = "", const char* to = "") {
      budget::Transaction t;
      t.description = description;
      t.amount = amount;
      t.start_date = budget::parseIso(date);
      t.account = account;
      t.transfer_to_account = to;
      t.is_recurring = *rule != 0;
      t.recurring_period = rule;
      budget::addTransaction(s, t);
    };
    add("Salary", 3000, "2025-01-01", "Checking", "nth_1_months");
    add("Groceries", -82.35, "2025-01-03", "Checking", "nth_1_weeks");
    add("Coffee", -4.2, "2025-01-02", "Checking", "nth_1_days");
    add("To savings", -250, "2025-01-10", "Checking", "nth_1_months", "Savings");
    add("Interest", 1.37, "2025-01-28", "Savings", "nth_1_months");
    budget::setBalanceOn(s, budget::parseIso("2025-03-10"), 1200, checking);  // a day with groceries
    budget::setBalanceOn(s, budget::parseIso("2025-03-17"), 950.5, checking);
    budget::setBalanceOn(s, budget::parseIso("2025-03-10"), 4000, savings);  // the transfer's day
    budget::setBalanceOn(s, budget::parseIso("2025-03-28"), 4321, savings);  // the interest's day
    budget::setBalanceOn(s, budget::parseIso("2025-03-31"), 7000, 0);        // the last day, all accounts
    budget::setBalanceOn(s, budget::parseIso("2025-03-05"), 5000, 0);
  }

  std::vector<std::int64_t> views() const {
    std::vector<std::int64_t> out{0};
    for (const budget::Account& a : c_->store->data->accounts) out.push_back(a.id);
    return out;
  }

  double calendarBalance(const Date& day, std::int64_t account) const {
    return budget::roundCents(budget::balanceAt(*c_->store->data, day, account));
  }

  void check(const Date& month) {
    for (const std::int64_t account : views()) {
      SCOPED_TRACE("account " + std::to_string(account));
      c_->store->data->user.selected_account_id = account;
      setReportMonth(*c_, month.year, month.month);
      computeReport(*c_);
      const ReportData& r = c_->report;
      const double closing = calendarBalance(r.to, account);

      // Every day's last row holds the calendar's end-of-day balance.
      const auto& rows = r.register_rows;
      ASSERT_GE(rows.size(), 2u);
      for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
        if (budget::sameDate(rows[i].date, rows[i + 1].date) && rows[i + 1].kind != budget::RegisterRowKind::closing)
          continue;
        EXPECT_EQ(rows[i].balance, calendarBalance(rows[i].date, account)) << budget::toIso(rows[i].date);
      }
      EXPECT_EQ(rows.back().description(), "Closing Balance");
      EXPECT_EQ(rows.back().balance, closing);
      EXPECT_EQ(r.stats.closing, closing);

      // The PDF as pdftotext reads it: the register's closing row.
      const std::string pdf = out_.file("report.pdf");
      saveReport(*c_, pdf, app::fpReportPdf);
      const CommandResult text = runCommand("/usr/bin/pdftotext -layout -enc UTF-8 " + shellQuoted(pdf) + " - 2>&1");
      ASSERT_EQ(text.status, 0) << text.out;
      std::istringstream lines(text.out);
      std::vector<std::string> closingLines;
      for (std::string line; std::getline(lines, line);)
        if (line.find("Closing Balance") != std::string::npos) closingLines.push_back(line);
      ASSERT_EQ(closingLines.size(), 1u) << text.out;
      const std::string want = budget::formatMoney(closing);
      EXPECT_EQ(closingLines[0].substr(closingLines[0].find_last_not_of(' ') + 1 - want.size()), want)
          << closingLines[0];
      EXPECT_NE(text.out.find(want), std::string::npos);

      // The workbook as openpyxl reads it: the summary's metric and the
      // register's closing row.
      const std::string xlsx = out_.file("report.xlsx");
      saveReport(*c_, xlsx, app::fpReportXlsx);
      const CommandResult read =
          runCommand(std::string(kPython) + " " + shellQuoted(toolScript("xlsx_read.py")) + " " + shellQuoted(xlsx));
      ASSERT_EQ(read.status, 0) << read.out;
      const base::Json sheets = base::parseJson(read.out);
      std::map<std::string, std::map<std::pair<int, int>, base::Json>> cells;
      for (const base::Json& sheet : sheets)
        for (const base::Json& cell : sheet["cells"])
          cells[sheet["name"].get<std::string>()][{cell[0].get<int>(), cell[1].get<int>()}] = cell[2];
      int found = 0;
      for (const char* sheet : {"Summary", "Transactions"}) {
        auto& grid = cells[sheet];
        for (const auto& [at, value] : grid) {
          if (!(value.is_string() && value.get<std::string>() == "Closing Balance")) continue;
          const std::pair<int, int> figure{at.first, std::string(sheet) == "Summary" ? at.second + 1 : 6};
          ASSERT_TRUE(grid.count(figure)) << sheet;
          EXPECT_EQ(grid[figure].get<double>(), closing) << sheet;
          ++found;
        }
      }
      EXPECT_EQ(found, 2);
    }
  }
};

TEST_F(ReportClosing, DemoBudget) {
  if (!haveTool("/usr/bin/pdftotext") || !haveTool(kPython)) GTEST_SKIP() << "no pdftotext or python3";
  budget::fillDemoBudget(*c_->store, c_->today);
  check(c_->today);
}

TEST_F(ReportClosing, AnchorsOnSeveralDaysAndAccounts) {
  if (!haveTool("/usr/bin/pdftotext") || !haveTool(kPython)) GTEST_SKIP() << "no pdftotext or python3";
  anchoredBudget();
  check(budget::parseIso("2025-03-01"));
}

}  // namespace
}  // namespace qm::screens
