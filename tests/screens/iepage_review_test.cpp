// The import page through whole application frames with synthetic input, wide
// and on the phone: a dropped statement opening the page, the filter chips,
// the bulk buttons, the pickers, the row editor, the confirmation and the
// completion card, and the rows out of view left undrawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/store.h"
#include "exchange/support/outside_tools.h"
#include "exchange/support/statement.h"
#include "platform/drawn_text.h"
#include "screens/support/file_dialogs.h"
#include "screens/support/overlaps.h"
#include "screens/iepage.h"
#include "ui/ids.h"

namespace qm::screens {

using namespace exchange;
namespace {

using app::testing::AppFrames;
using app::testing::AppFramesOptions;
using exchange::testing::springStatement;
using exchange::testing::StatementLine;
using exchange::testing::statementText;

class ImportPage : public ::testing::Test {
 protected:
  explicit ImportPage(AppFramesOptions options = {1280, 820}) : f(options) {}

  void SetUp() override {
    app::hooks().drawImportExportPage = drawImportExportPage;
    app::hooks().importOfxFile = importOfxFile;
    recordImportRectsForTesting(true);
    budget::Store& s = *c().store;
    s.data->accounts.clear();
    s.data->categories.clear();
    s.data->user.default_account_id = 0;
    budget::createAccount(s, "Checking", "checking");
    budget::createAccount(s, "Savings", "savings");
    budget::createCategory(s, "Groceries", "#378450", 0);
    budget::createCategory(s, "Rent", "#3366cc", 0);
    const std::int64_t old = budget::createCategory(s, "Old stuff", "#999999", 0).id;
    for (budget::Category& k : s.data->categories)
      if (k.id == old) k.hidden = true;
    budget::Transaction rent;
    rent.description = "Rent payment";
    rent.amount = -900;
    rent.start_date = {2024, 3, 1};
    rent.account = "Checking";
    ASSERT_TRUE(budget::addTransaction(s, rent).ok);
    statement = folder.file("spring.ofx");
    app::testing::writeText(statement, statementText(springStatement()));
  }
  void TearDown() override { recordImportRectsForTesting(false); }

  app::AppContext& c() { return f.app(); }
  ImportReview& review() { return c().importReview; }
  const platform::Theme& theme() { return c().ui->theme; }

  void drop(const std::string& path) {
    platform::InputEvent e;
    e.kind = platform::evFileDrop;
    e.text = path;
    f.send(e);
    f.frames(2);
  }
  Rect rectOf(const std::string& id) {
    const std::optional<Rect> r = importRectForTesting(id);
    EXPECT_TRUE(r.has_value()) << id;
    return r.value_or(Rect{-100, -100, 1, 1});
  }
  // Scrolls the page as a user would when the control is out of view.
  void clickOn(const std::string& id) {
    f.frame();  // the page settles after the last change (a shorter card scrolls back)
    Rect r = rectOf(id);
    auto scroll = ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"));
    const Rect view = scroll->viewport;
    if (c().page == app::pageImportExport && (r.y < view.y || r.y + r.h > view.y + view.h)) {
      scroll->offset += r.y + r.h / 2 - (view.y + view.h / 2);
      f.frame();
      r = rectOf(id);
    }
    f.click(r.x + r.w / 2, r.y + r.h / 2);
    f.frame();
  }
  // Row k of the open dropdown list (0 is its no-choice row).
  void chooseInList(int k) {
    const Rect card = c().ui->popupRect;
    const double s = c().ui->pixelScale;
    f.click(card.x + card.w / 2, card.y + (8 + 34 * k + 17) * s);
    f.frame();
  }
  std::int64_t rowOf(const std::string& description) {
    for (std::size_t i = 0; i < review().rows.size(); ++i)
      if (review().rows[i].description == description) return std::int64_t(i);
    ADD_FAILURE() << description;
    return 0;
  }
  // Something drawn in that colour covers the rectangle (a pill's fill).
  bool filled(platform::Color colour, const Rect& r) {
    for (const auto& q : app::testing::drawnIn(c(), colour))
      if (app::testing::sameRect(app::testing::shapeRect(q), r, 1.0)) return true;
    return false;
  }
  std::string count() { return importTextForTesting("ie-count"); }
  // Every text the review draws, its list scrolled from top to bottom.
  std::string drawnTexts() {
    std::string drawn;
    platform::observeDrawnText([&](std::string_view text) { drawn.append(text).append("\n"); });
    auto scroll = ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"));
    scroll->offset = 0;
    f.frames(2);
    for (int step = 0; step < 50 && scroll->offset + scroll->viewport.h < scroll->contentHeight; ++step) {
      scroll->offset += scroll->viewport.h / 2;
      f.frames(2);
    }
    platform::observeDrawnText(nullptr);
    scroll->offset = 0;
    f.frames(2);
    return drawn;
  }
  void expectRowsWhoseAmountDoesNotReadRefused();
  // Amounts up to the largest a budget holds, each sign, beside descriptions
  // long enough to be cut where their column ends: no amount runs over its
  // description, and every row is drawn clear of the others.
  void hugeAmountsKeepToTheirColumn() {
    const std::string path = folder.file("huge.ofx");
    const char* longName = "TRANSFER TO THE SAVINGS ACCOUNT OF THE HOUSEHOLD FOR THE HOLIDAY AND THE NEW ROOF";
    app::testing::writeText(path, statementText({{"20240401", -9999999.99, longName},
                                                 {"20240402", -999999999999.99, longName},
                                                 {"20240403", 999999999999.99, longName},
                                                 {"20240404", -12.5, "BAKERY"}}));
    drop(path);
    ASSERT_EQ(review().rows.size(), 4u);
    f.frame();
    const auto found = testing::findOverlaps(*c().renderer, c().ui->viewWidth, c().ui->viewHeight);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
  }

  AppFrames f;
  app::testing::TempFolder folder;
  std::string statement;
};

class ImportPagePhone : public ImportPage {
 protected:
  ImportPagePhone() : ImportPage({390, 760}) {}
};

class ImportPageSmall : public ImportPage {
 protected:
  ImportPageSmall() : ImportPage({900, 700}) {}
};

TEST_F(ImportPageSmall, ListTooNarrowForTheTableShowsBlocks) {
  drop(statement);
  ASSERT_FALSE(c().phoneLayout);
  const double s = c().ui->pixelScale;
  EXPECT_NEAR(rectOf("ie-panel").h, (12 * 112 + 32) * s, 0.01);
  const Rect acc = rectOf("ie-acc-0");
  EXPECT_LE(acc.x + acc.w, 900 * s);
  clickOn("ie-acc-0");
  chooseInList(2);
  EXPECT_EQ(review().rows[0].account, "Savings");
  clickOn("ie-edit-0");  // the editor stays within reach
  EXPECT_EQ(review().editing_row, 0);
}

TEST_F(ImportPage, HugeAmountsKeepToTheirColumn) { hugeAmountsKeepToTheirColumn(); }
TEST_F(ImportPageSmall, HugeAmountsKeepToTheirColumn) { hugeAmountsKeepToTheirColumn(); }
TEST_F(ImportPagePhone, HugeAmountsKeepToTheirColumn) { hugeAmountsKeepToTheirColumn(); }

TEST_F(ImportPage, DroppedStatementOpensTheReviewAtTheTop) {
  drop(statement);
  ASSERT_EQ(c().page, app::pageImportExport);
  ASSERT_EQ(review().stage, 1);
  // Leave the page scrolled down, go to the calendar, and drop again.
  auto scroll = ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"));
  const double bottom = scroll->contentHeight - scroll->viewport.h;
  ASSERT_GT(bottom, 0);
  scroll->offset = bottom;
  f.frame();
  EXPECT_EQ(scroll->offset, bottom);
  app::switchPage(c(), app::pageCalendar);
  f.frames(2);
  drop(statement);
  EXPECT_EQ(c().page, app::pageImportExport);
  EXPECT_EQ(scroll->offset, 0);
  // A file of another kind changes nothing.
  app::switchPage(c(), app::pageCalendar);
  f.frame();
  drop(folder.file("notes.csv"));
  EXPECT_EQ(c().page, app::pageCalendar);
}

TEST_F(ImportPage, ChipsFilterTheList) {
  drop(statement);
  const double s = c().ui->pixelScale;
  const Rect panelAll = rectOf("ie-panel");
  EXPECT_NEAR(panelAll.h, (12 * 44 + 32) * s, 0.01);
  // Total, New, Possible duplicate, Duplicate and one Recurring group.
  for (const char* id : {"ie-b-all", "ie-b-new", "ie-b-pos", "ie-b-dup", "ie-b-rec"}) rectOf(id);

  clickOn("ie-b-pos");
  EXPECT_EQ(review().filter, "possible_duplicate");
  EXPECT_NEAR(rectOf("ie-panel").h, (1 * 44 + 32) * s, 0.01);
  EXPECT_EQ(importRowsDrawnForTesting(), 1);
  const platform::Theme& t = theme();
  EXPECT_TRUE(filled(t.warning, rectOf("ie-b-pos")));                                 // active
  EXPECT_TRUE(filled(platform::withAlpha(t.success, 0.056), rectOf("ie-b-new")));     // dimmed
  EXPECT_TRUE(filled(platform::withAlpha(t.textSecondary, 0.14), rectOf("ie-b-all")));  // neither
  EXPECT_FALSE(filled(platform::withAlpha(t.textSecondary, 0.056), rectOf("ie-b-all")));

  clickOn("ie-b-rec");
  EXPECT_EQ(review().filter, "recurring");
  EXPECT_EQ(importRowsDrawnForTesting(), 3);
  clickOn("ie-b-rec");
  EXPECT_EQ(review().filter, "");
  EXPECT_EQ(importRowsDrawnForTesting(), 12);
  EXPECT_TRUE(filled(platform::withAlpha(t.success, 0.14), rectOf("ie-b-new")));
}

TEST_F(ImportPage, ChipsShownByTheCounts) {
  const std::string plain = folder.file("plain.ofx");
  app::testing::writeText(plain, statementText({{"20240401", -12.5, "BAKERY"}, {"20240402", -3, "BUS"}}));
  drop(plain);
  EXPECT_TRUE(importRectForTesting("ie-b-all") && importRectForTesting("ie-b-new"));
  EXPECT_FALSE(importRectForTesting("ie-b-pos") || importRectForTesting("ie-b-dup") ||
               importRectForTesting("ie-b-rec"));

  // Two series: the chip counts them in the plural.
  std::vector<StatementLine> two = springStatement();
  for (const char* date : {"20240108", "20240208", "20240308"}) two.push_back({date, -15, "STREAMING"});
  const std::string series = folder.file("series.ofx");
  app::testing::writeText(series, statementText(two));
  drop(series);
  EXPECT_EQ(review().counts.group_count, 2);
  const Rect one = rectOf("ie-b-rec");
  drop(statement);
  // "2 Recurring groups" is one letter longer than "1 Recurring group".
  EXPECT_LT(rectOf("ie-b-rec").w, one.w);
}

TEST_F(ImportPage, BulkButtonsActOnHiddenRowsAndTheFooterFollows) {
  drop(statement);
  EXPECT_EQ(count(), "11 selected");
  clickOn("ie-b-new");
  clickOn("ie-deseldup");
  for (const ImportRow& row : review().rows) EXPECT_EQ(row.selected, row.status == "new") << row.description;
  EXPECT_EQ(count(), "10 selected");

  clickOn("ie-deselall");
  for (const ImportRow& row : review().rows) EXPECT_FALSE(row.selected);
  EXPECT_EQ(count(), "0 selected");
  clickOn("ie-confirm");  // disabled
  EXPECT_EQ(review().stage, 1);

  clickOn("ie-selall");
  for (const ImportRow& row : review().rows) EXPECT_TRUE(row.selected);
  EXPECT_EQ(count(), "12 selected");

  clickOn("ie-deselall");
  clickOn("ie-b-new");  // all rows again
  const std::int64_t dup = rowOf("RENT PAYMENT");
  clickOn("ie-sel-" + std::to_string(dup));  // a duplicate ticked back on imports like any other
  EXPECT_TRUE(review().rows[std::size_t(dup)].selected);
  EXPECT_EQ(count(), "1 selected");
  const std::size_t before = c().store->data->transactions.size();
  clickOn("ie-confirm");
  EXPECT_EQ(review().stage, 2);
  EXPECT_EQ(review().summary, "1 transaction imported \xc2\xb7 11 skipped");
  EXPECT_EQ(c().store->data->transactions.size(), before + 1);
}

TEST_F(ImportPage, CategoryAndAccountPickers) {
  drop(statement);
  const std::string cat = "ie-cat-0", acc = "ie-acc-0";
  EXPECT_EQ(review().rows[0].account, "Checking");
  clickOn(cat);
  ASSERT_NE(c().ui->popupId, 0u);
  chooseInList(1);  // the first category in sorted order; the hidden one is not listed
  EXPECT_EQ(review().rows[0].category, "Groceries");
  clickOn(cat);
  chooseInList(2);
  EXPECT_EQ(review().rows[0].category, "Rent");
  clickOn(cat);
  chooseInList(3);  // past the list: nothing chosen, the hidden category is not there
  EXPECT_EQ(review().rows[0].category, "Rent");
  f.frame();
  clickOn(cat);
  chooseInList(0);  // "No category"
  EXPECT_EQ(review().rows[0].category, "");

  clickOn(acc);
  chooseInList(2);
  EXPECT_EQ(review().rows[0].account, "Savings");
  clickOn(acc);
  chooseInList(0);  // "No account"
  EXPECT_EQ(review().rows[0].account, "");
  EXPECT_EQ(review().rows[1].account, "Checking");
}

TEST_F(ImportPage, OpenListKeepsItsRowDrawnWhenScrolledAway) {
  std::vector<StatementLine> many;
  for (int i = 0; i < 120; ++i) many.push_back({"202401" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1),
                                                -1.0 - i, "SHOP " + std::string(1, char('A' + i % 26))});
  const std::string path = folder.file("many.ofx");
  app::testing::writeText(path, statementText(many));
  drop(path);
  const std::int64_t drawn = importRowsDrawnForTesting();
  EXPECT_GT(drawn, 5);
  EXPECT_LT(drawn, 25);
  clickOn("ie-cat-0");
  ASSERT_NE(c().ui->popupId, 0u);
  auto scroll = ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"));
  scroll->offset = 3000;
  f.frame();
  EXPECT_NE(c().ui->popupId, 0u);
  EXPECT_TRUE(importRectForTesting("ie-cat-0").has_value());  // drawn, above the view
  EXPECT_LT(rectOf("ie-cat-0").y, 0);
  // A screenful of rows (two of them cut) and the one with the open list.
  EXPECT_LE(importRowsDrawnForTesting(), std::int64_t(scroll->viewport.h / (44 * c().ui->pixelScale)) + 3);
}

TEST_F(ImportPage, ScrollHeightCountsTheUndrawnRows) {
  auto load = [&](int n) {
    std::vector<StatementLine> rows;
    for (int i = 0; i < n; ++i) rows.push_back({"20240110", -1.0 - i, "ITEM " + std::to_string(i)});
    const std::string path = folder.file("rows" + std::to_string(n) + ".ofx");
    app::testing::writeText(path, statementText(rows));
    drop(path);
    f.frame();
    return ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"))->contentHeight;
  };
  const double h200 = load(200);
  const std::int64_t drawn200 = importRowsDrawnForTesting();
  const double h300 = load(300);
  EXPECT_NEAR(h300 - h200, 100 * 44 * c().ui->pixelScale, 0.01);
  EXPECT_EQ(importRowsDrawnForTesting(), drawn200);
  // Scrolled to the end the last rows and the footer are drawn.
  auto scroll = ui::scrollState(*c().ui, ui::widgetId(*c().ui, "scrolliepage"));
  scroll->offset = scroll->contentHeight;
  f.frame();
  EXPECT_TRUE(importRectForTesting("ie-edit-299").has_value());
  EXPECT_FALSE(importRectForTesting("ie-edit-0").has_value());
  EXPECT_GT(rectOf("ie-confirm").y, 0);
}

TEST_F(ImportPage, EditorOpensMovesAndCloses) {
  drop(statement);
  clickOn("ie-edit-3");
  EXPECT_EQ(review().editing_row, 3);
  clickOn("ie-edit-5");
  EXPECT_EQ(review().editing_row, 5);
  clickOn("ie-edit-5");
  EXPECT_EQ(review().editing_row, -1);
  EXPECT_FALSE(importRectForTesting("ie-edit-done").has_value());

  const std::int64_t salary = rowOf("SALARY ACME");
  clickOn("ie-edit-" + std::to_string(salary));
  ASSERT_TRUE(importRectForTesting("ie-bizdays").has_value());
  clickOn("ie-bizdays");
  EXPECT_TRUE(review().rows[std::size_t(salary)].pay_on_business_day);
  // Unticked as recurring, the row has no recurring details.
  clickOn("ie-rec-" + std::to_string(salary));
  EXPECT_FALSE(review().rows[std::size_t(salary)].recurring);
  EXPECT_FALSE(importRectForTesting("ie-bizdays").has_value());
  clickOn("ie-edit-done");
  EXPECT_EQ(review().editing_row, -1);

  // An editing row that indexes nothing shows no editor.
  review().editing_row = 400;
  f.frame();
  EXPECT_FALSE(importRectForTesting("ie-edit-done").has_value());
}

TEST_F(ImportPage, TickingRecurringAgainRestoresTheRule) {
  drop(statement);
  const std::int64_t salary = rowOf("SALARY ACME");
  ImportRow& row = review().rows[std::size_t(salary)];
  row.recurring = false;
  row.rule.clear();
  f.frame();
  EXPECT_EQ(row.rule, "");  // only a recurring row gets it back
  clickOn("ie-rec-" + std::to_string(salary));
  EXPECT_TRUE(row.recurring);
  EXPECT_EQ(row.rule, "nth_1_months");
}

TEST_F(ImportPage, ConfirmToTheCompletionCardAndBack) {
  drop(statement);
  const std::size_t before = c().store->data->transactions.size();
  clickOn("ie-confirm");
  ASSERT_EQ(review().stage, 2);
  // Twelve rows: the duplicate skipped, the salary's three folded into one.
  EXPECT_EQ(review().summary,
            "9 transactions imported \xc2\xb7 2 occurrences merged into recurring transactions \xc2\xb7 1 skipped");
  EXPECT_EQ(c().store->data->transactions.size(), before + 9);
  clickOn("ie-viewcal");
  EXPECT_EQ(c().page, app::pageCalendar);
  EXPECT_EQ(review().stage, 2);
  app::switchPage(c(), app::pageImportExport);
  f.frames(2);
  ASSERT_TRUE(importRectForTesting("ie-another").has_value());
  clickOn("ie-another");
  EXPECT_EQ(review().stage, 0);
  EXPECT_TRUE(review().rows.empty());
  EXPECT_TRUE(importRectForTesting("ie-choose").has_value());
}

TEST_F(ImportPage, FirstCardShowsTheLoadError) {
  app::switchPage(c(), app::pageImportExport);
  f.frames(2);
  const std::string notes = folder.file("notes.ofx");
  app::testing::writeText(notes, "nothing here");
  drop(notes);
  EXPECT_EQ(review().stage, 0);
  EXPECT_EQ(review().error, "No transactions were found in notes.ofx. Is it an OFX or QFX file?");
  EXPECT_GT(app::testing::glyphsIn(c(), theme().danger, Rect{0, 0, 1280, 820}).count, 40);
#ifdef _WIN32
  // Windows asks with the system's dialog, which waits for a person: answered
  // here in a person's place with the statement, which then loads.
  std::vector<platform::FileDialogAsk> asked;
  platform::setFileDialogForTesting([&](const platform::FileDialogAsk& a) {
    asked.push_back(a);
    return statement;
  });
  struct Reset {
    ~Reset() { answerFileDialogsWithCancel(); }
  } reset;
  clickOn("ie-choose");
  EXPECT_EQ(c().fileRequest.purpose, app::fpImportStatement);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].save);
  EXPECT_EQ(asked[0].title, "Import an OFX / QFX file");
  ASSERT_FALSE(asked[0].filters.empty());
  EXPECT_EQ(asked[0].filters[0].patterns, "*.ofx;*.qfx");
  f.frames(2);
  EXPECT_EQ(review().stage, 1);
  EXPECT_EQ(review().error, "");
#else
  clickOn("ie-choose");
  EXPECT_EQ(c().fileRequest.purpose, app::fpImportStatement);
#endif
}

// A statement that cannot be loaded while another is in review leaves that
// review as it was, and the reason shows on its card: the rows still on screen
// must not pass for the dropped file's. Wide and on the phone, where it wraps.
void expectLoadErrorOverTheReview(AppFrames& f, ImportReview& review,
                                  const app::testing::TempFolder& folder, const std::string& statement,
                                  const std::function<void(const std::string&)>& drop) {
  drop(statement);
  ASSERT_EQ(review.stage, 1);
  review.rows[0].selected = false;
  const std::size_t rows = review.rows.size();
  const std::string notes = folder.file("notes.ofx");
  app::testing::writeText(notes, "nothing here");
  std::string drawn;
  platform::observeDrawnText([&](std::string_view text) { drawn.append(text).append("\n"); });
  drop(notes);
  f.frame();
  platform::observeDrawnText(nullptr);
  EXPECT_EQ(review.stage, 1);
  EXPECT_EQ(review.file_name, "spring.ofx");
  EXPECT_EQ(review.rows.size(), rows);
  EXPECT_FALSE(review.rows[0].selected);
  const std::string error = "No transactions were found in notes.ofx. Is it an OFX or QFX file?";
  EXPECT_EQ(review.error, error);
  // Every word of it is drawn, in the order written.
  std::size_t at = 0;
  for (const std::string word : {"No", "transactions", "were", "found", "in", "notes.ofx.", "Is", "it", "an", "OFX",
                                 "or", "QFX", "file?"}) {
    const std::size_t next = drawn.find(word, at);
    ASSERT_NE(next, std::string::npos) << word << " after " << at << " in:\n" << drawn;
    at = next + word.size();
  }
  // A statement that loads takes the message away.
  drawn.clear();
  drop(statement);
  EXPECT_EQ(review.error, "");
  platform::observeDrawnText([&](std::string_view text) { drawn.append(text).append("\n"); });
  f.frame();
  platform::observeDrawnText(nullptr);
  EXPECT_EQ(drawn.find("notes.ofx"), std::string::npos) << drawn;
}

TEST_F(ImportPage, ReviewShowsTheErrorOfAStatementThatCouldNotLoadOverIt) {
  expectLoadErrorOverTheReview(f, review(), folder, statement, [this](const std::string& p) { drop(p); });
}

TEST_F(ImportPagePhone, ReviewShowsTheErrorOfAStatementThatCouldNotLoadOverIt) {
  expectLoadErrorOverTheReview(f, review(), folder, statement, [this](const std::string& p) { drop(p); });
}

// Rows whose amount the statement does not give in a form that reads show
// why in place of their pickers and never as $0.00; their tick box does not
// take them, Select All passes them by, and the import leaves them out.
void ImportPage::expectRowsWhoseAmountDoesNotReadRefused() {
  drop(exchange::testing::testData("unreadable_amounts.ofx"));
  ASSERT_EQ(review().stage, 1);
  ASSERT_EQ(review().rows.size(), 9u);
  std::vector<std::int64_t> refused;
  for (std::size_t i = 0; i < review().rows.size(); ++i)
    if (!review().rows[i].import_error.empty()) refused.push_back(std::int64_t(i));
  ASSERT_EQ(refused.size(), 6u);
  EXPECT_EQ(count(), "3 selected");

  const std::string drawn = drawnTexts();
  for (const char* shown : {"-$42.10", "-$12.50", "$12.00", "The amount \"1,234.56\" cannot be read",
                            "The amount \"-9.99 USD\" cannot be read", "The statement gives no amount",
                            "Not importable", "9 Total", "3 New"})
    EXPECT_NE(drawn.find(std::string(shown) + "\n"), std::string::npos) << shown << " in:\n" << drawn;
  EXPECT_EQ(drawn.find("$0.00"), std::string::npos) << drawn;
  // No pickers on the rows drawn.
  int seen = 0;
  for (const std::int64_t i : refused) {
    if (!importRectForTesting("ie-sel-" + std::to_string(i))) continue;
    ++seen;
    EXPECT_FALSE(importRectForTesting("ie-cat-" + std::to_string(i)).has_value()) << i;
    EXPECT_FALSE(importRectForTesting("ie-acc-" + std::to_string(i)).has_value()) << i;
  }
  EXPECT_GT(seen, 0);

  // They are no new rows.
  clickOn("ie-b-new");
  EXPECT_NEAR(rectOf("ie-panel").h, (3 * (c().phoneLayout ? 112 : 44) + 32) * c().ui->pixelScale, 0.01);
  clickOn("ie-b-new");

  const std::int64_t bonus = rowOf("BONUS ACME");
  clickOn("ie-sel-" + std::to_string(bonus));
  EXPECT_FALSE(review().rows[std::size_t(bonus)].selected);
  EXPECT_EQ(count(), "3 selected");
  clickOn("ie-deselall");
  clickOn("ie-selall");
  for (const ImportRow& row : review().rows) EXPECT_EQ(row.selected, row.import_error.empty()) << row.description;
  EXPECT_EQ(count(), "3 selected");

  const std::size_t before = c().store->data->transactions.size();
  clickOn("ie-confirm");
  EXPECT_EQ(review().stage, 2);
  EXPECT_EQ(review().summary, "3 transactions imported \xc2\xb7 6 skipped");
  const auto& stored = c().store->data->transactions;
  ASSERT_EQ(stored.size(), before + 3);
  for (std::size_t i = before; i < stored.size(); ++i) EXPECT_NE(stored[i].amount, 0) << stored[i].description;
}

TEST_F(ImportPage, RowsWhoseAmountDoesNotReadAreRefused) { expectRowsWhoseAmountDoesNotReadRefused(); }

TEST_F(ImportPagePhone, RowsWhoseAmountDoesNotReadAreRefused) { expectRowsWhoseAmountDoesNotReadRefused(); }

TEST_F(ImportPage, NewFileReturnsToTheFirstCard) {
  drop(statement);
  clickOn("ie-newfile");
  EXPECT_EQ(review().stage, 0);
  EXPECT_TRUE(review().rows.empty());
  EXPECT_TRUE(importRectForTesting("ie-choose").has_value());
}

TEST_F(ImportPagePhone, RowsEditorAndPickers) {
  drop(statement);
  ASSERT_TRUE(c().phoneLayout);
  const double s = c().ui->pixelScale;
  EXPECT_NEAR(rectOf("ie-panel").h, (12 * 112 + 32) * s, 0.01);
  EXPECT_FALSE(importRectForTesting("ie-edit-0").has_value());  // no edit button on the phone
  // Every chip and tool button stays inside the window.
  for (const char* id : {"ie-b-all", "ie-b-new", "ie-b-pos", "ie-b-dup", "ie-b-rec", "ie-selall", "ie-deselall",
                         "ie-deseldup", "ie-newfile"}) {
    const Rect r = rectOf(id);
    EXPECT_LE(r.x + r.w, 390 * s) << id;
  }
  const Rect cat = rectOf("ie-cat-0"), acc = rectOf("ie-acc-0");
  EXPECT_NEAR(cat.y, acc.y, 0.01);
  EXPECT_LT(cat.x + cat.w, acc.x);
  clickOn("ie-acc-0");
  chooseInList(2);
  EXPECT_EQ(review().rows[0].account, "Savings");

  // The editor opened on the wide layout stays open on the phone, in one
  // column, with "Business days only" under the icon picker.
  const std::int64_t salary = rowOf("SALARY ACME");
  review().editing_row = salary;
  f.frame();
  const Rect icon = rectOf("ie-icon-" + std::to_string(salary)), days = rectOf("ie-bizdays");
  EXPECT_GT(days.y, icon.y + icon.h);
  EXPECT_NEAR(days.x, icon.x, 0.01);
  clickOn("ie-rec-" + std::to_string(salary));
  EXPECT_FALSE(review().rows[std::size_t(salary)].recurring);
}

}  // namespace
}  // namespace qm::screens
