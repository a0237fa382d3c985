// The transaction form's window and its scope question.
#include <algorithm>
#include <string>
#include <vector>

#include "app/datepicker.h"
#include "app/dropdown.h"
#include "app/forms.h"
#include "app/hooks.h"
#include "app/iconpicker.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/store.h"
#include "screens/dialogs.h"
#include "screens/txform.h"
#include "ui/buttons.h"
#include "ui/combo.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/textedit.h"

namespace qm::screens {

namespace {

using platform::Rect;

using app::parts::pt;

// One captioned choice of the repeat row, in its own column; width 0 fills it.
void repeatChoice(AppContext& c, const Rect& column, const char* caption, const char* id, std::int64_t& chosen,
                  const std::vector<std::string>& labels, double width) {
  ui::UiContext& u = *c.ui;
  app::beginArea(c, column);
  app::fieldCaption(c, caption);
  // The dropdown works on the form's own index through the reference, so nothing is copied back
  // afterwards.
  ui::comboBox(u, ui::widgetId(u, id), chosen, labels, ui::nextItemRect(u, ui::controlHeight(u), width), false, id);
  app::endArea(c);
}

// The entries of the form's dropdowns and where the form's current names stand in them. The three
// numbers are positions in the lists, not ids; -1 means the name is empty or not among the
// entries.
struct FormPickers {
  std::vector<app::DropdownItem> categories, accounts;
  std::int64_t category = -1, account = -1, toAccount = -1;
};

FormPickers buildFormPickers(AppContext& c) {
  const budget::BudgetData& d = *c.store->data;
  const app::TxForm& f = c.txForm;
  FormPickers p;
  for (const budget::Category& cat : budget::sortedCategories(d)) {
    // A hidden category is left out unless the form already uses it, so an older transaction still
    // finds its own category in the list.
    if (cat.hidden && cat.name != f.category) continue;
    app::DropdownItem item;
    item.label = cat.name;
    item.colour = app::colorFromHex(budget::categoryColorByName(d, cat.name), c.ui->theme.textSecondary);
    item.icon = budget::suggestIconName(cat.name);
    item.value = cat.id;
    // Taken before the entry is added, when the size of the list equals the position the entry
    // will get.
    if (cat.name == f.category) p.category = std::int64_t(p.categories.size());
    p.categories.push_back(std::move(item));
  }
  for (const budget::Account& a : budget::accountChoices(d)) {
    app::DropdownItem item;
    item.label = a.name;
    item.detail = a.account_type;
    // Turns a leading a to z into its capital, so "savings" shows as "Savings". Other first
    // characters, accented letters among them, stay as they are.
    if (!item.detail.empty() && item.detail[0] >= 'a' && item.detail[0] <= 'z') item.detail[0] -= 'a' - 'A';
    item.value = a.id;
    if (a.name == f.account) p.account = std::int64_t(p.accounts.size());
    // Asked apart from the line above, as both fields may name the same account until
    // validateTxForm refuses it.
    if (a.name == f.toAccount) p.toAccount = std::int64_t(p.accounts.size());
    p.accounts.push_back(std::move(item));
  }
  return p;
}

// An account dropdown writing a name into field; its link entry opens the manager.
void accountPicker(AppContext& c, const char* id, std::string& field, const FormPickers& p, std::int64_t selected,
                   const Rect& rect, bool withNone) {
  // Shows the name held in the field, not the entry's label, so an account missing from the list
  // is still visible.
  const app::DropdownResult r = app::dropdown(c, id, field.empty() ? "Select account" : field, p.accounts, selected,
                                              rect, withNone ? "No account" : "", "Manage accounts\u2026");
  if (r.link) openAccountManager(c);
  else if (r.chosen) field = r.index < 0 ? std::string() : p.accounts[std::size_t(r.index)].label;
}

bool enterIn(int result) { return result == ui::teEnter; }

// Draws the repeat dropdown, the fields of the chosen mode and a frame around them. The height
// depends on the mode, so the frame is drawn last, when the cursor shows where the content ended.
void repeatBox(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::TxForm& f = c.txForm;
  ui::addSpacing(u, pt(c, 12));
  const double top = ui::cursorY(u);
  // Asked for just to learn the left edge and width. The cursor then goes back to 12 points below
  // the top, so this item adds no height of its own.
  const Rect box = ui::nextItemRect(u, pt(c, 8));
  ui::setCursorY(u, top + pt(c, 12));
  ui::indent(u, pt(c, 12));

  static const std::vector<std::string> modes = {"Does not repeat", "Every N days / weeks / months\u2026",
                                                 "Day of the month", "Day of the week"};
  app::fieldCaption(c, "Repeat");
  // The order of the modes is the meaning of repeatMode in readRule and validateTxForm: 0 none, 1
  // interval, 2 day of the month, 3 weekday of the month.
  ui::comboBox(u, ui::widgetId(u, "tx-repeat"), f.repeatMode, modes,
               ui::nextItemRect(u, ui::controlHeight(u), ui::availableWidth(u) - pt(c, 12)), false, "tx-repeat");
  // The box's right edge is not indented: fields stop 12 pt short of it.
  const double narrow = pt(c, 12);
  if (f.repeatMode == 1) {
    static const std::vector<std::string> units = {"Day(s)", "Week(s)", "Month(s)", "Year(s)"};
    ui::addSpacing(u, pt(c, 8));
    const auto cols = app::layoutColumns(c, 2, 0, 12, true);
    Rect every = cols[0], period = cols[1];
    // On the phone the columns lie below each other, so both reach the box's right edge and both
    // are narrowed.
    if (c.phoneLayout) {
      every.w -= narrow;
      period.w -= narrow;
    } else {
      every.w = pt(c, 90);
      // 90 points of count field and a gap of 12 make 102. With the box's fields starting at 0 and
      // the second column ending at 500, the period runs from 102 to 488, which is 386 wide.
      period.x = every.x + pt(c, 102);
      period.w = cols[1].x + cols[1].w - pt(c, 12) - period.x;
    }
    app::beginArea(c, every);
    app::fieldCaption(c, "Every");
    // The count stays text while it is being typed; its range of 1 to 365 is checked on saving.
    ui::textEdit(u, ui::widgetId(u, "tx-nth"), f.everyCount, ui::nextItemRect(u, ui::controlHeight(u)), "1", false,
                 true);
    app::endArea(c);
    app::beginArea(c, period);
    app::fieldCaption(c, "Period");
    ui::comboBox(u, ui::widgetId(u, "tx-period"), f.everyUnit, units, ui::nextItemRect(u, ui::controlHeight(u)), false,
                 "tx-period");
    app::endArea(c);
  } else if (f.repeatMode == 2) {
    // Static, so the labels are built once and not for each drawn frame.
    static const std::vector<std::string> days = dayOfMonthLabels(), months = monthChoiceLabels();
    ui::addSpacing(u, pt(c, 8));
    const auto cols = app::layoutColumns(c, 2, 0, 12, true);
    // On a wide window this column ends inside the box and may fill its width (0). On the phone it
    // reaches the right edge and has to stop short, as the last column does in both layouts.
    repeatChoice(c, cols[0], "On day", "tx-dom-day", f.monthDayIndex, days, c.phoneLayout ? cols[0].w - narrow : 0);
    repeatChoice(c, cols[1], "Of", "tx-dom-month", f.monthDayMonth, months, cols[1].w - narrow);
  } else if (f.repeatMode == 3) {
    static const std::vector<std::string> weeks = {"First", "Second", "Third", "Fourth", "Last"};
    static const std::vector<std::string> weekdays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
    static const std::vector<std::string> months = monthChoiceLabels();
    ui::addSpacing(u, pt(c, 8));
    const auto cols = app::layoutColumns(c, 3, 0, 12, true);
    // The same widths as for the day of the month, here with three columns: the first two are
    // narrowed on the phone, the last in both layouts.
    repeatChoice(c, cols[0], "Week", "tx-spec-week", f.nthIndex, weeks, c.phoneLayout ? cols[0].w - narrow : 0);
    repeatChoice(c, cols[1], "Day", "tx-spec-day", f.weekdayIndex, weekdays, c.phoneLayout ? cols[1].w - narrow : 0);
    repeatChoice(c, cols[2], "Month", "tx-spec-month", f.nthMonth, months, cols[2].w - narrow);
  }
  if (f.repeatMode != 0) {
    ui::addSpacing(u, pt(c, 10));
    const auto cols = app::layoutColumns(c, 2, 2 * ui::controlHeight(u) + pt(c, 30), 12, true);
    app::beginArea(c, cols[0]);
    // Paying early has a meaning only together with business days. Unticking that box clears this
    // one too, as it is disabled from then on and could not be unticked by hand.
    if (app::checkField(c, "Business days only", f.businessDaysOnly) && !f.businessDaysOnly) f.payEarly = false;
    ui::addSpacing(u, pt(c, 4));
    app::checkField(c, "Pay early (Friday before)", f.payEarly, !f.businessDaysOnly);
    app::endArea(c);
    Rect right = cols[1];
    right.w -= narrow;
    app::beginArea(c, right);
    app::fieldCaption(c, "End date (optional)");
    // submitTxForm asks for a refused date under this same id, "tx-end", so the two have to change
    // together.
    app::datePopup(c, "tx-end", f.endDate, f.hasEndDate, ui::nextItemRect(u, ui::controlHeight(u)), "No end date");
    app::endArea(c);
  }
  // The 12 pt below the last field, as above the first: without its own
  // spacing, which pushed the form past its height with a repeat mode chosen.
  ui::setCursorY(u, ui::cursorY(u) - ui::spacing(u));
  ui::unindent(u, pt(c, 12));
  ui::addSpacing(u, pt(c, 12));
  const double bottom = ui::cursorY(u);
  platform::strokeRoundRect(*c.renderer, Rect{box.x, top, box.w, bottom - top}, pt(c, 12), 1, u.theme.border);
}

// Deletes nothing itself: it notes which occurrence is meant and opens the question that fits. The
// form closes at once, so cancelling that question does not bring it back.
void deleteFromForm(AppContext& c) {
  app::TxForm& f = c.txForm;
  const app::Selection target{f.transactionId, f.adjustmentId, f.occurrenceDate, true};
  // Kept with the calendar, outside the form, which is closed by the time the question is
  // answered.
  c.calendar.menuOccurrence = target;
  const std::int64_t index = budget::findTransaction(*c.store, f.transactionId);
  // Decided by the stored transaction, not by the repeat mode chosen in the form, which may hold
  // an unsaved change.
  if (index >= 0 && c.store->data->transactions[std::size_t(index)].is_recurring) {
    openRecurAsk(c, target);
  } else {
    app::askConfirm(c, "Delete Transaction", "Are you sure you want to delete this transaction?", "delete-tx",
                    "Yes, Delete", "Cancel", true);
  }
  f.windowState->open = false;
}

// Draws the fields from top to bottom, then the error line and the buttons. The widgets write
// straight into c.txForm, so the form holds unsaved input at any moment and the store changes only
// through submitTxForm or the delete question.
void formContent(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::TxForm& f = c.txForm;
  const double control = ui::controlHeight(u);

  // Kind.
  {
    static const std::vector<std::string> kinds = {"Expense", "Income", "Transfer"};
    const Rect row = ui::nextItemRect(u, pt(c, 42));
    // At most 380 points wide and centred on a wide window: in a row of 540 the control starts 80
    // points in. The phone uses the full row.
    const double w = c.phoneLayout ? row.w : std::min(pt(c, 380), row.w);
    const Rect seg{row.x + (row.w - w) / 2, row.y + (row.h - control) / 2, w, control};
    // The error may concern a field the new kind does not have, such as the transfer's target
    // account.
    if (app::segmentedControl(c, "tx-kind", f.kind, kinds, seg)) f.errorText.clear();
  }
  ui::addSpacing(u, pt(c, 10));
  app::fieldCaption(c, "Description");
  // Enter in the description or the amount does the same as the save button.
  if (enterIn(ui::textEdit(u, ui::widgetId(u, "tx-desc"), f.description, ui::nextItemRect(u, control),
                           "e.g. Whole Foods Market")))
    submitTxForm(c);

  ui::addSpacing(u, pt(c, 8));
  {
    const auto cols = app::layoutColumns(c, 2, 0, 12, true);
    app::beginArea(c, cols[0]);
    app::fieldCaption(c, "Amount");
    if (enterIn(app::moneyField(c, "tx-amount", f.amountText, ui::nextItemRect(u, control), "0.00"))) submitTxForm(c);
    app::endArea(c);
    app::beginArea(c, cols[1]);
    app::fieldCaption(c, "Date");
    // The id "tx-date" is also the one submitTxForm asks about, to hold back saving while a
    // refused date is shown.
    app::dateField(c, "tx-date", f.startDate, ui::nextItemRect(u, control));
    app::endArea(c);
  }

  ui::addSpacing(u, pt(c, 8));
  // Built once per drawing and shared by the dropdowns below. A name picked there changes the form
  // but not these positions, which follow at the next drawing.
  const FormPickers p = buildFormPickers(c);
  // A transfer shows two accounts and no category, matching validateTxForm, which drops the
  // category. Neither account offers "No account" here.
  if (f.kind == 2) {
    auto cols = app::layoutColumns(c, 2, 0, 12, true);
    app::beginArea(c, cols[0]);
    app::fieldCaption(c, "From account");
    accountPicker(c, "tx-acc", f.account, p, p.account, ui::nextItemRect(u, control), false);
    app::endArea(c);
    app::beginArea(c, cols[1]);
    app::fieldCaption(c, "To account");
    accountPicker(c, "tx-to", f.toAccount, p, p.toAccount, ui::nextItemRect(u, control), false);
    app::endArea(c);
    ui::addSpacing(u, pt(c, 8));
    // The second column stays empty: on the phone it would be an empty row.
    cols = app::layoutColumns(c, c.phoneLayout ? 1 : 2, 0, 12, true);
    app::beginArea(c, cols[0]);
    app::fieldCaption(c, "Icon");
    app::iconPicker(c, "tx-icon", f.iconId, "", ui::nextItemRect(u, control));
    app::endArea(c);
  } else {
    const auto cols = app::layoutColumns(c, 3, 0, 12, true);
    app::beginArea(c, cols[0]);
    app::fieldCaption(c, "Category");
    // Without a matching category the position is -1 and must not be used as an index, so the dot
    // is transparent.
    const platform::Color dot = p.category >= 0 ? p.categories[std::size_t(p.category)].colour : platform::transparent;
    const app::DropdownResult r =
        app::dropdown(c, "tx-cat", f.category.empty() ? "Select category" : f.category, p.categories, p.category,
                      ui::nextItemRect(u, control), "No category", "Manage categories\u2026", dot);
    if (r.link) openCategoryManager(c);
    else if (r.chosen) f.category = r.index < 0 ? std::string() : p.categories[std::size_t(r.index)].label;
    app::endArea(c);

    app::beginArea(c, cols[1]);
    app::fieldCaption(c, "Account");
    const Rect field = ui::nextItemRect(u, control);
    // Leaves 38 points free at the right: 32 for the button that opens the account manager and a
    // gap of 6.
    accountPicker(c, "tx-acc", f.account, p, p.account, Rect{field.x, field.y, field.w - pt(c, 38), field.h}, true);
    if (app::iconButton(c, "tx-acc-manage", "add", Rect{field.x + field.w - pt(c, 32), field.y, pt(c, 32), field.h},
                        "Manage accounts"))
      openAccountManager(c);
    app::endArea(c);

    app::beginArea(c, cols[2]);
    app::fieldCaption(c, "Icon");
    app::iconPicker(c, "tx-icon", f.iconId, f.category, ui::nextItemRect(u, control));
    app::endArea(c);
  }

  repeatBox(c);

  // Error line and buttons, in the footer.
  const double deleteWidth = app::measureTextWeighted(c, "Delete", pt(c, 13), 600) + pt(c, 28);
  // The text keeps clear of the buttons: of Delete on the left when editing, and of 204 points on
  // the right, two buttons of 96 and 12 between them.
  app::paragraph(c, f.errorText, u.theme.danger, f.editing ? deleteWidth : 0, 2 * pt(c, 96) + pt(c, 12));
  std::vector<double> widths;
  if (f.editing) widths.push_back(deleteWidth);
  // The widgets below take the columns in this order. The -1 column is the stretch between Delete
  // and the right-hand buttons, taken up by the empty label.
  widths.insert(widths.end(), {-1, pt(c, 96), pt(c, 96)});
  ui::beginColumns(u, control, widths);
  // The click is only noted here and acted on after endColumns, so the row is complete before
  // another dialog opens and the form closes.
  bool removed = false;
  if (f.editing && app::layoutButton(c, "tx-delete", "Delete", "ghost-danger")) removed = true;
  ui::textLabel(u, "");
  // Closes without clearing anything; the next opener resets the form.
  if (app::layoutButton(c, "tx-cancel", "Cancel", "secondary")) f.windowState->open = false;
  if (app::layoutButton(c, "tx-save", f.editing ? "Save" : "Add", "primary")) submitTxForm(c);
  ui::endColumns(u);
  if (removed) deleteFromForm(c);
}

// The flag scopeQuestionOpen decides whether the question shows. It is copied into the window's
// state before drawing, and a window closed by its own means clears the flag at the end, so the
// two agree.
void drawScopeQuestion(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::TxForm& f = c.txForm;
  const auto state = ui::windowState(u, ui::widgetId(u, "tx-scope-win"));
  state->open = f.scopeQuestionOpen;
  // As tall as its question and buttons need, up to where it would scroll.
  const app::DialogSize size = app::dialogSize(c, 420, 340);
  if (ui::floatingWindow(u, "tx-scope", "Edit Recurring Transaction", state, size.w,
                         ui::fitWindowHeight(u, *state, size.h), true, true, false, true)) {
    ui::linkParagraph(u, "Apply your changes to which occurrences?", false, 0, {});
    ui::addSpacing(u, pt(c, 10));
    // A successful save closes both the form and this question. The edit starts at the occurrence
    // the form was opened on and leaves the earlier ones alone.
    if (app::layoutButton(c, "tx-scope-future", "This and Following Occurrences", "primary")) saveTxForm(c, true);
    ui::addSpacing(u, pt(c, 6));
    // Changes the whole series, with the form's start date as its start.
    if (app::layoutButton(c, "tx-scope-all", "All Occurrences", "primary")) saveTxForm(c, false);
    ui::addSpacing(u, pt(c, 6));
    if (app::layoutButton(c, "tx-scope-cancel", "Cancel", "secondary")) f.scopeQuestionOpen = false;
    ui::endWindow(u);
  }
  if (!state->open) f.scopeQuestionOpen = false;
}

}  // namespace

// Called for each drawing. A closed form also drops its question, so that reopening the form does
// not show the old one.
void drawTxForm(AppContext& c) {
  app::TxForm& f = c.txForm;
  if (!f.windowState || !f.windowState->open) {
    f.scopeQuestionOpen = false;
    return;
  }
  ui::UiContext& u = *c.ui;
  const app::DialogSize size = app::dialogSize(c, 580, 640);
  const double height = ui::fitWindowHeight(u, *f.windowState, size.h);
  if (ui::floatingWindow(u, "txform", f.editing ? "Edit Transaction" : "Add Transaction", f.windowState, size.w,
                         height, true, true, false, true)) {
    formContent(c);
    ui::endWindow(u);
  }
  // Drawn after the form's window has ended, as a window of its own. The flag may have been set by
  // a save click a moment ago, and a form that closed while drawing gets no question.
  if (f.scopeQuestionOpen && f.windowState->open) drawScopeQuestion(c);
  // Saving, cancelling or closing the form above may have shut it since the first check.
  if (!f.windowState->open) f.scopeQuestionOpen = false;
}

}  // namespace qm::screens
