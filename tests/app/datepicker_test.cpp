// Date fields and their month grid, driven through whole frames: typing and
// committing dates, clearing an optional date, opening the grid, stepping
// months and picking days.
#include <gtest/gtest.h>

#include "app/datepicker.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/dates.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::app {
namespace {

using budget::initDate;
using platform::Theme;
using testing::AppFrames;
using testing::drawnIn;
using testing::glyphsIn;
using testing::shapeRect;

// The field at (100, 100, 240, 32): the box to x = 304, the calendar button at
// 308; the grid's card below it at (100, 138, 240, 274), its first day cell at
// (108, 198), cells 32 wide.
const Rect kDateField{100, 100, 240, 32};
constexpr double kCalendarX = 324, kFieldY = 116;

Rect dayCell(int row, int column) { return Rect{108 + 32.0 * column, 198 + 32.0 * row, 32, 32}; }

struct DateForm {
  Date date;
  bool hasDate = true;
  bool optional = false;
  bool disabled = false;
  int changes = 0;
  void draw(AppContext& c) {
    if (optional) changes += datePopup(c, "Due", date, hasDate, kDateField, "No end date", disabled);
    else changes += dateField(c, "Due", date, kDateField, disabled);
  }
};

// Clicks into the box, selects everything, types text and ends with key.
void typeDate(AppFrames& f, std::string_view text, platform::Key key = platform::keyEnter) {
  f.click(150, kFieldY);
  f.keyFrame(platform::keyA, platform::modCtrl);
  f.keyFrame(platform::keyDelete);
  f.type(text);
  f.frame();
  f.keyFrame(key);
}

// The glyphs of a colour drawn inside box after the cover (a fill of coverColour
// over box inset by 2), so those of the editor beneath do not count.
testing::GlyphSpan coverText(AppFrames& f, platform::Color coverColour, platform::Color ink) {
  const Rect cover{102, 102, 200, 28};
  const auto all = ui::testing::quads(*f.app().renderer);
  testing::GlyphSpan span;
  bool covered = false;
  for (const auto& q : all) {
    if (q.mode == platform::modeRoundRect && ui::testing::sameColour(q.colour, coverColour) &&
        std::abs(shapeRect(q).x - cover.x) < 0.01 && std::abs(shapeRect(q).w - cover.w) < 0.01)
      covered = true;
    if (!covered || q.mode != platform::modeGlyph || !ui::testing::sameColour(q.colour, ink)) continue;
    const double cx = (q.x0 + q.x1) / 2;
    if (cx < 100 || cx >= 304) continue;
    span.x0 = span.count == 0 ? q.x0 : std::min(span.x0, q.x0);
    span.x1 = std::max(span.x1, q.x1);
    span.count += 1;
  }
  return span;
}

ui::Id cellId(AppFrames& f, const Date& d) {
  return ui::indexedId(f.ui(), "cpdDue", std::uint64_t(budget::daysFromCivil(d)));
}

bool gridOpen(AppFrames& f) { return ui::isPopupOpen(f.ui(), ui::widgetId(f.ui(), "calpopDue")); }

// A refused text says what is wrong with it: a date of another shape, or a
// month or a day that does not exist.
TEST(DateField, TypedDates) {
  struct Case {
    const char* typed;
    Date want;
    int changes;
    const char* toast;  // null: none
  };
  const char* const shape = "Dates are written as YYYY-MM-DD";
  const Date start = initDate(2025, 1, 10);
  const Case cases[] = {
      {"2025-02-29", start, 0, "February 2025 has no day 29"},
      {"2026-02-30", start, 0, "February 2026 has no day 30"},
      {"2026-04-31", start, 0, "April 2026 has no day 31"},
      {"2026-01-00", start, 0, "January 2026 has no day 0"},
      {"2024-02-29", initDate(2024, 2, 29), 1, nullptr},
      {"  2025-03-05  ", initDate(2025, 3, 5), 1, nullptr},
      {"2025-03-05T10:30", initDate(2025, 3, 5), 1, nullptr},  // nothing past the tenth character is read
      {"2025-01-10", start, 0, nullptr},                       // the date it holds already
      {"2025-3-5", start, 0, shape},
      {"2025-13-01", start, 0, "A year has no month 13"},
      {"2025-00-01", start, 0, "A year has no month 0"},
      {"tomorrow", start, 0, shape},
      {"2025-02-3x", start, 0, shape},
      {"", start, 0, shape},  // a field that always holds a date cannot be emptied
      // The friendly form the box shows reads back too.
      {"Dec 18, 2026", initDate(2026, 12, 18), 1, nullptr},
      {"march 5 2025", initDate(2025, 3, 5), 1, nullptr},
      {"Jan 10, 2025", start, 0, nullptr},
      {"Feb 29, 2025", start, 0, "February 2025 has no day 29"},
      {"Dec 40, 2026", start, 0, "December 2026 has no day 40"},
      {"Dec 400, 2026", start, 0, shape},
  };
  AppFrames f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    DateForm form{start};
    f.screen = [&](AppContext& c) { form.draw(c); };
    f.app().toasts.clear();
    typeDate(f, k.typed);
    EXPECT_EQ(form.date, k.want);
    EXPECT_EQ(form.changes, k.changes);
    if (k.toast) {
      ASSERT_EQ(f.app().toasts.size(), 1u);
      EXPECT_EQ(f.app().toasts[0].text, k.toast);
      EXPECT_EQ(f.app().toasts[0].kind, 2);
    } else {
      EXPECT_TRUE(f.app().toasts.empty());
    }
  }
}

TEST(DateField, EscapeAbandonsAndLeavingTheBoxCommits) {
  AppFrames f;
  DateForm form{initDate(2025, 1, 10)};
  f.screen = [&](AppContext& c) { form.draw(c); };
  typeDate(f, "2025-07-04", platform::keyEscape);
  EXPECT_EQ(form.date, initDate(2025, 1, 10));
  EXPECT_EQ(form.changes, 0);

  f.click(150, kFieldY);
  f.keyFrame(platform::keyA, platform::modCtrl);
  f.type("2025-07-04");
  f.frame();
  f.click(600, 500);  // elsewhere: the box loses the focus with a changed text
  EXPECT_EQ(form.date, initDate(2025, 7, 4));
  EXPECT_EQ(form.changes, 1);
}

TEST(DateField, ARefusedTextStaysInTheBoxUntilMendedOrAbandoned) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  DateForm form{initDate(2025, 1, 10)};
  bool ask = false, pointed = false;
  f.screen = [&](AppContext& c) {
    form.draw(c);
    if (ask) pointed = pointAtRefusedDate(c, "Due");
    ask = false;
  };
  const ui::Id box = ui::widgetId(f.ui(), "datetextDue");
  auto pointAt = [&] {
    ask = true;
    f.frame();
    return pointed;
  };
  // The box (100, 100, 204, 32) outlined 1 inside in the danger colour.
  auto outlined = [&] {
    for (const auto& q : drawnIn(f.app(), t.danger))
      if (std::abs(shapeRect(q).x - 101) < 0.01 && std::abs(shapeRect(q).w - 202) < 0.01) return true;
    return false;
  };
  f.frame();
  EXPECT_FALSE(pointAt());
  EXPECT_FALSE(outlined());

  // Left by a click elsewhere, as when the user goes on to the form's button.
  f.click(150, kFieldY);
  f.keyFrame(platform::keyA, platform::modCtrl);
  f.type("Dec 40, 2026");
  f.frame();
  f.click(600, 500);
  EXPECT_EQ(form.date, initDate(2025, 1, 10));
  ASSERT_EQ(f.app().toasts.size(), 1u);
  EXPECT_TRUE(outlined());
  EXPECT_FALSE(ui::isFocused(f.ui(), box));
  // Asked, the field takes the focus back with the text as typed, selected.
  EXPECT_TRUE(pointAt());
  f.frame();
  EXPECT_TRUE(ui::isFocused(f.ui(), box));
  EXPECT_EQ(ui::textEditState(f.ui(), box)->buffer, "Dec 40, 2026");
  // Escape abandons it: the date shows again and nothing is held.
  f.keyFrame(platform::keyEscape);
  EXPECT_FALSE(pointAt());
  EXPECT_FALSE(outlined());
  EXPECT_EQ(form.date, initDate(2025, 1, 10));

  // Refused again, then mended: the date is taken.
  typeDate(f, "Dec 40");
  EXPECT_TRUE(outlined());
  typeDate(f, "Dec 24, 2025");
  EXPECT_EQ(form.date, initDate(2025, 12, 24));
  EXPECT_FALSE(pointAt());

  // A field off screen for a frame (its form closed) starts from its date.
  typeDate(f, "Dec 40");
  f.screen = [](AppContext&) {};
  f.frames(2);
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.frame();
  EXPECT_FALSE(outlined());
  EXPECT_FALSE(pointAt());
}

TEST(DateField, FriendlyCoverWhileNotEditing) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  DateForm form{initDate(2025, 3, 5)};
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.frame();
  const Rect cover{102, 102, 200, 28};
  auto covers = [&](platform::Color fill) {
    int n = 0;
    for (const auto& q : drawnIn(f.app(), fill, platform::modeRoundRect))
      if (std::abs(shapeRect(q).x - cover.x) < 0.01 && std::abs(shapeRect(q).w - cover.w) < 0.01) ++n;
    return n;
  };
  EXPECT_EQ(covers(t.fieldFill), 1);
  // "Mar 5, 2025": nine glyphs besides the blanks.
  EXPECT_EQ(coverText(f, t.fieldFill, t.text).count, 9);
  EXPECT_NEAR(coverText(f, t.fieldFill, t.text).x0, 108, 2);

  f.click(150, kFieldY);  // the click reaches the box, which shows the ISO text
  EXPECT_EQ(covers(t.fieldFill), 0);
  EXPECT_TRUE(ui::isFocused(f.ui(), ui::widgetId(f.ui(), "datetextDue")));
  EXPECT_EQ(ui::textEditState(f.ui(), ui::widgetId(f.ui(), "datetextDue"))->buffer, "2025-03-05");

  form.disabled = true;
  f.click(600, 500);
  f.frame();
  EXPECT_EQ(covers(t.fieldFillDisabled), 1);
  EXPECT_EQ(coverText(f, t.fieldFillDisabled, t.textMuted).count, 9);
  f.click(150, kFieldY);
  EXPECT_FALSE(ui::isFocused(f.ui(), ui::widgetId(f.ui(), "datetextDue")));
  f.click(kCalendarX, kFieldY);
  EXPECT_FALSE(gridOpen(f));
}

TEST(DatePopup, ClearingTypingAndTheClearButton) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  DateForm form{initDate(2025, 3, 5)};
  form.optional = true;
  f.screen = [&](AppContext& c) { form.draw(c); };
  const ui::Id clear = ui::widgetId(f.ui(), "dateclrDue");

  // With a date the box ends at 100 + 240 - 64 and the clear button follows.
  f.hover(290, kFieldY);
  EXPECT_EQ(f.ui().hovered, clear);

  typeDate(f, "   ");
  EXPECT_FALSE(form.hasDate);
  EXPECT_EQ(form.changes, 1);
  EXPECT_TRUE(f.app().toasts.empty());
  f.hover(290, kFieldY);
  EXPECT_NE(f.ui().hovered, clear);  // no clear button without a date
  // "No end date" in the muted colour on the cover.
  EXPECT_EQ(coverText(f, t.fieldFill, t.textMuted).count, 9);

  typeDate(f, "");  // still no date: nothing changed
  EXPECT_EQ(form.changes, 1);

  typeDate(f, "2025-03-05");  // the same date as stored, but there was none
  EXPECT_TRUE(form.hasDate);
  EXPECT_EQ(form.changes, 2);

  f.click(290, kFieldY);
  EXPECT_FALSE(form.hasDate);
  EXPECT_EQ(form.changes, 3);
  EXPECT_EQ(form.date, initDate(2025, 3, 5));  // kept for the grid
}

TEST(DatePicker, GridRowsComeFromTheMonth) {
  struct Case {
    Date date;
    Date topLeft;
    std::int64_t rows;
  };
  const Case cases[] = {
      {initDate(2025, 6, 15), initDate(2025, 6, 1), 5},    // the 1st is a Sunday
      {initDate(2025, 3, 10), initDate(2025, 2, 23), 6},   // the 1st is a Saturday, 31 days
      {initDate(2026, 2, 10), initDate(2026, 2, 1), 5},  // four whole weeks still show a fifth row
  };
  AppFrames f;
  for (const Case& k : cases) {
    SCOPED_TRACE(budget::toIso(k.date));
    DateForm form{k.date};
    f.screen = [&](AppContext& c) { form.draw(c); };
    f.click(kCalendarX, kFieldY);
    ASSERT_TRUE(gridOpen(f));
    f.hover(dayCell(0, 0).x + 16, dayCell(0, 0).y + 16);
    EXPECT_EQ(f.ui().hovered, cellId(f, k.topLeft));
    const Rect last = dayCell(int(k.rows) - 1, 6);
    f.hover(last.x + 16, last.y + 16);
    EXPECT_EQ(f.ui().hovered, cellId(f, budget::addDays(k.topLeft, 7 * k.rows - 1)));
    f.click(dayCell(int(k.rows) - 1, 0).x + 16, dayCell(int(k.rows) - 1, 0).y + 16);
    EXPECT_EQ(form.date, budget::addDays(k.topLeft, 7 * (k.rows - 1)));
    EXPECT_EQ(form.changes, 1);
    EXPECT_FALSE(gridOpen(f));
  }
}

TEST(DatePicker, MonthArrowsStepAcrossYears) {
  AppFrames f;
  DateForm form{initDate(2025, 1, 15)};
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.click(kCalendarX, kFieldY);
  const auto state = ui::popupState(f.ui(), ui::widgetId(f.ui(), "calpopDue"));
  EXPECT_EQ(state->value, 2025 * 12 + 0);
  f.click(122, 160);  // previous month
  EXPECT_EQ(state->value, 2024 * 12 + 11);
  // "December 2024": twelve glyphs in the header.
  EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.text, Rect{108, 146, 224, 28}).count, 12);
  f.click(318, 160);
  f.click(318, 160);
  EXPECT_EQ(state->value, 2025 * 12 + 1);
  f.click(318, 160);
  f.click(dayCell(0, 6).x + 16, dayCell(0, 6).y + 16);  // March 2025 starts on a Saturday
  EXPECT_EQ(form.date, initDate(2025, 3, 1));
  EXPECT_EQ(form.changes, 1);

  // Opening again starts on the field's month.
  f.click(kCalendarX, kFieldY);
  EXPECT_EQ(state->value, 2025 * 12 + 2);
  f.click(kCalendarX, kFieldY);  // a click outside the grid closes it
  EXPECT_FALSE(gridOpen(f));
}

TEST(DatePicker, SelectedDayTodayAndNeighbours) {
  AppFrames f;  // today is 2026-03-16
  const Theme& t = f.ui().theme;
  DateForm form{initDate(2026, 3, 5)};
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.click(kCalendarX, kFieldY);
  // March 2026 starts on a Sunday: the 5th is row 0, column 4; the 16th row 2, column 1.
  const auto selected = drawnIn(f.app(), t.accent, platform::modeRoundRect);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_FLOAT_EQ(selected[0].p[0], float(dayCell(0, 4).x + 16));
  EXPECT_FLOAT_EQ(selected[0].p[1], float(dayCell(0, 4).y + 16));
  EXPECT_FLOAT_EQ(selected[0].p[2], float(0.42 * 32));
  const auto ring = drawnIn(f.app(), t.accent, platform::modeRing);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_FLOAT_EQ(ring[0].p[0], float(dayCell(2, 1).x + 16));
  EXPECT_EQ(glyphsIn(f.app(), platform::white, dayCell(0, 4)).count, 1);
  EXPECT_EQ(glyphsIn(f.app(), t.text, dayCell(2, 1)).count, 2);
  EXPECT_EQ(glyphsIn(f.app(), t.textMuted, dayCell(4, 3)).count, 1);  // April 2nd

  // Picking the day already held closes the grid and still reports it.
  f.click(dayCell(0, 4).x + 16, dayCell(0, 4).y + 16);
  EXPECT_EQ(form.date, initDate(2026, 3, 5));
  EXPECT_EQ(form.changes, 1);
  EXPECT_FALSE(gridOpen(f));
}

TEST(DatePicker, AnOptionalDateWithoutADateOpensOnItsStoredDate) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  DateForm form{initDate(2025, 6, 15)};
  form.optional = true;
  form.hasDate = false;
  f.screen = [&](AppContext& c) { form.draw(c); };
  f.click(kCalendarX, kFieldY);
  ASSERT_TRUE(gridOpen(f));
  const auto selected = drawnIn(f.app(), t.accent, platform::modeRoundRect);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_FLOAT_EQ(selected[0].p[0], float(dayCell(2, 0).x + 16));
  f.click(dayCell(2, 3).x + 16, dayCell(2, 3).y + 16);
  EXPECT_TRUE(form.hasDate);
  EXPECT_EQ(form.date, initDate(2025, 6, 18));
  EXPECT_EQ(form.changes, 1);
}

}  // namespace
}  // namespace qm::app
