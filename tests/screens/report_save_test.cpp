// Saving the report: the toast of each outcome, the old file kept whole when a
// save fails at any step, and the headless export switch run in process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "budget/sample.h"
#include "exchange/register.h"
#include "screens/register.h"
#include "screens/reports.h"
#include "screens/support/exchange_app.h"

namespace qm::screens {

using namespace exchange;
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ReportSave : public testing::ExchangeApp {
 protected:
  void SetUp() override {
    ExchangeApp::SetUp();
    budget::fillDemoBudget(*c_->store, c_->today);
    setReportMonth(*c_, c_->today.year, c_->today.month);
    computeReport(*c_);
  }
  void TearDown() override {
    ExchangeApp::TearDown();
    unsetenv("QMERE_EXPORT");
  }
  std::string lastToast() const { return c_->toasts.empty() ? std::string() : c_->toasts.back().text; }
  std::int64_t lastKind() const { return c_->toasts.empty() ? -1 : c_->toasts.back().kind; }
};

TEST_F(ReportSave, SavesEitherKindAndSaysTheFileName) {
  for (auto [name, purpose, magic] : {std::tuple{"report.pdf", app::fpReportPdf, "%PDF-"},
                                      std::tuple{"report.xlsx", app::fpReportXlsx, "PK\x03\x04"}}) {
    const std::string path = out_.file(name);
    saveReport(*c_, path, purpose);
    EXPECT_EQ(lastToast(), std::string("Saved ") + name);
    EXPECT_EQ(lastKind(), 1);
    EXPECT_EQ(base::readFile(path).rfind(magic, 0), 0u) << name;
  }
  EXPECT_EQ(namesIn(out_.path), (std::vector<std::string>{"report.pdf", "report.xlsx"}));
}

TEST(ReportFileName, PartAfterTheLastSeparator) {
  EXPECT_EQ(reportFileName("/home/ann/report.xlsx"), "report.xlsx");
  EXPECT_EQ(reportFileName("C:\\Users\\ann\\r.pdf"), "r.pdf");
  EXPECT_EQ(reportFileName("mixed\\a/b.pdf"), "b.pdf");
  EXPECT_EQ(reportFileName("/home/ann/"), "");
  EXPECT_EQ(reportFileName("plain.pdf"), "plain.pdf");
}

TEST_F(ReportSave, AMissingFolderSaysCannotOpenAndLeavesNoFile) {
  const std::string path = out_.file("no/such/folder/report.xlsx");
  saveReport(*c_, path, app::fpReportXlsx);
  EXPECT_EQ(lastToast(), "Could not save the report: cannot open: " + path);
  EXPECT_EQ(lastKind(), 2);
  EXPECT_TRUE(namesIn(out_.path).empty());
}

// A full disk or a failing device at any step: the report already there stays
// whole and nothing else is left beside it.
TEST_F(ReportSave, EveryFailingStepKeepsTheOldReport) {
  const std::string path = out_.file("report.pdf");
  base::writeFile(path, "the report saved last month");
  for (base::SaveFault fault : {base::SaveFault::shortWrite, base::SaveFault::flush, base::SaveFault::close}) {
    SCOPED_TRACE(static_cast<int>(fault));
    c_->toasts.clear();
    base::failNextSaveForTesting(fault);
    saveReport(*c_, path, app::fpReportPdf);
    EXPECT_EQ(lastToast().rfind("Could not save the report: cannot write " + path + ": ", 0), 0u) << lastToast();
    EXPECT_EQ(base::readFile(path), "the report saved last month");
    EXPECT_EQ(namesIn(out_.path), std::vector<std::string>{"report.pdf"});
  }
  // And the next save goes through.
  saveReport(*c_, path, app::fpReportPdf);
  EXPECT_EQ(lastToast(), "Saved report.pdf");
  EXPECT_EQ(base::readFile(path).rfind("%PDF-", 0), 0u);
}

// A folder where the file should be, or a plain file where its folder should
// be: nothing is replaced. As root no permission stops the save, so these are
// the failures that still happen.
TEST_F(ReportSave, AFolderAtThePathOrAFileAtItsFolderFails) {
  const std::string atFolder = out_.file("report.xlsx");
  fs::create_directory(atFolder);
  base::writeFile(atFolder + "/keep", "x");
  saveReport(*c_, atFolder, app::fpReportXlsx);
  EXPECT_EQ(lastToast().rfind("Could not save the report: cannot write " + atFolder + ": ", 0), 0u) << lastToast();
  EXPECT_EQ(base::readFile(atFolder + "/keep"), "x");
  EXPECT_EQ(namesIn(out_.path), std::vector<std::string>{"report.xlsx"});

  base::writeFile(out_.file("plain"), "not a folder");
  const std::string underFile = out_.file("plain/report.pdf");
  saveReport(*c_, underFile, app::fpReportPdf);
  EXPECT_EQ(lastToast(), "Could not save the report: cannot open: " + underFile);
  EXPECT_EQ(base::readFile(out_.file("plain")), "not a folder");
}

TEST_F(ReportSave, AReadOnlyFolderFailsUnlessRoot) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode bits do not stop writes into it on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  ::chmod(out_.path.c_str(), 0555);
  const std::string path = out_.file("report.pdf");
  saveReport(*c_, path, app::fpReportPdf);
  ::chmod(out_.path.c_str(), 0755);
  EXPECT_EQ(lastToast(), "Could not save the report: cannot open: " + path);
  EXPECT_TRUE(namesIn(out_.path).empty());
#endif
}

// The headless switch: the calendar's month, one frame, the reports page, a
// frame in which the page computes, then the export.
TEST_F(ReportSave, TheExportSwitchSavesTheCalendarsMonth) {
  c_->report = {};
  c_->shownYear = 2025;
  c_->shownMonth = 1;
  const std::string path = out_.file("jan.xlsx");
  setenv("QMERE_EXPORT", ("xlsx:" + path).c_str(), 1);
  app::applySwitches(*c_);
  EXPECT_TRUE(c_->quitRequested);
  EXPECT_EQ(lastToast(), "Saved jan.xlsx");
  EXPECT_EQ(budget::toIso(c_->report.from), "2025-01-01");
  EXPECT_EQ(budget::toIso(c_->report.to), "2025-01-31");
  EXPECT_EQ(c_->report.series.size(), 31u);  // computed, not only set
  EXPECT_EQ(budget::toIso(c_->reports.exportFrom), "2025-01-01");
  EXPECT_EQ(budget::toIso(c_->reports.exportTo), "2025-04-01");
  EXPECT_TRUE(base::fileExists(path));
}

TEST_F(ReportSave, TheExportSwitchIntoAMissingFolderToastsAndLeavesNoFile) {
  const std::string path = out_.file("missing/report.pdf");
  setenv("QMERE_EXPORT", ("pdf:" + path).c_str(), 1);
  app::applySwitches(*c_);
  EXPECT_EQ(lastToast(), "Could not save the report: cannot open: " + path);
  EXPECT_TRUE(namesIn(out_.path).empty());
}

}  // namespace
}  // namespace qm::screens
