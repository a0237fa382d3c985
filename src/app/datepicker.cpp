#include "app/datepicker.h"

#include <string>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/text.h"
#include "budget/dates.h"
#include "budget/ledger.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/textedit.h"

namespace qm::app {

using parts::inset;
using parts::named;
using parts::pt;

using platform::Theme;

namespace {

constexpr std::string_view kDateError = "Dates are written as YYYY-MM-DD";

std::int64_t monthNumber(const Date& d) { return d.year * 12 + d.month - 1; }

// Why a typed text is no date: its shape, or the month or day it names that
// does not exist ("2026-02-30" is written rightly).
std::string refusal(std::string_view text) {
  Date d;
  if (!budget::readDateText(text, d)) return std::string(kDateError);
  if (d.month < 1 || d.month > 12) return "A year has no month " + std::to_string(d.month);
  return budget::monthName(d) + " " + std::to_string(d.year) + " has no day " + std::to_string(d.day);
}

// A typed text the field did not take stays in its box, outlined, until a
// date is taken, picked or cleared or the edit is abandoned: a form must not
// go on to save the old date as if it were what the user typed.
// Kept under the label alone, outside every scope, so that a form's button
// drawn in another scope than its date field finds it (date fields' labels
// are unique in the program).
struct RefusedText : ui::WidgetState {
  bool held = false;
  std::string text;
  std::int64_t frame = -2;  // the last frame the field was drawn in
  ui::Id box = 0;           // its text box
};

std::shared_ptr<RefusedText> refusedText(ui::UiContext& u, std::string_view label) {
  auto& slot = u.states[ui::mixId(ui::kRootSeed, named("datetyped", label))];
  auto state = std::dynamic_pointer_cast<RefusedText>(slot);
  if (!state) {
    state = std::make_shared<RefusedText>();
    slot = state;
  }
  return state;
}

// A typed text handed over by the editor. hasDate is null for a field that
// always holds a date.
bool commitDateText(AppContext& c, std::string_view text, Date& date, bool* hasDate, RefusedText& refused) {
  refused.held = false;
  if (hasDate && base::isBlankText(text)) {
    const bool had = *hasDate;
    *hasDate = false;
    return had;
  }
  Date parsed;
  if (!budget::tryParseDateText(text, parsed)) {
    toastError(c, refusal(text));
    refused.held = true;
    refused.text = std::string(text);
    return false;
  }
  const bool same = parsed == date && (!hasDate || *hasDate);
  date = parsed;
  if (hasDate) *hasDate = true;
  return !same;
}

bool dateEntry(AppContext& c, std::string_view label, Date& date, bool* hasDate, const Rect& rect,
               std::string_view noDateText, bool disabled) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  const bool clearable = hasDate && *hasDate;
  bool changed = false;

  // The text box, and what it hands over.
  const Rect box{rect.x, rect.y, rect.w - pt(c, 36) - (clearable ? pt(c, 28) : 0), rect.h};
  const ui::Id textId = ui::widgetId(u, named("datetext", label));
  const auto refused = refusedText(u, label);
  // Off screen for a frame (its form closed and opened again): the field
  // starts from its date.
  if (refused->frame < u.frame - 1) refused->held = false;
  refused->frame = u.frame;
  refused->box = textId;
  std::string text = refused->held            ? refused->text
                     : hasDate && !*hasDate ? std::string()
                                            : budget::toIso(date);
  const int edit = ui::textEdit(u, textId, text, box, "YYYY-MM-DD", disabled);
  if (edit == ui::teCommitted || edit == ui::teEnter) changed = commitDateText(c, text, date, hasDate, *refused);
  else if (edit == ui::teEscape) refused->held = false;

  const bool editing = ui::textEditState(u, textId)->editing || ui::isFocused(u, textId);
  if (refused->held && !editing)
    platform::strokeRoundRect(*u.renderer, inset(box, pt(c, 1)), pt(c, 6), pt(c, 1.5), t.danger);
  // The friendly form covers the box while nobody edits it; a click on it reaches the box.
  else if (!editing) {
    platform::fillRoundRect(*u.renderer, inset(box, pt(c, 2)), pt(c, 6),
                            disabled ? t.fieldFillDisabled : t.fieldFill);
    const bool none = hasDate && !*hasDate;
    const std::string shown = none ? std::string(noDateText) : budget::shortDateText(date);
    const Rect area{box.x + pt(c, 8), box.y, box.w - pt(c, 12), box.h};
    const double size = pt(c, 13);
    drawTextWeighted(c, elideText(c, shown, area.w, size, 400), area, size,
                     none || disabled ? t.textMuted : t.text, 0, 400);
  }

  // Buttons.
  if (clearable && iconButton(c, named("dateclr", label), "close",
                              Rect{box.x + box.w + pt(c, 2), rect.y, pt(c, 26), rect.h}, "Clear the date", false,
                              disabled)) {
    *hasDate = false;
    refused->held = false;
    changed = true;
  }
  const Rect calendar = hasDate ? Rect{rect.x + rect.w - pt(c, 32), rect.y, pt(c, 32), rect.h}
                                : Rect{box.x + box.w + pt(c, 4), rect.y, pt(c, 32), rect.h};
  const ui::Id popup = ui::widgetId(u, named("calpop", label));
  if (iconButton(c, named("datebtn", label), "today", calendar, "Pick a date", false, disabled)) {
    if (ui::isPopupOpen(u, popup)) {
      ui::closePopup(u);
    } else {
      ui::openPopup(u, popup, calendar);
      ui::popupState(u, popup)->value = double(monthNumber(date));
    }
  }
  if (datePicker(c, label, date, rect)) {
    if (hasDate) *hasDate = true;
    refused->held = false;
    changed = true;
  }
  return changed;
}

}  // namespace

bool dateField(AppContext& c, std::string_view label, Date& date, const Rect& rect, bool disabled) {
  return dateEntry(c, label, date, nullptr, rect, {}, disabled);
}

bool datePopup(AppContext& c, std::string_view label, Date& date, bool& hasDate, const Rect& rect,
               std::string_view noDateText, bool disabled) {
  return dateEntry(c, label, date, &hasDate, rect, noDateText, disabled);
}

bool pointAtRefusedDate(AppContext& c, std::string_view label) {
  ui::UiContext& u = *c.ui;
  const auto refused = refusedText(u, label);
  if (!refused->held || refused->frame < u.frame - 1) return false;
  ui::setFocus(u, refused->box);
  c.redrawRequested = true;
  return true;
}

bool datePicker(AppContext& c, std::string_view label, Date& date, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  const ui::Id popup = ui::widgetId(u, named("calpop", label));
  if (!ui::isPopupOpen(u, popup)) return false;
  const auto state = ui::popupState(u, popup);
  if (state->value <= 0) state->value = double(monthNumber(date));
  std::int64_t shown = std::int64_t(state->value);

  const double cell = pt(c, 32);
  const Rect card = placePopup(c, anchor, 7 * cell + pt(c, 16), 7 * cell + pt(c, 50), false, false);
  const std::int64_t layer = beginPopupCard(c, card);

  // Header: the arrows step from the first of the shown month.
  const Rect header{card.x + pt(c, 8), card.y + pt(c, 8), card.w - pt(c, 16), pt(c, 28)};
  const double arrow = pt(c, 28);
  int step = 0;
  if (iconButton(c, named("cp-prev", label), "chevron_left", Rect{header.x, header.y, arrow, arrow})) step = -1;
  if (iconButton(c, named("cp-next", label), "chevron_right",
                 Rect{header.x + header.w - arrow, header.y, arrow, arrow}))
    step = 1;
  std::int64_t year = shown / 12, month = shown % 12 + 1;
  if (step != 0) {
    const Date first = budget::addMonths(budget::initDate(year, month, 1), step);
    shown = monthNumber(first);
    state->value = double(shown);
    year = first.year;
    month = first.month;
  }
  drawTextWeighted(c, budget::monthName(budget::initDate(year, month, 1)) + " " + std::to_string(year), header,
                   pt(c, 13), t.text, 0.5, 600);

  // Weekday headings; the week always starts on Sunday.
  static const char* const weekdays[] = {"S", "M", "T", "W", "T", "F", "S"};
  const double left = card.x + pt(c, 8);
  const double headingTop = header.y + header.h + pt(c, 4);
  for (int k = 0; k < 7; ++k)
    drawTextWeighted(c, weekdays[k], Rect{left + k * cell, headingTop, cell, pt(c, 18)}, pt(c, 10.5), t.textMuted,
                     0.5, 600);

  // Day cells.
  const budget::MonthGrid grid = budget::monthGrid(year, month);
  const double top = headingTop + pt(c, 20);
  Date day = grid.first;
  bool picked = false;
  Date pickedDay;
  for (std::int64_t row = 0; row < grid.rows; ++row) {
    for (int k = 0; k < 7; ++k, day = budget::addDays(day, 1)) {
      const Rect r{left + k * cell, top + double(row) * cell, cell, cell};
      const ui::Id id = ui::indexedId(u, named("cpd", label), std::uint64_t(budget::daysFromCivil(day)));
      const ui::Interaction in = ui::buttonBehavior(u, id, r);
      const double cx = r.x + cell / 2, cy = r.y + cell / 2, radius = 0.42 * cell;
      const bool selected = day == date;
      const bool today = day == c.today;
      if (selected) platform::fillCircle(*u.renderer, cx, cy, radius, t.accent);
      else if (in.hovered) platform::fillCircle(*u.renderer, cx, cy, radius, t.hover);
      else if (today) platform::strokeCircle(*u.renderer, cx, cy, radius, 1, t.accent);
      const bool inMonth = day.year == year && day.month == month;
      drawTextWeighted(c, std::to_string(day.day), r, pt(c, 12),
                       selected ? platform::white : inMonth ? t.text : t.textMuted, 0.5, today ? 600 : 400);
      if (in.clicked) {
        picked = true;
        pickedDay = day;
      }
    }
  }
  endPopupCard(c, layer);
  if (!picked) return false;
  date = pickedDay;
  ui::closePopup(u);
  return true;
}

}  // namespace qm::app
