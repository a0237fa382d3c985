// The dropdown and the icon picker, driven through whole frames: popup sizes,
// rows and cells, what a click reports, the scrolling list, badges and the
// glyphs custom icons show until their pictures arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dropdown.h"
#include "app/iconpicker.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::app {
namespace {

using platform::Color;
using platform::Theme;
using testing::AppFrames;
using testing::drawnIn;
using testing::iconsIn;
using testing::glyphsIn;
using testing::iconKeyOf;
using testing::sameRect;
using testing::shapeRect;

// The selection fills drawn, as rectangles.
std::vector<Rect> selectionFills(AppFrames& f) {
  std::vector<Rect> out;
  for (const auto& q : drawnIn(f.app(), f.ui().theme.selection, platform::modeRoundRect)) out.push_back(shapeRect(q));
  return out;
}

// ---- dropdown -----------------------------------------------------------------------------

// The field at (100, 100, 200, 34); its card opens 240 wide at (100, 140), the
// list inside at (108, 148), rows 34 high and 220 wide.
const Rect kDropdownField{100, 100, 200, 34};

struct Picker {
  explicit Picker(std::vector<DropdownItem> entries = {}, std::int64_t index = -1, std::string noChoiceLabel = {},
                  std::string linkLabel = {})
      : items(std::move(entries)), current(index), noChoice(std::move(noChoiceLabel)), link(std::move(linkLabel)) {}
  std::vector<DropdownItem> items;
  std::int64_t current = -1;
  std::string noChoice, link;
  bool disabled = false;
  std::vector<DropdownResult> results;  // the chosen ones
  void draw(AppContext& c) {
    const std::string shown = current >= 0 && current < std::int64_t(items.size()) ? items[current].label : "Pick";
    const DropdownResult r = dropdown(c, "cat", shown, items, current, kDropdownField, noChoice, link, platform::transparent,
                                      disabled);
    if (r.chosen) results.push_back(r);
  }
};

std::vector<DropdownItem> numbered(int n) {
  std::vector<DropdownItem> items;
  for (int i = 0; i < n; ++i) {
    DropdownItem item;
    item.label = "Entry " + std::to_string(i);
    item.value = i;
    items.push_back(item);
  }
  return items;
}

bool dropdownOpen(AppFrames& f) { return ui::isPopupOpen(f.ui(), ui::widgetId(f.ui(), "pickercat")); }

// A popup opened in the last frame ignores presses outside it for one more frame.
void clickOutside(AppFrames& f) {
  f.frame();
  f.click(900, 650);
}

TEST(Dropdown, PopupSizes) {
  struct Case {
    int entries;
    const char* noChoice;
    const char* link;
    double height;
  };
  const Case cases[] = {
      {20, "None", "Manage categories", 8 * 34 + 16 + 38},
      {20, "None", "", 8 * 34 + 16},
      {7, "None", "", 8 * 34 + 16},
      {3, "None", "", 4 * 34 + 16},
      {3, "", "", 3 * 34 + 16},
      {0, "", "", 16},
      {0, "", "Manage categories", 16 + 38},
  };
  AppFrames f;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.entries << " " << k.noChoice << " " << k.link);
    Picker p(numbered(k.entries), -1, k.noChoice, k.link);
    f.screen = [&](AppContext& c) { p.draw(c); };
    f.click(150, 117);
    ASSERT_TRUE(dropdownOpen(f));
    EXPECT_TRUE(sameRect(f.ui().popupRect, Rect{100, 140, 240, k.height}));
    clickOutside(f);
    EXPECT_FALSE(dropdownOpen(f));
    EXPECT_TRUE(p.results.empty());
  }
}

TEST(Dropdown, NarrowFieldAtTheRightEdgeOpensInsideTheWindow) {
  AppFrames f;
  std::int64_t current = 0;
  const auto items = numbered(2);
  f.screen = [&](AppContext& c) { dropdown(c, "acct", "Entry 0", items, current, Rect{930, 100, 60, 34}); };
  f.click(960, 117);
  EXPECT_TRUE(sameRect(f.ui().popupRect, Rect{1000 - 240 - 6, 140, 240, 2 * 34 + 16}));
}

TEST(Dropdown, WhatClicksReport) {
  AppFrames f;
  Picker p(numbered(5), 3, "No category", "Manage categories");
  f.screen = [&](AppContext& c) { p.draw(c); };
  // Rows: "No category" at 148, entry i at 182 + 34 i; the link at 140 + 240 - 34... of the card.
  f.click(150, 117);
  f.click(200, 182 + 2 * 34 + 17);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_FALSE(p.results[0].link);
  EXPECT_EQ(p.results[0].index, 2);
  EXPECT_FALSE(dropdownOpen(f));

  f.click(150, 117);
  f.click(200, 148 + 17);
  ASSERT_EQ(p.results.size(), 2u);
  EXPECT_EQ(p.results[1].index, -1);

  f.click(150, 117);
  const Rect card = f.ui().popupRect;
  f.click(200, card.y + card.h - 34 + 14);
  ASSERT_EQ(p.results.size(), 3u);
  EXPECT_TRUE(p.results[2].link);
  EXPECT_EQ(p.results[2].index, 3);
  EXPECT_FALSE(dropdownOpen(f));

  // The field toggles the card.
  f.click(150, 117);
  f.click(150, 117);
  EXPECT_FALSE(dropdownOpen(f));
  EXPECT_EQ(p.results.size(), 3u);
}

TEST(Dropdown, DisabledNeverOpens) {
  AppFrames f;
  Picker p(numbered(5), 1);
  p.disabled = true;
  f.screen = [&](AppContext& c) { p.draw(c); };
  f.click(150, 117);
  EXPECT_FALSE(dropdownOpen(f));
  EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.textMuted, kDropdownField).count, 6);  // "Entry 1"
  EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.text, kDropdownField).count, 0);
}

TEST(Dropdown, CurrentRowHighlight) {
  struct Case {
    std::int64_t current;
    int highlightedRow;  // -1: none
  };
  AppFrames f;
  for (const Case& k : {Case{-1, 0}, Case{2, 3}, Case{99, -1}, Case{5, -1}}) {
    SCOPED_TRACE(k.current);
    Picker p(numbered(5), k.current, "None");
    f.screen = [&](AppContext& c) { p.draw(c); };
    f.click(150, 117);
    const auto fills = selectionFills(f);
    if (k.highlightedRow < 0) {
      EXPECT_TRUE(fills.empty());
    } else {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_TRUE(sameRect(fills[0], Rect{108, 148 + 34.0 * k.highlightedRow, 220, 34}));
    }
    clickOutside(f);
  }
}

TEST(Dropdown, TwentyEntriesScrollByTheThumbOnly) {
  AppFrames f;
  Picker p(numbered(20), -1, "None", "Manage categories");
  f.screen = [&](AppContext& c) { p.draw(c); };
  f.click(150, 117);
  f.frame();  // the list has measured its rows
  const auto scroll = ui::scrollState(f.ui(), ui::widgetId(f.ui(), "scrollpickcat"));
  const Rect list{108, 148, 224, 8 * 34};
  EXPECT_TRUE(sameRect(scroll->viewport, list));
  EXPECT_DOUBLE_EQ(scroll->contentHeight, 21 * 34);

  // The wheel does not move a list in a popup.
  platform::InputEvent wheel;
  wheel.kind = platform::evWheel;
  wheel.x = 200;
  wheel.y = 250;
  wheel.wheelY = -5;
  f.send(wheel);
  f.frame();
  EXPECT_EQ(scroll->offset, 0);

  // Drag the thumb to the bottom: the last entry shows and takes a click.
  const double thumbX = list.x + list.w - 4;
  f.press(thumbX, list.y + 20);
  f.frame();
  f.move(thumbX, list.y + 400);
  f.frame();
  f.release(thumbX, list.y + 400);
  f.frame();
  EXPECT_DOUBLE_EQ(scroll->offset, 21 * 34 - 8 * 34);
  EXPECT_TRUE(dropdownOpen(f));
  f.click(200, list.y + list.h - 17);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_EQ(p.results[0].index, 19);
}

TEST(Dropdown, EachOpeningShowsTheChosenRowOrTheTopNeverAnEarlierScroll) {
  AppFrames f;
  Picker p(numbered(20), 15, "None");
  f.screen = [&](AppContext& c) { p.draw(c); };
  const Rect list{108, 148, 224, 8 * 34};
  // Entry 15 is the 17th row, far below the first eight: the list opens
  // scrolled to it, and a click on the row drawn chosen chooses it.
  f.click(150, 117);
  auto fills = selectionFills(f);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_GE(fills[0].y, list.y);
  EXPECT_LE(fills[0].y + fills[0].h, list.y + list.h);
  f.click(200, fills[0].y + 17);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_EQ(p.results[0].index, 15);

  // Nothing chosen: scrolled to the bottom and closed, it opens at the top again.
  p.current = -1;
  f.click(150, 117);
  f.frame();
  const double thumbX = list.x + list.w - 4;
  f.press(thumbX, list.y + 20);
  f.frame();
  f.move(thumbX, list.y + 400);
  f.frame();
  f.release(thumbX, list.y + 400);
  f.frame();
  ASSERT_GT(ui::scrollState(f.ui(), ui::widgetId(f.ui(), "scrollpickcat"))->offset, 0);
  clickOutside(f);
  ASSERT_FALSE(dropdownOpen(f));
  f.click(150, 117);
  fills = selectionFills(f);
  ASSERT_EQ(fills.size(), 1u);  // "None", the chosen row, in the first place
  EXPECT_DOUBLE_EQ(fills[0].y, 148);
  f.click(200, 148 + 17);
  ASSERT_EQ(p.results.size(), 2u);
  EXPECT_EQ(p.results[1].index, -1);
}

TEST(Dropdown, SwatchesBadgesAndSecondLines) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  const Color green = platform::rgb(0x378450), red = platform::rgb(0xC0392B);
  Picker p;
  auto entry = [](std::string label, std::string detail, Color colour, std::string icon) {
    DropdownItem item;
    item.label = std::move(label);
    item.detail = std::move(detail);
    item.colour = colour;
    item.icon = std::move(icon);
    return item;
  };
  p.items = {entry("Groceries", "Food", green, "cart"), entry("Checking", "", red, ""),
             entry("Plain", "", platform::transparent, "")};
  f.screen = [&](AppContext& c) { p.draw(c); };
  f.click(150, 117);
  // The badge (not a dot) for the entry with both, centred in its 22 pt swatch.
  const auto badge = drawnIn(f.app(), platform::overlayColor(t, green), platform::modeRoundRect);
  ASSERT_EQ(badge.size(), 1u);
  EXPECT_TRUE(sameRect(shapeRect(badge[0]), Rect{118, 148 + 6, 22, 22}));
  EXPECT_TRUE(drawnIn(f.app(), green, platform::modeRoundRect).empty());
  EXPECT_EQ(iconsIn(f.app(), green).size(), 1u);
  // A dot of radius 5 for the coloured one, 6 pt into its swatch.
  const auto dot = drawnIn(f.app(), red, platform::modeRoundRect);
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_FLOAT_EQ(dot[0].p[0], 124);
  EXPECT_FLOAT_EQ(dot[0].p[1], 182 + 17);
  EXPECT_FLOAT_EQ(dot[0].p[2], 5);
  // Second line in the muted colour; the plain row's title starts where its swatch would.
  EXPECT_EQ(glyphsIn(f.app(), t.textMuted, Rect{108, 148 + 15, 220, 19}).count, 4);
  EXPECT_NEAR(glyphsIn(f.app(), t.text, Rect{108, 216, 220, 34}).x0, 118, 2);
}

TEST(Dropdown, FieldSwatchAndChevron) {
  AppFrames f;
  const Color red = platform::rgb(0xC0392B);
  const auto items = numbered(1);
  f.screen = [&](AppContext& c) { dropdown(c, "acct", "Checking", items, 0, kDropdownField, "", "", red); };
  f.frame();
  const auto dot = drawnIn(f.app(), red, platform::modeRoundRect);
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_FLOAT_EQ(dot[0].p[0], 115);
  EXPECT_NEAR(glyphsIn(f.app(), f.ui().theme.text, kDropdownField).x0, 126, 2);
  const auto chevron = iconsIn(f.app(), f.ui().theme.textMuted);
  ASSERT_EQ(chevron.size(), 1u);
  EXPECT_EQ(chevron[0].x0, 100 + 200 - 24);
}

// ---- icon picker --------------------------------------------------------------------------

// The field at (100, 100, 200, 34); the grid's card at (100, 140), cells 44
// square from (108, 148), six to a row.
Rect iconCell(int k) { return Rect{108 + 44.0 * (k % 6), 148 + 44.0 * (k / 6), 44, 44}; }

struct IconForm {
  std::int64_t id = 0;
  std::string category = "Groceries";
  int picks = 0;
  void draw(AppContext& c) { picks += iconPicker(c, "tx", id, category, kDropdownField); }
};

bool iconGridOpen(AppFrames& f) { return ui::isPopupOpen(f.ui(), ui::widgetId(f.ui(), "iconpicktx")); }

void setIcons(AppFrames& f, int n) {
  auto& icons = f.app().store->data->icons;
  icons.clear();
  static const char* const glyphs[] = {"cart", "food", "home", "car", "gift", "heart"};
  for (int i = 0; i < n; ++i)
    icons.push_back(budget::Icon{.id = 100 + i, .name = "Icon " + std::to_string(i),
                                 .url = std::string("builtin:") + glyphs[i % 6]});
}

TEST(IconPicker, GridSizes) {
  struct Case {
    int icons;
    int rows;
  };
  AppFrames f;
  for (const Case& k : {Case{0, 1}, Case{5, 1}, Case{6, 2}, Case{17, 3}, Case{18, 4}}) {
    SCOPED_TRACE(k.icons);
    setIcons(f, k.icons);
    IconForm form;
    f.screen = [&](AppContext& c) { form.draw(c); };
    f.click(150, 117);
    ASSERT_TRUE(iconGridOpen(f));
    EXPECT_TRUE(sameRect(f.ui().popupRect, Rect{100, 140, 6 * 44 + 16, k.rows * 44.0 + 16}));
    // The last cell takes the last icon.
    if (k.icons > 0) {
      const Rect last = iconCell(k.icons);
      f.click(last.x + 22, last.y + 22);
      EXPECT_EQ(form.id, 100 + k.icons - 1);
      EXPECT_EQ(form.picks, 1);
      EXPECT_FALSE(iconGridOpen(f));
    } else {
      clickOutside(f);
    }
  }
}

TEST(IconPicker, ChoicesAndHighlight) {
  AppFrames f;
  setIcons(f, 8);
  IconForm form{103};
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.click(150, 117);
  auto fills = selectionFills(f);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(sameRect(fills[0], Rect{iconCell(4).x + 3, iconCell(4).y + 3, 38, 38}));
  // The chosen one again still reports a pick.
  f.click(iconCell(4).x + 22, iconCell(4).y + 22);
  EXPECT_EQ(form.id, 103);
  EXPECT_EQ(form.picks, 1);
  // No icon.
  f.click(150, 117);
  f.click(iconCell(0).x + 22, iconCell(0).y + 22);
  EXPECT_EQ(form.id, 0);
  EXPECT_EQ(form.picks, 2);
  f.click(150, 117);
  fills = selectionFills(f);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(sameRect(fills[0], Rect{iconCell(0).x + 3, iconCell(0).y + 3, 38, 38}));
}

TEST(IconPicker, AnIdOfNoIconShowsTheCategoryDefault) {
  AppFrames f;
  setIcons(f, 3);
  const Theme& t = f.ui().theme;
  IconForm form{999};
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.frame();
  EXPECT_EQ(glyphsIn(f.app(), t.text, kDropdownField).count, 15);  // "Category default"
  EXPECT_EQ(drawnIn(f.app(), t.track, platform::modeRoundRect).size(), 1u);
  f.click(150, 117);
  EXPECT_TRUE(selectionFills(f).empty());
}

TEST(IconPicker, CustomIconsShowTheirGlyphInTheCategoryColour) {
  AppFrames f;
  auto& icons = f.app().store->data->icons;
  icons = {budget::Icon{.id = 5, .name = "Bus pass", .url = "https://example.org/bus.png"}};
  IconForm form{5, "Travel"};  // no such category: the palette colour for the name
  f.screen = [&](AppContext& c) { form.draw(c); };
  platform::releaseIconCache();
  f.click(150, 117);
  const Color colour = categoryColor(f.app(), "Travel");
  std::vector<std::string> keys;
  for (const auto& q : iconsIn(f.app(), colour)) keys.push_back(iconKeyOf(f.app(), q));
  std::sort(keys.begin(), keys.end());
  // The field's badge and the grid's cell.
  EXPECT_EQ(keys, (std::vector<std::string>{"tune@14", "tune@20"}));
  EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.text, kDropdownField).count, 7);  // "Bus pass"
}

}  // namespace
}  // namespace qm::app
