// The exports and the import's commit on a headless application context: the
// files saved, the toasts, the old file kept when a save fails, the feed
// address, and the rows committed into the open budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "budget/store.h"
#include "exchange/ical.h"
#include "exchange/ofx.h"
#include "exchange/register.h"
#include "exchange/saved_file.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

namespace fs = std::filesystem;
using app::testing::readText;
using app::testing::writeText;
using testing::checkingRow;

// 2024-05-15 12:00:00 UTC.
constexpr double kNow = 1715774400;

// Every test starts from a budget whose one added transaction is a monthly rent of -900 first due
// on 2024-01-03. The dates and counts expected below follow from it: an occurrence on the 3rd of
// each month inside the range.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell's switches clear PATH for the process; the outside checks of
    // later tests in this program find their tools through it.
    if (const char* path = std::getenv("PATH")) savedPath = path;
    // Must come after PATH has been read above, since otherwise the cleared value would be the one
    // restored in TearDown.
    app::testing::clearSwitches();
    c = app::testing::headlessContext(dir.path);
    c->today = {2024, 5, 15};
    budget::Transaction rent;
    rent.description = "Rent";
    rent.amount = -900;
    rent.start_date = {2024, 1, 3};
    rent.is_recurring = true;
    rent.recurring_period = "nth_1_months";
    // A fatal failure here makes gtest skip the test body, so no test runs against a budget
    // without the rent. TearDown still runs.
    ASSERT_TRUE(budget::addTransaction(*c->store, rent).ok);
  }
  void TearDown() override {
    // Disarms a fault that a test armed but never used up, which would otherwise hit the first
    // save of a later test.
    base::failNextSaveForTesting(base::SaveFault::none);
    setenv("PATH", savedPath.c_str(), 1);
  }

  std::string lastToast() const { return c->toasts.empty() ? "" : c->toasts.back().text; }
  // With no toast the result is -1, which matches neither kind tested here: 1 after a save, 2
  // after a failure.
  std::int64_t lastToastKind() const { return c->toasts.empty() ? -1 : c->toasts.back().kind; }

  std::string savedPath;
  app::testing::TempFolder dir;
  // Declared after dir, so it is destroyed first, while the folder it works in still exists.
  app::AppContextPtr c;
  // Keeps time still at kNow, so the stamps in the exports can be compared exactly:
  // 20240515T120000Z in the calendar and 20240515120000 in the statement.
  base::FixedClock clock{kNow};
};

TEST_F(ExportsTest, CalendarFileSavedWithTheMonthsAroundToday) {
  const std::string path = dir.file("out/quillmere.ics");
  // The export does not create parent folders; without this the save would fail as in
  // FoldersThatCannotTakeTheFile.
  fs::create_directories(dir.file("out"));
  exportIcal(*c, path);
  EXPECT_EQ(lastToast(), "Saved quillmere.ics");
  EXPECT_EQ(lastToastKind(), 1);
  const DateRange range = icalDefaultRange(c->today);
  EXPECT_EQ(range.first, (Date{2024, 2, 1}));
  // Building the calendar a second time gives the same bytes only because the clock is fixed; a
  // moving clock would change DTSTAMP.
  EXPECT_EQ(readText(path), buildIcal(*c->store->data, range.first, range.last, app::budgetDisplayName(*c)));
  const std::string text = readText(path);
  EXPECT_NE(text.find("X-WR-CALNAME:Local budget's Quillmere\r\n"), std::string::npos);
  // The range opens on 2024-02-01, so the rent of 3 February is the first one in and that of 3
  // January, checked below, is left out.
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20240203\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20240803\r\n"), std::string::npos);
  EXPECT_EQ(text.find("DTSTART;VALUE=DATE:20240103\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTSTAMP:20240515T120000Z\r\n"), std::string::npos);
}

TEST_F(ExportsTest, StatementSavedForTheExportRange) {
  const std::string path = dir.file("budget-2024-03-01.ofx");
  c->reports.exportFrom = {2024, 3, 1};
  c->reports.exportTo = {2024, 4, 30};
  exportOfxFile(*c, path);
  EXPECT_EQ(lastToast(), "Saved budget-2024-03-01.ofx");
  EXPECT_EQ(lastToastKind(), 1);
  EXPECT_EQ(readText(path), exportOfx(*c->store->data, {2024, 3, 1}, {2024, 4, 30}, "20240515120000"));
  // 1 March to 30 April holds two rents, on 3 March and 3 April.
  EXPECT_EQ(parseOfx(readText(path)).size(), 2u);
}

// Before the export card has set a range, the card's own default is saved.
TEST_F(ExportsTest, StatementWithoutARangeTakesTheCardsDefault) {
  const std::string path = dir.file("budget.ofx");
  exportOfxFile(*c, path);
  // The default runs from the first day of today's month to the last day of the third month after
  // it: 15 May gives 1 May to 31 August, and 20 March ends on 30 June, so the month's length is
  // respected.
  const OfxRange range = ofxDefaultRange(c->today);
  EXPECT_EQ(range.from, (Date{2024, 5, 1}));
  EXPECT_EQ(range.to, (Date{2024, 8, 31}));
  EXPECT_EQ(readText(path), exportOfx(*c->store->data, range.from, range.to, "20240515120000"));
  EXPECT_EQ(ofxDefaultRange({2024, 3, 20}).to, (Date{2024, 6, 30}));
}

// A save that fails part-way (a full disk, a failing device) keeps the file
// that was there, whole, and says why.
TEST_F(ExportsTest, FailedSavesKeepTheOldFile) {
  const struct {
    const char* name;
    void (*run)(app::AppContext&, const std::string&);
    const char* leadIn;
  } exports[] = {{"ics", exportIcal, "Could not save the calendar: "},
                 {"ofx", exportOfxFile, "Could not save the file: "}};
  for (const auto& e : exports) {
    // Two exports times three faults makes six runs, each with its own old file written first.
    for (base::SaveFault fault : {base::SaveFault::shortWrite, base::SaveFault::flush, base::SaveFault::close}) {
      fs::create_directories(dir.file("exports"));
      const std::string path = dir.file(std::string("exports/kept.") + e.name);
      writeText(path, "the user's old file");
      // Empties the list so that the toast checked below can only come from this run.
      c->toasts.clear();
      // Armed after writeText and right before the export, so that no other write comes between
      // the fault and the save it is meant for.
      base::failNextSaveForTesting(fault);
      e.run(*c, path);
      EXPECT_EQ(readText(path), "the user's old file") << e.name;
      EXPECT_EQ(lastToastKind(), 2) << e.name;
      // rfind with position 0 can match only at the start, so this is a prefix test; the reason
      // after the lead-in may differ by fault.
      EXPECT_EQ(lastToast().rfind(e.leadIn, 0), 0u) << e.name << ": " << lastToast();
      EXPECT_EQ(base::listDirectory(dir.file("exports")).size(), 1u) << "no temporary file is left: " << e.name;
      fs::remove(path);
    }
  }
}

TEST_F(ExportsTest, FoldersThatCannotTakeTheFile) {
  const std::string missing = dir.file("no such folder/quillmere.ics");
  exportIcal(*c, missing);
  EXPECT_EQ(lastToast(), "Could not save the calendar: cannot open: " + missing);
  EXPECT_EQ(lastToastKind(), 2);
  EXPECT_FALSE(fs::exists(missing));

  const std::string folder = dir.file("a folder.ofx");
  // The target path is itself a folder with something in it. The export has to report failure and
  // leave the contents alone.
  fs::create_directories(fs::path(folder) / "inside");
  exportOfxFile(*c, folder);
  EXPECT_EQ(lastToast().rfind("Could not save the file: ", 0), 0u) << lastToast();
  EXPECT_TRUE(fs::exists(fs::path(folder) / "inside"));
}

TEST_F(ExportsTest, TheProgramsHooksReachTheExports) {
  // The hooks are shared by the whole program, so they are reset before the test, to see only what
  // registerExchange installs, and again at the end, to leave nothing for later tests.
  app::resetHooks();
  registerExchange(app::hooks());
  const std::string ics = dir.file("hooked.ics"), ofx = dir.file("hooked.ofx");
  app::callHook(app::hooks().exportIcal, *c, ics);
  app::callHook(app::hooks().exportOfxFile, *c, ofx);
  EXPECT_TRUE(readText(ics).starts_with("BEGIN:VCALENDAR\r\n"));
  EXPECT_TRUE(readText(ofx).starts_with("<?xml"));
  app::resetHooks();
}

TEST_F(ExportsTest, FeedAddress) {
  // Without a calendar token there is no feed, and the address is empty.
  EXPECT_EQ(icalFeedUrl(*c), "");
  c->store->data->user.calendar_token = "tok123";
  // The trailing slash must not be doubled when the feed path is appended.
  c->settings.server = "https://example.org/";
  EXPECT_EQ(icalFeedUrl(*c), "https://example.org/ical/feed/tok123.ics");
  // With no server set, the address falls back to the base that serverBaseUrl gives for the same
  // settings.
  c->settings.server.clear();
  EXPECT_EQ(icalFeedUrl(*c), app::serverBaseUrl(c->settings) + "/ical/feed/tok123.ics");
}

// Both separators count on every platform. A name without one comes back whole, and a path ending
// in one gives an empty name.
TEST(FileNameOf, LastSeparatorOfEitherKind) {
  EXPECT_EQ(fileNameOf("/home/a/b.ofx"), "b.ofx");
  EXPECT_EQ(fileNameOf("C:\\Users\\a\\b.ics"), "b.ics");
  EXPECT_EQ(fileNameOf("b.ofx"), "b.ofx");
  EXPECT_EQ(fileNameOf("dir/"), "");
}

// ---------------------------------------------------------------------------
// Confirming an import
// ---------------------------------------------------------------------------

TEST_F(ExportsTest, ConfirmImportAddsSavesAndSummarises) {
  // Also the index of the first imported transaction, since new ones are appended.
  const std::size_t before = c->store->data->transactions.size();
  const std::size_t journalBefore = c->store->journal.size();
  auto& review = c->importReview;
  review.stage = 1;
  // Five rows for the different outcomes: one plain, two that form a series, one deselected below
  // and one with a blank description.
  review.rows = {checkingRow("Shop", -12.5, {2024, 5, 2}), checkingRow("Salary", 2000, {2024, 5, 3}),
                 checkingRow("Salary", 2000, {2024, 6, 3}), checkingRow("Skipped", -1, {2024, 5, 4}),
                 checkingRow("   ", -3, {2024, 5, 5})};  // refused by the store: no description
  // Both Salary rows share group 0 and the same rule, so they become one recurring transaction
  // starting in May, with the June row merged into it.
  for (int i : {1, 2}) {
    review.rows[i].group_id = 0;
    review.rows[i].recurring = true;
    review.rows[i].rule = "nth_1_months";
  }
  review.rows[3].selected = false;
  confirmImport(*c);
  EXPECT_EQ(review.stage, 2);
  // Two imported are Shop and the Salary series; the one merged occurrence is the June Salary. The
  // escaped bytes are a middle dot in UTF-8.
  EXPECT_EQ(review.summary,
            "2 transactions imported \xc2\xb7 1 occurrence merged into recurring transactions \xc2\xb7 1 skipped");
  const auto& txs = c->store->data->transactions;
  // Fatal on purpose, because the checks below index up to before + 1.
  ASSERT_EQ(txs.size(), before + 2);
  EXPECT_EQ(txs[before].description, "Shop");
  EXPECT_LT(txs[before].id, 0);  // a local id, journaled for the service
  EXPECT_TRUE(txs[before + 1].is_recurring);
  EXPECT_EQ(txs[before + 1].recurring_period, "nth_1_months");
  // One journal entry for each transaction added; the merged, deselected and refused rows leave
  // none.
  EXPECT_EQ(c->store->journal.size(), journalBefore + 2);
  app::savePendingBudget(*c);  // as the main loop does after the next frame
  EXPECT_FALSE(c->store->dirty);  // saved
  // Reads the file back from disk, so it has to follow savePendingBudget.
  EXPECT_NE(readText(c->store->folder + "/data.json").find("\"Salary\""), std::string::npos);
  EXPECT_EQ(review.rows.size(), 5u);  // the rows stay until the next import
}

}  // namespace
}  // namespace qm::exchange
