// Pictures of the import page through the real application window: a
// statement dropped on the window gives the review with duplicates, a series
// and the row editor open, then the completion card; in both themes at
// 1280x820 and 900x700 and on the phone layout (640 x 900 at 100 %, the
// 400 x 800 phone at 200 %). Each is checked for overlapping text and compared
// with its reference, as the page pictures are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "budget/store.h"
#include "exchange/register.h"
#include "exchange/support/statement.h"
#include "screens/iepage.h"
#include "screens/register.h"
#include "screens/support/overlaps.h"
#include "screens/support/references.h"
#include "ui/ids.h"
#include "ui/scroll.h"

namespace qm::screens {

using namespace exchange;
namespace {

using app::testing::AppWindow;
using app::testing::AppWindowOptions;

struct Layout {
  const char* name;
  int width, height;
  bool phone;
  double scale = 1.0;
};

class ImportPictures : public ::testing::TestWithParam<std::tuple<const char*, Layout>> {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display";
    screens::registerScreens(app::hooks());
    registerExchange(app::hooks());
    recordImportRectsForTesting(true);
  }
  void TearDown() override {
    recordImportRectsForTesting(false);
    app::resetHooks();
  }
};

TEST_P(ImportPictures, ReviewEditorAndCompletion) {
  const std::string theme = std::get<0>(GetParam());
  const Layout layout = std::get<1>(GetParam());
#ifdef _WIN32
  // Wine keeps a window within the display (1600 x 1000 in the Windows test
  // run), so the 800 x 1600 phone window cannot open at its size there.
  if (layout.height > 1000) GTEST_SKIP() << "a window taller than the test display";
#endif
  AppWindowOptions options{.width = layout.width, .height = layout.height, .switches = {{"QMERE_THEME", theme}}};
  if (layout.phone) options.switches.push_back({"QMERE_PHONE", "1"});
  AppWindow w(options);
  app::AppContext& c = w.app();
  c.settings.uiScale = layout.scale;
  budget::Store& s = *c.store;
  for (const char* name : {"Groceries", "Rent", "Salary"}) budget::createCategory(s, name, "", 0);
  budget::Transaction rent;
  rent.description = "Rent payment";
  rent.amount = -900;
  rent.start_date = {2024, 3, 1};
  ASSERT_TRUE(budget::addTransaction(s, rent).ok);
  const std::string path = w.dataFolder() + "/spring-statement.ofx";
  app::testing::writeText(path, exchange::testing::statementText(exchange::testing::springStatement()));
  w.frames(2);

  platform::InputEvent drop;
  drop.kind = platform::evFileDrop;
  drop.text = path;
  // No hover from wherever the display's last test left the pointer.
  w.move(0, 0);
  w.send(drop);
  w.frames(3);
  ASSERT_EQ(c.page, app::pageImportExport);
  ASSERT_EQ(c.importReview.stage, 1);
  const std::string base = "import_" + std::string(layout.name) + "_" + theme;
  testing::checkPicture(w, base + "_review");

  // The salary series' editor, scrolled into view.
  std::int64_t salary = -1;
  for (std::size_t i = 0; i < c.importReview.rows.size(); ++i)
    if (c.importReview.rows[i].in_series) salary = std::int64_t(i);
  ASSERT_GE(salary, 0);
  c.importReview.editing_row = salary;
  c.importReview.rows[std::size_t(salary)].category = "Salary";
  w.frames(2);
  auto scroll = ui::scrollState(*c.ui, ui::widgetId(*c.ui, "scrolliepage"));
  scroll->offset = scroll->contentHeight;
  w.frames(2);
  ASSERT_TRUE(importRectForTesting("ie-edit-done").has_value());
  testing::checkPicture(w, base + "_editor");

  // A toast may lie over the footer, and a busy machine draws the scroll's
  // last steps late: the button is clicked once it stays put for a frame.
  c.toasts.clear();
  w.frames(3);
  std::optional<Rect> confirm = importRectForTesting("ie-confirm");
  for (int i = 0; i < 60; ++i) {
    w.frames(1);
    const std::optional<Rect> now = importRectForTesting("ie-confirm");
    const bool settled = now && confirm && now->x == confirm->x && now->y == confirm->y;
    confirm = now;
    if (settled) break;
  }
  ASSERT_TRUE(confirm.has_value());
  w.click(confirm->x + confirm->w / 2, confirm->y + confirm->h / 2);
  w.frames(3);
  ASSERT_EQ(c.importReview.stage, 2);
  testing::checkPicture(w, base + "_complete");
}

// A statement whose amounts partly do not read, wide and on the phone: the
// rows that cannot be imported say why, and no text runs over another.
TEST_P(ImportPictures, RowsWhoseAmountDoesNotRead) {
  const std::string theme = std::get<0>(GetParam());
  const Layout layout = std::get<1>(GetParam());
  if (layout.scale != 1.0 || (theme == "dark") != (layout.phone || layout.width < 1000))
    GTEST_SKIP() << "looked at light and wide, dark and narrow";
  AppWindowOptions options{.width = layout.width, .height = layout.height, .switches = {{"QMERE_THEME", theme}}};
  if (layout.phone) options.switches.push_back({"QMERE_PHONE", "1"});
  AppWindow w(options);
  app::AppContext& c = w.app();
  w.frames(2);
  platform::InputEvent drop;
  drop.kind = platform::evFileDrop;
  drop.text = std::string(QM_SOURCE_DIR) + "/tests/exchange/data/unreadable_amounts.ofx";
  w.move(0, 0);
  w.send(drop);
  w.frames(3);
  ASSERT_EQ(c.importReview.stage, 1);
  const std::string name = "import_unreadable_" + std::string(layout.name) + "_" + theme;
  auto scroll = ui::scrollState(*c.ui, ui::widgetId(*c.ui, "scrolliepage"));
  for (int part = 0; part < 2; ++part) {
    if (part == 1) scroll->offset = scroll->contentHeight;
    w.frames(2);
    w.shot(testing::shotPath(name + (part == 0 ? "_top" : "_bottom")));
    const auto found = testing::findOverlaps(*c.renderer, c.ui->viewWidth, c.ui->viewHeight);
    EXPECT_TRUE(found.empty()) << name << ":\n" << testing::describeOverlaps(found);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ImportPictures,
                         ::testing::Combine(::testing::Values("light", "dark"),
                                            ::testing::Values(Layout{"wide", 1280, 820, false},
                                                              Layout{"small", 900, 700, false},
                                                              Layout{"phone", 640, 900, true},
                                                              Layout{"phone_400_200", 800, 1600, true, 2.0})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qm::screens
