// The dialogs' windows, drawn in their fixed order each frame.
#include <algorithm>
#include <cctype>
#include <vector>

#include "app/datepicker.h"
#include "app/forms.h"
#include "app/hooks.h"
#include "app/iconpicker.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "platform/glyphs.h"
#include "platform/icons.h"
#include "screens/dialogs.h"
#include "ui/combo.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/textedit.h"

namespace qm::screens {

namespace {

using platform::Color;
using platform::Rect;

using app::parts::pt;

// Each draw function here returns at once unless its window state exists and is open; otherwise it
// begins a window, lays its widgets out from top to bottom and ends it. What the user typed or
// chose lives in the form and manager structs of AppContext, so it carries over from frame to
// frame. The question and form windows only note a press while drawing and run the action after
// endWindow. The two managers also run actions from inside their rows, which is why they loop over
// copied lists. Closing means clearing the open flag: the current frame is still finished, and the
// next one skips the window.
bool open(const app::WindowStatePtr& w) { return w && w->open; }

// The text is cut with the same size and weight it is drawn with, so the elided result fits the
// row's width.
void subtitle(AppContext& c, const std::string& text) {
  const Rect row = ui::nextItemRect(*c.ui, pt(c, 20));
  app::drawTextWeighted(c, app::elideText(c, text, row.w, pt(c, 12.5), 500), row, pt(c, 12.5),
                        c.ui->theme.textSecondary, 0, 500);
}

// A read-only figure shaped like an input: the box has the height of a control, and the text
// starts 10 in from its left edge. The text rectangle is narrowed by the same 10, so its right
// edge stays on the box's.
void amountBox(AppContext& c, const char* caption, double amount) {
  ui::UiContext& u = *c.ui;
  app::fieldCaption(c, caption);
  const Rect box = ui::nextItemRect(u, ui::controlHeight(u));
  platform::fillRoundRect(*c.renderer, box, pt(c, 8), u.theme.track);
  app::drawTextFace(c, budget::formatMoney(amount), Rect{box.x + pt(c, 10), box.y, box.w - pt(c, 10), box.h},
                    pt(c, 13), u.theme.textSecondary, 0, false);
  ui::addSpacing(u, pt(c, 8));
}

// Footer: [the rest, 96, 96] with Cancel and the action; true when the action was pressed.
bool footerButtons(AppContext& c, const app::WindowStatePtr& w, const char* cancelId, const char* actionId,
                   const char* actionLabel) {
  ui::UiContext& u = *c.ui;
  ui::beginWindowFooter(u, 0);
  const double widths[] = {-1, pt(c, 96), pt(c, 96)};
  ui::beginColumns(u, ui::controlHeight(u), widths);
  // The empty label uses up the stretching first column; without it Cancel would land there
  // instead of in the 96 wide column.
  ui::textLabel(u, "");
  // Only the flag changes here. The caller still has to reach endWindow, because the window has
  // already been begun in this frame.
  if (app::layoutButton(c, cancelId, "Cancel", "secondary")) w->open = false;
  const bool action = app::layoutButton(c, actionId, actionLabel, "primary");
  ui::endColumns(u);
  return action;
}

// When this returns true the caller must call endWindow; when it returns false the caller draws
// nothing and returns. With fit set, the height comes from fitWindowHeight, which is given the
// dialog height; without it the dialog height is used as it is, as the two managers with their
// lists do.
bool beginDialog(AppContext& c, const char* id, const char* title, const app::WindowStatePtr& w, double width,
                 double height, bool fit) {
  ui::UiContext& u = *c.ui;
  const app::DialogSize size = app::dialogSize(c, width, height);
  const double h = fit ? ui::fitWindowHeight(u, *w, size.h) : size.h;
  return ui::floatingWindow(u, id, title, w, size.w, h, true, true, false, true);
}

void drawBalanceForm(AppContext& c) {
  auto& b = c.balanceForm;
  if (!open(b.windowState) || !beginDialog(c, "balform", "Set running balance", b.windowState, 440, 460, true)) return;
  ui::UiContext& u = *c.ui;
  subtitle(c, budget::longDateText(b.date) + " \u00b7 " + app::accountLabel(c, b.accountId));
  ui::addSpacing(u, pt(c, 8));
  // The unadjusted total is shown only when an anchor exists; without one the running total stands
  // alone.
  if (b.hasAnchor) amountBox(c, "Original unadjusted total", b.originalTotal);
  amountBox(c, "Current running total", b.runningTotal);
  app::fieldCaption(c, "Target end-of-day balance");
  // Enter in the amount field counts as pressing Apply, but it is only remembered here, since the
  // hint and the footer still have to be laid out.
  bool apply = app::moneyField(c, "bal-amount", b.amountText, ui::nextItemRect(u, ui::controlHeight(u)), "0.00") ==
               ui::teEnter;
  ui::addSpacing(u, pt(c, 8));
  ui::linkParagraph(u, "The running balance re-anchors to this target from this day forward.", true, 0, {});
  // The footer call stands left of the || on purpose: with the operands swapped, an Enter would
  // short-circuit it and the buttons would be missing for that frame.
  apply = footerButtons(c, b.windowState, "bal-cancel", "bal-apply", "Apply") || apply;
  ui::endWindow(u);
  // Runs after endWindow, so whatever the action changes cannot disturb the widgets of a window
  // that is half drawn.
  if (apply) applyRunningBalance(c);
}

void drawAdjustForm(AppContext& c) {
  auto& a = c.adjustForm;
  if (!open(a.windowState) || !beginDialog(c, "adjform", "Adjust Amount", a.windowState, 440, 480, true)) return;
  ui::UiContext& u = *c.ui;
  subtitle(c, a.description + " \u00b7 " + budget::shortDateText(a.occurrence.date));
  ui::addSpacing(u, pt(c, 8));
  amountBox(c, "Current amount", a.currentAmount);
  amountBox(c, "Original amount", a.originalAmount);
  app::fieldCaption(c, "New amount");
  // Held back like the balance form's Enter, so that one keypress saves without cutting the rest
  // of the window short.
  bool save = app::moneyField(c, "adj-amount", a.amountText, ui::nextItemRect(u, ui::controlHeight(u)), "0.00") ==
              ui::teEnter;
  ui::addSpacing(u, pt(c, 8));
  ui::linkParagraph(u, "Adjusts only this occurrence. Leave empty (or match the original) to remove the adjustment.",
                    true, 0, {});
  // The footer is evaluated first so that its buttons are drawn even when Enter has already set
  // save.
  save = footerButtons(c, a.windowState, "adj-cancel", "adj-save", "Save") || save;
  ui::endWindow(u);
  if (save) applyAdjustment(c);
}

void drawMoveForm(AppContext& c) {
  auto& m = c.moveForm;
  if (!open(m.windowState) || !beginDialog(c, "moveform", "Move transaction", m.windowState, 420, 240, true)) return;
  ui::UiContext& u = *c.ui;
  subtitle(c, m.description + " \u00b7 now on " + budget::shortDateText(m.occurrence.date));
  ui::addSpacing(u, pt(c, 8));
  app::fieldCaption(c, "New date");
  // The field works directly on m.newDate and its result is not used: picking a date moves nothing
  // until the Move button is pressed.
  app::dateField(c, "move-date", m.newDate, ui::nextItemRect(u, ui::controlHeight(u)));
  const bool move = footerButtons(c, m.windowState, "move-cancel", "move-ok", "Move");
  ui::endWindow(u);
  if (move) applyMove(c);
}

void drawRecurAsk(AppContext& c) {
  auto& r = c.recurringQuestion;
  if (!open(r.windowState) ||
      !beginDialog(c, "recurask", "Delete Recurring Transaction", r.windowState, 420, 340, true))
    return;
  ui::UiContext& u = *c.ui;
  ui::linkParagraph(u, "How would you like to delete this recurring transaction?", false, 0, {});
  ui::addSpacing(u, pt(c, 10));
  // 0 means that nothing was pressed in this frame, 1 the single occurrence and 2 the whole
  // series. Cancel leaves it at 0 and only closes the window.
  int choice = 0;
  if (app::layoutButton(c, "ra-one", "Delete This Occurrence", "danger")) choice = 1;
  ui::addSpacing(u, pt(c, 6));
  if (app::layoutButton(c, "ra-all", "Delete All Occurrences", "danger")) choice = 2;
  ui::addSpacing(u, pt(c, 6));
  if (app::layoutButton(c, "ra-cancel", "Cancel", "secondary")) r.windowState->open = false;
  ui::endWindow(u);
  // Neither branch closes the window here, unlike the merge question below; that is left to the
  // functions called.
  if (choice == 1) deleteRecurOccurrence(c);
  if (choice == 2) deleteRecurSeries(c);
}

void drawMergeAsk(AppContext& c) {
  auto& m = c.mergeQuestion;
  if (!open(m.windowState) || !beginDialog(c, "mergeask", "Budget on this device", m.windowState, 440, 340, true))
    return;
  ui::UiContext& u = *c.ui;
  ui::linkParagraph(u, mergeQuestionText(m.transactionCount, m.balanceCount), false, 0, {});
  ui::addSpacing(u, pt(c, 12));
  int choice = 0;
  if (app::layoutButton(c, "ma-merge", "Merge into my account", "primary")) choice = 1;
  ui::addSpacing(u, pt(c, 6));
  if (app::layoutButton(c, "ma-remove", "Remove it from this device", "danger")) choice = 2;
  ui::addSpacing(u, pt(c, 6));
  if (app::layoutButton(c, "ma-later", "Decide later", "ghost")) m.windowState->open = false;
  ui::endWindow(u);
  // Either answer closes the question before its hook runs, so a hook finds the window state
  // already closed. "Decide later" closes it too, but calls no hook.
  if (choice != 0) m.windowState->open = false;
  if (choice == 1) app::callHook(app::hooks().mergeLocalBudget, c);
  if (choice == 2) app::callHook(app::hooks().discardLocalBudget, c);
}

// ---- category manager ----

// Whether the field is being edited away from the text it holds: a field
// hands its text over only on Enter or when it loses the focus.
bool editedSince(ui::UiContext& u, ui::Id id, const std::string& text) {
  // A field without edit state, or one not being edited, counts as unchanged. With "Food" in text
  // and "Foo" in the buffer the result is true, although text itself has not changed yet.
  const auto st = ui::textEditState(u, id);
  return st && st->editing && st->buffer != text;
}

// A manager's first row: the caption, the name field and "Add"; true when
// Enter or the button asks to add. Changing the name drops the complaint
// about the one typed before.
bool newNameRow(AppContext& c, const char* caption, const char* fieldId, std::string& name, const char* placeholder,
                const char* buttonId, std::string& errorText) {
  ui::UiContext& u = *c.ui;
  const double control = ui::controlHeight(u);
  app::fieldCaption(c, caption);
  const double widths[] = {-1, pt(c, 70)};
  ui::beginColumns(u, control, widths);
  // Copied before the field runs, because textEdit may write into name during the call and the old
  // value would be gone.
  const std::string typedBefore = name;
  const ui::Id id = ui::widgetId(u, fieldId);
  const bool enter = ui::textEdit(u, id, name, ui::nextItemRect(u, control), placeholder) == ui::teEnter;
  // Both tests are needed: the first catches a text handed over in this frame, the second one
  // still being typed.
  if (name != typedBefore || editedSince(u, id, name)) errorText.clear();
  const bool add = app::layoutButton(c, buttonId, "Add", "primary");
  ui::endColumns(u);
  // Both flags were set before this point, so the button is drawn and the columns are ended
  // whichever way the request came.
  return enter || add;
}

// Ten palette swatches followed by a hex field, both writing to the same color string. The result
// is true for a click on a swatch, even the one already chosen, or for a text the field hands
// over.
bool colorField(AppContext& c, const std::string& prefix, std::string& color, const Rect& rect) {
  ui::UiContext& u = *c.ui;
  bool changed = false;
  // Lets "#AABBCC" match a palette entry spelled in lower case; the stored string keeps its own
  // spelling. The copy is taken before the clicks are handled, so the ring moves to a newly
  // clicked swatch on the next frame.
  std::string lower = color;
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const double side = pt(c, 22), gap = pt(c, 2);
  double x = rect.x;
  for (int i = 0; i < 10; ++i) {
    const Rect hit{x, rect.y + (rect.h - side) / 2, side, side};
    const ui::Id id = ui::widgetId(u, prefix + "-c" + std::to_string(i));
    const bool hovered = ui::rectContains(hit, u.mouseX, u.mouseY);
    // The click area is the full 22 square while the circle drawn has a radius of 8, which leaves
    // room inside it for the ring of radius 10.
    if (ui::buttonBehavior(u, id, hit).clicked) {
      color = kCategoryPalette[i];
      changed = true;
    }
    const double cx = hit.x + side / 2, cy = hit.y + side / 2;
    platform::fillCircle(*c.renderer, cx, cy, pt(c, 8), app::colorFromHex(kCategoryPalette[i], u.theme.textMuted));
    if (lower == kCategoryPalette[i]) platform::strokeCircle(*c.renderer, cx, cy, pt(c, 10), pt(c, 2), u.theme.text);
    else if (hovered) platform::strokeCircle(*c.renderer, cx, cy, pt(c, 10), pt(c, 1.5), u.theme.textMuted);
    x += side + gap;
  }
  // The loop leaves x one gap past the last swatch, so that gap is taken back before adding 6: 10
  // * 24 - 2 + 6 puts the hex field 244 from the left.
  x += pt(c, 6) - gap;
  // The field takes what is left of the row but never less than 70: a row 400 wide leaves it 156.
  const Rect hex{x, rect.y, std::max(pt(c, 70), rect.x + rect.w - x), rect.h};
  // Taken after the swatches, so the comparison below sees only what the hex field did; clicks are
  // already covered by changed.
  const std::string before = color;
  ui::textEdit(u, ui::widgetId(u, prefix + "-hex"), color, hex, "#RRGGBB");
  return changed || color != before;
}

// Draws one category in one of two forms: the editor when its id is the manager's currentId,
// otherwise a badge, the name, the use count and three buttons. The reference must outlive the
// actions called from the row, so it has to point into the caller's copy and not into the store.
void categoryRow(AppContext& c, const budget::Category& cat) {
  ui::UiContext& u = *c.ui;
  auto& m = c.categoryManager;
  const budget::BudgetData& d = *c.store->data;
  const Rect row = ui::nextItemRect(u, pt(c, 40));
  // The id goes into the button names, so that the buttons of different rows do not share a widget
  // id. The editor's widgets need no such suffix because they belong to the one row being edited.
  const std::string key = std::to_string(cat.id);
  if (cat.id == m.currentId) {
    const double control = ui::controlHeight(u);
    // The icon picker ends 8 before Save; where the row is too short for the
    // name's 0.4 and the picker's 150, the name gives way down to what keeps
    // the picker 110 wide, then the picker.
    const double saveX = row.x + row.w - pt(c, 150), gap = pt(c, 8);
    const double beforeSave = std::max(0.0, saveX - gap - row.x);
    // A row 600 wide gives the name 240 and the picker its full 150. At 480 there are 322 before
    // Save: the name keeps 192 and the picker shrinks to 122. At 300 there are only 142: the name
    // falls to its floor of 0.4 * 142 = 56.8 and the picker gets the remaining 77.2.
    const double nameW = std::min(row.w * 0.4, std::max(beforeSave * 0.4, beforeSave - gap - pt(c, 110)));
    const Rect name{row.x, row.y + pt(c, 4), nameW, control};
    const double pickerW = std::max(0.0, std::min(pt(c, 150), beforeSave - nameW - gap));
    const std::string typedBefore = m.editName;
    const ui::Id id = ui::widgetId(u, "cat-edit-name");
    const bool enter = ui::textEdit(u, id, m.editName, name, "Name") == ui::teEnter;
    // The complaint was about the text as it was.
    if (m.editName != typedBefore || editedSince(u, id, m.editName)) m.errorText.clear();
    if (enter) saveCategoryEdit(c);
    app::iconPicker(c, "cat-edit-icon", m.editIconId, m.editName, Rect{name.x + name.w + gap, name.y, pickerW, control});
    const double by = row.y + (row.h - pt(c, 34)) / 2;
    // The press is kept until the color row below has run, so a hex text handed over in this same
    // frame is already in m.editColor when the edit is saved.
    bool save = app::appButton(c, "cat-edit-save", "Save", Rect{saveX, by, pt(c, 70), pt(c, 34)}, "primary");
    // A currentId of 0 means no row is being edited. The editor still finishes this frame, and the
    // row returns to its plain form on the next.
    if (app::appButton(c, "cat-edit-cancel", "Cancel", Rect{row.x + row.w - pt(c, 74), by, pt(c, 74), pt(c, 34)},
                       "secondary"))
      m.currentId = 0;
    colorField(c, "cat-edit-color", m.editColor, ui::nextItemRect(u, control));
    ui::addSpacing(u, pt(c, 6));
    if (save) saveCategoryEdit(c);
    return;
  }
  const Color color = app::colorFromHex(budget::categoryColorByName(d, cat.name), u.theme.textSecondary);
  // The icon suggested from the name is the fallback: it stays when the category has no icon id or
  // when no icon in the data has that id.
  std::string glyph = budget::suggestIconName(cat.name);
  for (const budget::Icon& icon : d.icons) {
    if (cat.icon_id != 0 && icon.id == cat.icon_id) {
      // The rfind at position 0 is a starts-with test, and 8 is the length of "builtin:", so
      // "builtin:home" becomes "home". Other urls are passed on whole.
      glyph = icon.url.rfind("builtin:", 0) == 0 ? icon.url.substr(8) : icon.url;
    }
  }
  app::categoryBadge(c, cat.icon_id, glyph, color,
                     Rect{row.x + pt(c, 2), row.y + (row.h - pt(c, 28)) / 2, pt(c, 28), pt(c, 28)});
  // The name ends before the count; where that leaves too little of it (a
  // phone), the count gives way and the name reaches the buttons.
  const bool withCount = row.w - pt(c, 348) >= pt(c, 96);
  // 348 is the 40 before the name, the 300 from the count's left edge to the row's end, and a gap
  // of 8; 228 is the same sum with the 180 of the buttons. A row 480 wide leaves 132 and keeps the
  // count; at 420 only 72 would remain, so the count goes and the name gets 192.
  const double nameW = row.w - pt(c, withCount ? 348 : 228);
  const std::string suffix = cat.hidden ? "  (hidden)" : "";
  const double suffixW = suffix.empty() ? 0 : app::measureTextWeighted(c, suffix, pt(c, 13), 500);
  // The suffix's width is taken off first and the suffix added after eliding, so a long name loses
  // its own end and not the hidden mark. The max keeps a very narrow row from asking for a
  // negative width.
  const std::string name = app::elideText(c, cat.name, std::max(0.0, nameW - suffixW), pt(c, 13), 500) + suffix;
  app::drawTextWeighted(c, name, Rect{row.x + pt(c, 40), row.y, nameW, row.h}, pt(c, 13),
                        cat.hidden ? u.theme.textMuted : u.theme.text, 0, 500);
  const std::int64_t n = categoryUseCount(d, cat.name);
  if (withCount)
    app::drawTextWeighted(c, std::to_string(n) + (n == 1 ? " transaction" : " transactions"),
                          Rect{row.x + row.w - pt(c, 300), row.y, pt(c, 110), row.h}, pt(c, 11.5), u.theme.textMuted,
                          1, 400);
  const double by = row.y + (row.h - pt(c, 28)) / 2;
  // The buttons are placed from the row's right edge with gaps of 4: Edit spans 180 to 126 from
  // it, Hide 122 to 68 and Delete the last 64. A change to one width means moving the others and
  // the 180 counted in nameW.
  if (app::appButton(c, "cat-edit-" + key, "Edit", Rect{row.x + row.w - pt(c, 180), by, pt(c, 54), pt(c, 28)},
                     "ghost", {}, false, pt(c, 12)))
    startCategoryEdit(c, cat);
  // The label names what a press will do, not the present state, so a hidden category offers
  // "Show".
  if (app::appButton(c, "cat-hide-" + key, cat.hidden ? "Show" : "Hide",
                     Rect{row.x + row.w - pt(c, 122), by, pt(c, 54), pt(c, 28)}, "ghost", {}, false, pt(c, 12)))
    toggleCategoryHidden(c, cat);
  if (app::appButton(c, "cat-del-" + key, "Delete", Rect{row.x + row.w - pt(c, 64), by, pt(c, 64), pt(c, 28)},
                     "ghost-danger", {}, false, pt(c, 12)))
    askDeleteCategory(c, cat);
}

void drawCategoryManager(AppContext& c) {
  auto& m = c.categoryManager;
  if (!open(m.windowState) || !beginDialog(c, "cated", "Manage Categories", m.windowState, 520, 560, false)) return;
  ui::UiContext& u = *c.ui;
  const double control = ui::controlHeight(u);
  // Runs before the list is copied below, so a category added by this press already shows in the
  // same frame.
  if (newNameRow(c, "New category", "cat-new", m.newName, "Category name", "cat-add", m.errorText))
    addCategoryFromForm(c);
  ui::addSpacing(u, pt(c, 4));
  colorField(c, "cat-newcolor", m.newColor, ui::nextItemRect(u, control));
  ui::addSpacing(u, pt(c, 10));
  app::sectionHeader(c, "Your categories");
  ui::addSpacing(u, pt(c, 4));
  // A copy: a row's action may change the store's list.
  const std::vector<budget::Category> categories = budget::sortedCategories(*c.store->data);
  for (const budget::Category& cat : categories) categoryRow(c, cat);
  app::paragraph(c, m.errorText, u.theme.danger, 0, pt(c, 96 + 12));
  const double widths[] = {-1, pt(c, 96)};
  ui::beginColumns(u, control, widths);
  ui::textLabel(u, "");
  if (app::layoutButton(c, "cat-done", "Done", "primary")) m.windowState->open = false;
  ui::endColumns(u);
  ui::endWindow(u);
}

// ---- account manager ----

// Below this width (a phone) a row takes two lines: the name and its type,
// then the balance and the buttons; one line would leave the name no room.
constexpr double kOneLineRow = 56 + 150 + 130 + 110 + 8 + 100;

// Draws one account as an editor or as a plain row with a balance field. The caller decides
// twoLines for the whole list, so every row agrees with the header above it.
void accountRow(AppContext& c, const budget::Account& a, std::int64_t defaultId, bool twoLines) {
  ui::UiContext& u = *c.ui;
  auto& m = c.accountManager;
  const double line = pt(c, 42);
  const Rect row = ui::nextItemRect(u, twoLines ? 2 * line : line);
  app::drawDivider(c, row.x, row.x + row.w, row.y, u.theme.border);
  const std::string key = std::to_string(a.id);
  const double control = ui::controlHeight(u);
  const double cy = row.y + (line - control) / 2;
  // The second line's top, or the only line's.
  const double ly = twoLines ? row.y + line : row.y;
  const double cy2 = ly + (line - control) / 2;
  const bool isDefault = a.id == defaultId;
  // defaultId was read before the rows began, so after a press all stars keep their old state
  // until the next frame.
  if (app::iconButton(c, "acc-star-" + key, isDefault ? "star" : "star_border",
                      Rect{row.x + pt(c, 14), row.y + (line - pt(c, 28)) / 2, pt(c, 28), pt(c, 28)},
                      "Make this the default account", false, false,
                      isDefault ? u.theme.warning : u.theme.textMuted))
    toggleDefaultAccount(c, a.id);
  const Rect nameArea = twoLines ? Rect{row.x + pt(c, 56), cy, row.w - pt(c, 56 + 150), control}
                                 : Rect{row.x + pt(c, 56), cy, row.w - pt(c, 56 + 150 + 130 + 110 + 8), control};
  const Rect typeArea = twoLines ? Rect{row.x + row.w - pt(c, 142), cy, pt(c, 142), control}
                                 : Rect{nameArea.x + nameArea.w + pt(c, 8), cy, pt(c, 142), control};
  if (a.id == m.currentId) {
    const std::string typedBefore = m.editName;
    const ui::Id id = ui::widgetId(u, "acc-edit-name");
    bool save = ui::textEdit(u, id, m.editName, nameArea, "Name") == ui::teEnter;
    // The complaint was about the text as it was.
    if (m.editName != typedBefore || editedSince(u, id, m.editName)) m.errorText.clear();
    // Built once, in the order of kAccountTypes, so m.editTypeIndex counts the same in the combo
    // box as in that table.
    static const std::vector<std::string> labels = [] {
      std::vector<std::string> out;
      for (const auto& t : kAccountTypes) out.push_back(t.label);
      return out;
    }();
    ui::comboBox(u, ui::widgetId(u, "acc-edit-type"), m.editTypeIndex, labels, typeArea, false, "acc-edit-type");
    const double by = ly + (line - pt(c, 34)) / 2;
    // The button is the left operand so that it is drawn even when Enter in the name field has
    // already asked to save.
    save = app::appButton(c, "acc-edit-save", "Save", Rect{row.x + row.w - pt(c, 236), by, pt(c, 60), pt(c, 34)},
                          "primary", {}, false, pt(c, 12)) ||
           save;
    if (app::appButton(c, "acc-edit-cancel", "Cancel", Rect{row.x + row.w - pt(c, 170), by, pt(c, 60), pt(c, 34)},
                       "secondary", {}, false, pt(c, 12)))
      m.currentId = 0;
    if (save) saveAccountEdit(c);
    // A row being edited stops here: its balance field and the Edit and Delete buttons are not
    // drawn until the edit ends.
    return;
  }
  app::drawTextWeighted(c, app::elideText(c, a.name, nameArea.w, pt(c, 13), 600), nameArea, pt(c, 13), u.theme.text, 0,
                        600);
  const int type = accountTypeIndex(a.account_type);
  // A negative index means the account's type is not in the table; the test comes first so that
  // the table is never read at that index, and a dash is shown.
  app::drawTextWeighted(c, type < 0 ? "\u2014" : kAccountTypes[type].label, typeArea, pt(c, 12.5),
                        u.theme.textSecondary, twoLines ? 1 : 0, 400);
  const std::size_t i = balanceEntry(c, a.id);
  // The field edits a copy, and editBalanceText is called only when the copy comes back different,
  // so drawing a row does not by itself count as an edit.
  std::string text = m.balanceTexts[i].text;
  const Rect balance = twoLines ? Rect{row.x + pt(c, 56), cy2, pt(c, 120), control}
                                : Rect{row.x + row.w - pt(c, 240), cy, pt(c, 120), control};
  app::moneyField(c, "acc-bal-" + key, text, balance, "0.00");
  if (text != m.balanceTexts[i].text) editBalanceText(c, a.id, text);
  const double by = ly + (line - pt(c, 28)) / 2;
  if (app::appButton(c, "acc-edit-" + key, "Edit", Rect{row.x + row.w - pt(c, 110), by, pt(c, 50), pt(c, 28)}, "ghost",
                     {}, false, pt(c, 12)))
    startAccountEdit(c, a);
  if (app::appButton(c, "acc-del-" + key, "Delete", Rect{row.x + row.w - pt(c, 58), by, pt(c, 58), pt(c, 28)},
                     "ghost-danger", {}, false, pt(c, 12)))
    askDeleteAccount(c, a);
}

void drawAccountManager(AppContext& c) {
  auto& m = c.accountManager;
  if (!open(m.windowState) || !beginDialog(c, "acced", "Manage Accounts", m.windowState, 640, 560, false)) return;
  ui::UiContext& u = *c.ui;
  const double control = ui::controlHeight(u);
  endDeleteQuestion(c, m.currentId, m.deleteAsked);
  if (newNameRow(c, "New account", "acc-new", m.newName, "Account name", "acc-add", m.errorText))
    addAccountFromForm(c);
  ui::addSpacing(u, pt(c, 10));
  // Decided once from the layout's width, for the header and the rows alike; the limit adds up to
  // 554 at pt scale.
  const bool twoLines = ui::layoutRect(u).w < pt(c, kOneLineRow);
  {
    const Rect head = ui::nextItemRect(u, pt(c, 20));
    app::sectionLabel(c, "Default", Rect{head.x, head.y, pt(c, 56), head.h});
    if (twoLines) {
      app::sectionLabel(c, "Account", Rect{head.x + pt(c, 56), head.y, head.w - pt(c, 56 + 150), head.h});
      app::sectionLabel(c, "Type", Rect{head.x + head.w - pt(c, 142), head.y, pt(c, 142), head.h}, 1);
    } else {
      app::sectionLabel(c, "Account", Rect{head.x + pt(c, 56), head.y, head.w - pt(c, 56 + 150 + 130 + 110), head.h});
      app::sectionLabel(c, "Type", Rect{head.x + head.w - pt(c, 390), head.y, pt(c, 150), head.h});
      app::sectionLabel(c, "Balance today", Rect{head.x + head.w - pt(c, 240), head.y, pt(c, 120), head.h}, 1);
    }
    ui::addSpacing(u, pt(c, 2));
  }
  const std::int64_t defaultId = c.store->data->user.default_account_id;
  // The rows work on this vector rather than the store's own list, so an action that adds or
  // removes accounts does not pull the current element away from the loop.
  const std::vector<budget::Account> accounts = budget::accountChoices(*c.store->data);
  for (const budget::Account& a : accounts) accountRow(c, a, defaultId, twoLines);
  ui::addSpacing(u, pt(c, 10));
  // The text faces have no star: the row's star icon stands in its place, over
  // no-break spaces that keep the room for it on the first line.
  ui::linkParagraph(u,
                    "\u00a0\u00a0\u00a0\u00a0\u00a0 marks your default account: the calendar opens on it, so "
                    "running-balance changes land there. Edit any balances and press Save balances to set the edited "
                    "ones for the end of today.",
                    true, 0, {});
  if (u.renderer) {
    const double side = ui::fontSize(u) * 1.1;
    // This must stay directly after the paragraph: another item laid out in between would replace
    // lastItemRect and the star would land on that one.
    const Rect& p = u.lastItemRect;
    const double line = platform::lineHeightPx(*u.regularFont, ui::fontSize(u));
    // Half the difference between line height and icon side centers the star on the first line: a
    // line of 20 and a side of 14 push it down by 3.
    platform::drawNamedIcon(*u.renderer, "star", Rect{p.x, p.y + u.pixelScale + (line - side) / 2, side, side},
                            u.theme.warning);
  }
  app::paragraph(c, m.errorText, u.theme.danger, 0, pt(c, 96 + 130 + 24));
  const double widths[] = {-1, pt(c, 96), pt(c, 130)};
  ui::beginColumns(u, control, widths);
  ui::textLabel(u, "");
  // Done only closes the window; edited balances are saved through the other button alone.
  if (app::layoutButton(c, "acc-done", "Done", "secondary")) m.windowState->open = false;
  const bool save = app::layoutButton(c, "acc-savebal", "Save balances", "primary", {}, 0, !m.balancesDirty);
  ui::endColumns(u);
  ui::endWindow(u);
  if (save) saveBalances(c);
}

}  // namespace

// Every dialog is called each frame, since the closed ones return before drawing. The order also
// matters for actions: a dialog opened by an earlier one's action can appear in the same frame if
// its call comes later in this list.
void drawDialogs(AppContext& c) {
  drawBalanceForm(c);
  drawAdjustForm(c);
  drawMoveForm(c);
  drawRecurAsk(c);
  drawMergeAsk(c);
  drawCategoryManager(c);
  drawAccountManager(c);
}

}  // namespace qm::screens
