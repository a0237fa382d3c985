// The widget kit pictured through the real window and the OpenGL renderer:
// a gallery of every widget with, in turn, the date grid, a 20-entry
// dropdown, the icon picker and a danger confirm box with three toasts open,
// in the light and the dark theme, wide and in the phone layout. Each
// variant's four scenes are put together in one picture and compared with
// its reference beside tests/ui/data/widgets.png (same tolerance: every
// channel within 6 except at most 0.2 % of the pixels, none beyond 64).
// QM_UPDATE_REFERENCES=1 writes the references from this run; each run's
// pictures stay in the build folder under tests/app/shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/confirm.h"
#include "app/datepicker.h"
#include "app/dropdown.h"
#include "app/forms.h"
#include "app/hooks.h"
#include "app/iconpicker.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/support/pictures.h"
#include "app/widgets.h"
#include "platform/support/private_display.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/theme.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"

namespace qm::app {
namespace {

using testing::shotPath;

// ---- the gallery ------------------------------------------------------------------------

struct Gallery {
  Date date{2026, 3, 5};
  Date ends{2026, 9, 30};
  bool hasEnd = false;
  std::int64_t view = 0;
  std::int64_t category = 2;
  std::int64_t account = 0;
  std::int64_t icon = 0;
  std::string amount = "1,250.00";
  bool paid = true;
  std::vector<DropdownItem> categories, accounts;
  // Where the fields were drawn, for the clicks that open them.
  Rect dateRect, dropdownRect, iconRect;

  Gallery() {
    static const char* const names[] = {"Groceries", "Rent",      "Salary",    "Utilities", "Transport",
                                        "Dining out", "Health",   "Insurance", "Gifts",     "Travel",
                                        "Education",  "Savings",  "Phone",     "Internet",  "Clothing",
                                        "Pets",       "Childcare", "Hobbies",  "Charity",   "Taxes"};
    static const char* const glyphs[] = {"cart", "home", "wallet", "bolt", "car", "food", "heart", "shield",
                                         "gift", "plane"};
    const auto& colours = platform::defaultCategoryColors();
    for (int i = 0; i < 20; ++i) {
      DropdownItem item;
      item.label = names[i];
      if (i % 3 == 0) item.detail = i % 2 == 0 ? "Monthly budget $400.00" : "Every other week";
      item.colour = colorFromHex(colours[std::size_t(i) % colours.size()], platform::transparent);
      if (i < 10) item.icon = glyphs[i];
      categories.push_back(item);
    }
    for (const char* name : {"Checking", "Savings", "Credit card"}) {
      DropdownItem item;
      item.label = name;
      accounts.push_back(item);
    }
  }

  void draw(AppContext& c, const Rect& page) {
    const platform::Theme& t = c.ui->theme;
    platform::fillRect(*c.renderer, page, t.background);
    const double pad = scalePx(c, 20);
    const double half = (page.w - 3 * pad) / 2;
    const double left = page.x + pad, right = left + half + pad;

    // Left: buttons and decorations, placed by hand.
    double y = page.y + pad;
    sectionLabel(c, "Buttons", Rect{left, y, half, scalePx(c, 16)});
    y += scalePx(c, 22);
    const double bw = (half - 2 * scalePx(c, 8)) / 3, bh = scalePx(c, 34), gap = scalePx(c, 8);
    auto at = [&](int column, int row) { return Rect{left + column * (bw + gap), y + row * (bh + gap), bw, bh}; };
    appButton(c, "g-save", "Save", at(0, 0), "primary");
    appButton(c, "g-cancel", "Cancel", at(1, 0), "secondary");
    appButton(c, "g-delete", "Delete", at(2, 0), "danger", "delete");
    appButton(c, "g-filter", "Filter", at(0, 1), "ghost", "tune");
    appButton(c, "g-remove", "Remove", at(1, 1), "ghost-danger");
    appButton(c, "g-manage", "Manage", at(2, 1), "link");
    appButton(c, "g-saving", "Saving", at(0, 2), "primary", {}, true);
    appButton(c, "g-long", "Export every transaction", at(1, 2), "secondary", "download");
    const double ib = std::min(scalePx(c, 34), (bw - gap) / 3);
    const Rect icons = at(2, 2);
    iconButton(c, "g-edit", "edit", Rect{icons.x, icons.y, ib, ib}, "Edit");
    iconButton(c, "g-add", "add", Rect{icons.x + ib + gap / 2, icons.y, ib, ib}, "Add", true);
    iconButton(c, "g-off", "delete", Rect{icons.x + 2 * (ib + gap / 2), icons.y, ib, ib}, "", false, true);
    y += 3 * (bh + gap) + scalePx(c, 4);
    segmentedControl(c, "g-view", view, {"Month", "Week", "Day"}, Rect{left, y, half, scalePx(c, 36)});
    y += scalePx(c, 48);

    sectionLabel(c, "Figures", Rect{left, y, half, scalePx(c, 16)});
    y += scalePx(c, 22);
    const double cw = (half - gap) / 2, ch = scalePx(c, 64);
    valueCard(c, Rect{left, y, cw, ch}, "Opening balance", "$2,450.00", platform::transparent);
    valueCard(c, Rect{left + cw + gap, y, cw, ch}, "Closing balance", "$3,120.75", t.success, true, true);
    y += ch + scalePx(c, 10);
    captionValue(c, Rect{left, y, cw, scalePx(c, 38)}, "Net this month", "\u2212$120.50", t.danger);
    drawAvatar(c, Rect{left + cw + gap, y, scalePx(c, 38), scalePx(c, 38)});
    double px = left + cw + gap + scalePx(c, 48);
    for (const char* glyph : {"cart", "home", "plane"}) {
      categoryBadge(c, 0, glyph, categoryColor(c, glyph == std::string("cart") ? "Groceries" : "Rent"),
                    Rect{px, y + scalePx(c, 5), scalePx(c, 28), scalePx(c, 28)});
      px += scalePx(c, 34);
    }
    y += scalePx(c, 46);
    double pill = left;
    pill += drawPill(c, "PAID", "paid", Rect{pill, y, 0, scalePx(c, 20)}).width + gap;
    pill += drawPill(c, "ADJUSTED", "adjusted", Rect{pill, y, 0, scalePx(c, 20)}).width + gap;
    drawPill(c, "RECURRING", "", Rect{pill, y, 0, scalePx(c, 20)});
    y += scalePx(c, 28);
    drawDivider(c, left, left + half, y, t.border);

    // Right: a form laid out by the form helpers.
    beginArea(c, Rect{right, page.y + pad, half, page.h - 2 * pad});
    sectionHeader(c, "Transaction");
    auto columns = layoutColumns(c, 2, 0, 12, true);
    for (int i = 0; i < 2; ++i) {
      beginArea(c, columns[std::size_t(i)]);
      fieldCaption(c, i == 0 ? "Date" : "Ends");
      const Rect field = ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui));
      if (i == 0) {
        dateRect = field;
        dateField(c, "g-date", date, field);
      } else {
        datePopup(c, "g-ends", ends, hasEnd, field, "Never");
      }
      endArea(c);
    }
    columns = layoutColumns(c, 2, 0, 12, true);
    beginArea(c, columns[0]);
    fieldCaption(c, "Category");
    dropdownRect = ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui));
    const DropdownResult picked =
        dropdown(c, "g-cat", categories[std::size_t(category)].label, categories, category, dropdownRect,
                 "No category", "Manage categories", categories[std::size_t(category)].colour);
    if (picked.chosen && !picked.link) category = picked.index;
    endArea(c);
    beginArea(c, columns[1]);
    fieldCaption(c, "Icon");
    iconRect = ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui));
    iconPicker(c, "g-icon", icon, "Groceries", iconRect);
    endArea(c);
    columns = layoutColumns(c, 2, 0, 12, true);
    beginArea(c, columns[0]);
    fieldCaption(c, "Amount");
    moneyField(c, "g-amount", amount, ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui)), "0.00");
    endArea(c);
    beginArea(c, columns[1]);
    fieldCaption(c, "Account");
    dropdown(c, "g-acct", accounts[std::size_t(account)].label, accounts, account,
             ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui)), "", "", platform::transparent, true);
    endArea(c);
    checkField(c, "Mark this occurrence as paid", paid);
    layoutButton(c, "g-more", "More options", "ghost", "more");
    endArea(c);
  }
};

// ---- scenes -------------------------------------------------------------------------------

// The budget's icons: built-in ones and two custom ones whose pictures are not there.
void fillIcons(AppContext& c) {
  auto& icons = c.store->data->icons;
  icons.clear();
  const char* const glyphs[] = {"cart", "food", "home", "car", "bolt", "gift", "heart", "plane", "school",
                                "coffee", "music", "fitness", "savings", "phone", "wallet"};
  for (std::size_t i = 0; i < std::size(glyphs); ++i)
    icons.push_back(budget::Icon{std::int64_t(i) + 1, glyphs[i], std::string("builtin:") + glyphs[i], true});
  icons.push_back(budget::Icon{101, "Bus pass", "https://example.org/icons/bus.svg", false});
  icons.push_back(budget::Icon{102, "Gym", "/api/v1/icons/gym.png", false});
}

// One scene: the gallery with something open, as the window shows it. The
// popups are opened under the identities their fields click them open with
// (clicking them is tested without a window), which saves frames of the slow
// software renderer.
codecs::ImagePtr scene(testing::AppWindow& w, const std::string& name, int which) {
  AppContext& c = w.app();
  ui::UiContext& u = *c.ui;
  Gallery g;
  g.icon = 101;
  hooks() = Hooks{};
  hooks().drawCalendarPage = [&](AppContext& a, const Rect& page) { g.draw(a, page); };
  const char* const popups[] = {"calpopg-date", "pickerg-cat", "iconpickg-icon"};
  if (which < 3) {
    ui::openPopup(u, ui::widgetId(u, popups[which]), Rect{});
  } else {
    askConfirm(c, "Delete transaction",
               "Delete \u201cRent\u201d and every one of its occurrences? This cannot be undone.", "delete-tx",
               "Delete", "Cancel", true);
    showToast(c, "Statement imported: 42 transactions, 3 possible duplicates to review.", 0, 30);
    toastSuccess(c, "Saved");
    toastError(c, "Could not save the report: the folder is read-only");
  }
  w.move(5, 5);
  w.frame();  // places the popup; a window is measured in its first frame and shows from the next
  const Rect card = u.popupRect;
  if (which == 0) w.move(card.x + 8 + 32 * 3 + 16, card.y + 60 + 32 * 2 + 16);  // on a day
  if (which == 1) w.move(card.x + 40, card.y + 8 + 34 * 4 + 17);                 // on the fourth entry
  if (which == 2) w.move(card.x + 8 + 44 * 2 + 22, card.y + 8 + 22);              // on a cell
  const std::string path = shotPath(name);
  w.shot(path);
  // Nothing of this scene stays open for the next.
  ui::closePopup(u);
  if (c.confirm.window) c.confirm.window->open = false;
  c.toasts.clear();
  return codecs::decodePng(base::readFileBytes(path));
}

codecs::ImagePtr grid(const std::vector<codecs::ImagePtr>& scenes) {
  const std::int64_t w = scenes[0]->width, h = scenes[0]->height;
  auto out = codecs::newImage(2 * w, 2 * h, 4);
  for (std::size_t k = 0; k < scenes.size(); ++k) {
    const std::int64_t ox = std::int64_t(k % 2) * w, oy = std::int64_t(k / 2) * h;
    for (std::int64_t y = 0; y < h; ++y) {
      const auto* src = scenes[k]->pixels.data() + std::size_t(y * w) * 4;
      std::copy_n(src, std::size_t(w) * 4, out->pixels.data() + std::size_t(((oy + y) * 2 * w + ox) * 4));
    }
  }
  return out;
}

// One window per layout; both themes and the four scenes in each. The window
// lives on an X server of its own: on the shared one a window of a test
// running beside this one takes the focus, and losing it closes popups.
void pictureWidgetLayout(bool phone) {
  static platform::testing::PrivateDisplay display("1024x800x24");
  if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
  std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_THEME", "light"}};
  if (phone) switches.push_back({"QMERE_PHONE", "1"});
  testing::AppWindow w({.width = phone ? 640 : 860, .height = phone ? 760 : 560, .switches = switches});
  AppContext& c = w.app();
  c.page = pageCalendar;
  c.store->data->user.first_name = "Ann";
  c.store->data->user.last_name = "Lee";
  fillIcons(c);
  w.frames(2);  // the new window's own events (focus and the like) come first
  for (const bool dark : {false, true}) {
    const std::string variant = std::string(phone ? "phone_" : "") + (dark ? "dark" : "light");
    SCOPED_TRACE(variant);
    c.settings.themeMode = dark ? 1 : 0;
    applyTheme(c, true);
    ASSERT_EQ(c.ui->theme.dark, dark);
    std::vector<codecs::ImagePtr> scenes;
    for (int which = 0; which < 4; ++which) {
      scenes.push_back(scene(w, "kit_" + variant + "_" + std::to_string(which), which));
      ASSERT_EQ(scenes.back()->channels, 4);
      EXPECT_EQ(c.phoneLayout, phone);
    }
    testing::compareWithReference(*grid(scenes), "tests/ui/data", "app_widgets_" + variant);
  }
  resetHooks();
}

TEST(WidgetPictures, EveryPopupInBothThemesWide) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  pictureWidgetLayout(false);
}

TEST(WidgetPictures, EveryPopupInBothThemesOnThePhone) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  pictureWidgetLayout(true);
}

}  // namespace
}  // namespace qm::app
