// The built-in help beside the program it describes: where a passage states
// a rule the budget library computes, the rule's result is taken from the
// library and the document's words are looked for next to it.
#include <gtest/gtest.h>

#include <string>

#include "app/support/app_fixture.h"
#include "budget/dates.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "markdown/help.h"

namespace qm::markdown {
namespace {

// The document as built in, its white space runs made single spaces so that
// a phrase is found across the lines of a paragraph.
std::string documentText(const std::string& name) {
    for (const HelpDocument& d : builtInHelpDocuments()) {
        if (d.name != name) continue;
        std::string out;
        for (const char ch : d.text) {
            const bool space = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
            if (!space) out += ch;
            else if (!out.empty() && out.back() != ' ') out += ' ';
        }
        return out;
    }
    ADD_FAILURE() << "no document " << name;
    return {};
}

bool says(const std::string& text, const std::string& phrase) { return text.find(phrase) != std::string::npos; }

TEST(HelpDocuments, BusinessDaysMoveAWeekendWhereTheHelpSays) {
    const std::string text = documentText("04-transactions.md");
    budget::Transaction t;
    t.pay_on_business_day = true;
    const budget::Date saturday = budget::parseIso("2026-03-14"), sunday = budget::parseIso("2026-03-15");
    ASSERT_EQ(budget::weekday(saturday), 5);
    for (const bool early : {false, true}) {
        t.pay_early = early;
        for (const budget::Date& day : {saturday, sunday}) {
            const budget::Date moved = budget::shiftToBusinessDay(t, day);
            const std::int64_t by = budget::daysFromCivil(moved) - budget::daysFromCivil(day);
            if (early) {
                EXPECT_EQ(budget::weekday(moved), 4) << budget::toIso(day);  // Friday
                EXPECT_TRUE(by == -1 || by == -2) << budget::toIso(day);
            } else {
                EXPECT_EQ(budget::weekday(moved), 0) << budget::toIso(day);  // Monday
                EXPECT_TRUE(by == 1 || by == 2) << budget::toIso(day);
            }
        }
    }
    EXPECT_TRUE(says(text, "falls on a Saturday or a Sunday then moves to the following Monday"));
    EXPECT_TRUE(says(text, "when it pays early, to the Friday before"));
    EXPECT_FALSE(says(text, "nearest business day"));
}

// The amounts the help gives as examples are taken or refused as it says.
TEST(HelpDocuments, TypedAmountsAreTakenOrRefusedAsTheHelpSays) {
    const std::string text = documentText("04-transactions.md");
    double v = 0;
    EXPECT_EQ(budget::readMoneyText("$1,234.50", v), budget::MoneyTextFault::none);
    EXPECT_DOUBLE_EQ(v, 1234.5);
    EXPECT_NE(budget::readMoneyText("12.345", v), budget::MoneyTextFault::none);
    EXPECT_NE(budget::readMoneyText("1.234,50", v), budget::MoneyTextFault::none);
    EXPECT_TRUE(says(text, "with at most two decimals"));
    EXPECT_TRUE(says(text, "(1,234.50) are accepted"));
    EXPECT_TRUE(says(text, "such as 12.345 or 1.234,50, is refused"));
}

// All accounts together count from anchors of their own: an account's
// anchor leaves their balance as it was, and both documents that speak of it
// say so.
TEST(HelpDocuments, AllAccountsKeepBalancesOfTheirOwnAsTheHelpSays) {
    app::testing::TempFolder folder;
    const budget::StorePtr store = budget::newStore(folder.path);
    const std::int64_t checking = budget::createAccount(*store, "Checking", "checking").id;
    budget::createAccount(*store, "Savings", "savings");
    budget::Transaction pay;
    pay.description = "Pay";
    pay.amount = 1000;
    pay.account = "Savings";
    pay.start_date = budget::parseIso("2026-03-02");
    budget::addTransaction(*store, pay);
    const budget::Date day = budget::parseIso("2026-03-10");
    const auto balance = [&](std::int64_t account) { return budget::buildDay(*store->data, day, account, day).balance; };
    const double all = balance(0);
    budget::setBalanceOn(*store, budget::parseIso("2026-03-05"), 250, checking);
    EXPECT_DOUBLE_EQ(balance(checking), 250);
    EXPECT_DOUBLE_EQ(balance(0), all) << "an account's anchor moved the all-accounts balance";
    budget::setBalanceOn(*store, budget::parseIso("2026-03-05"), 40, 0);
    EXPECT_DOUBLE_EQ(balance(0), 40);

    const std::string calendar = documentText("02-calendar.md");
    EXPECT_FALSE(says(calendar, "it is their sum"));
    EXPECT_TRUE(says(calendar, "which keeps its own anchors: a balance set for one account does not change it"));
    EXPECT_TRUE(says(documentText("03-accounts.md"), "The **All accounts** view keeps balances of its own."));
}

}  // namespace
}  // namespace qm::markdown
