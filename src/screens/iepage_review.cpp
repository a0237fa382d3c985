// The review card of the import page: the chips that filter the rows, the
// bulk selection, the list (a table, or one block per row on the phone), the
// row editor and the footer with the confirmation. Every change goes straight
// into the review's rows.
//
// Only the rows that meet the scroll area's visible part are drawn; the others
// only move the layout on by their height, so the picture and the scroll
// height are those of a full drawing while a statement of thousands of rows
// costs a frame no more than a screenful. The row whose dropdown is open is
// always drawn, since its popup is drawn by its field.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dropdown.h"
#include "app/forms.h"
#include "app/iconpicker.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "exchange/ofx.h"
#include "screens/iepage.h"
#include "screens/iepage_parts.h"
#include "ui/buttons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/scroll.h"
#include "ui/tooltip.h"

namespace qm::screens {

using namespace exchange;

using iepage::advance;
using iepage::pt;
using iepage::take;

namespace {

// A quarter of the largest double, so that the doubled width and sums such as y + h on the plane
// below stay finite.
constexpr double kEverywhere = std::numeric_limits<double>::max() / 4;
// Stands for "no scroll area": every row meets it, so a card drawn without a call to
// setVisibleArea draws its whole list.
const Rect kWholePlane{-kEverywhere, -kEverywhere, 2 * kEverywhere, 2 * kEverywhere};

// Gates the two maps only; the visible area and the row count are kept up in every frame,
// recording or not.
bool recordingReview = false;
std::unordered_map<std::string, Rect> recorded;
std::unordered_map<std::string, std::string> recordedTexts;
Rect visibleArea = kWholePlane;
// Counts drawn rows since beginRecording, including a row drawn outside the visible part because
// its list is open.
std::int64_t rowsDrawn = 0;
// The row whose category or account list was open at the end of the last frame.
std::int64_t popupRow = -1;

// Built once per frame by drawReviewCard and shared by all rows, so that the store's lists are not
// sorted again for each row.
struct RowPickers {
  std::vector<app::DropdownItem> categories, accounts;
};

// Items carry the id as their value, but the rows hold names: rowPickers matches and stores
// labels, not ids.
RowPickers buildRowPickers(app::AppContext& c) {
  const budget::BudgetData& d = *c.store->data;
  RowPickers p;
  for (const budget::Category& cat : budget::sortedCategories(d)) {
    // A row may still name a hidden category. It then finds no item in the list, yet its button
    // goes on showing the name.
    if (cat.hidden) continue;
    app::DropdownItem item;
    item.label = cat.name;
    item.colour = app::colorFromHex(budget::categoryColorByName(d, cat.name), c.ui->theme.textSecondary);
    item.icon = budget::suggestIconName(cat.name);
    item.iconId = cat.icon_id;
    item.value = cat.id;
    p.categories.push_back(std::move(item));
  }
  for (const budget::Account& a : budget::accountChoices(d)) {
    app::DropdownItem item;
    item.label = a.name;
    item.value = a.id;
    p.accounts.push_back(std::move(item));
  }
  return p;
}

// The first item with this label wins when two share a name; -1 when none matches, as for an empty
// name or a hidden category.
std::int64_t indexOf(const std::vector<app::DropdownItem>& items, const std::string& label) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].label == label) return std::int64_t(i);
  return -1;
}

std::string indexed(const char* prefix, std::int64_t i) { return prefix + std::to_string(i); }

struct StatusLook {
  const char* label;
  Color colour;
};

// A row whose amount did not read cannot be imported.
bool importable(const ImportRow& row) { return row.import_error.empty(); }

// An import error outranks the status, and any status other than the two duplicate ones reads as
// "New".
StatusLook statusLook(const platform::Theme& t, const ImportRow& row) {
  if (!importable(row)) return {"Not importable", t.danger};
  if (row.status == "duplicate") return {"Duplicate", t.danger};
  if (row.status == "possible_duplicate") return {"Possible duplicate", t.warning};
  return {"New", t.success};
}

// Such a row shows no amount, never a 0.00 the statement did not say, and
// says why where its pickers would be.
void drawAmount(app::AppContext& c, const ImportRow& row, const Rect& box, double size) {
  const platform::Theme& t = c.ui->theme;
  if (!importable(row)) {
    app::drawTextWeighted(c, "\u2014", box, size, t.textMuted, 1, 400);
    return;
  }
  app::drawTextFace(c, budget::formatMoney(row.amount), box, size, row.amount < 0 ? t.danger : t.success, 1, true);
}

void drawWhyNot(app::AppContext& c, const ImportRow& row, const Rect& box) {
  const double size = pt(c, 12);
  app::drawTextWeighted(c, app::elideText(c, row.import_error, box.w, size, 500), box, size, c.ui->theme.danger, 0,
                        500);
}

// Must measure with the size and weight chipButton draws with (11.5 pt, 600): filterChip breaks
// its lines by this width before the chip is drawn. The label is centred, so the 20 pt become 10
// on either side.
double chipWidth(app::AppContext& c, std::string_view label) {
  return app::measureTextWeighted(c, label, pt(c, 11.5), 600) + pt(c, 20);
}

// A tick box of the toolkit centred on the vertical middle cy, from x, w wide.
bool tickAt(app::AppContext& c, std::string_view label, bool& value, double x, double cy, double w,
            bool disabled = false) {
  ui::UiContext& u = *c.ui;
  const double h = ui::rowHeight(u);
  // The toolkit's tick box takes its place from the current layout, so a layout one row high is
  // pushed just for it; with cy = 100 and a row height of 20 it spans 90 to 110.
  ui::pushLayout(u, Rect{x, cy - h / 2, w, h});
  const bool toggled = ui::tickBox(u, label, value, disabled);
  ui::popLayoutOnly(u);
  return toggled;
}

// The category and account pickers of row i; true when either list is open.
bool rowPickers(app::AppContext& c, ImportRow& row, std::int64_t i, const RowPickers& p, const Rect& cat,
                const Rect& acc) {
  ui::UiContext& u = *c.ui;
  // i is the index into review.rows, not the position in the filtered list, so a widget keeps its
  // identity when the filter changes.
  const std::string catId = indexed("ie-cat-", i), accId = indexed("ie-acc-", i);
  iepage::noteRect(catId, cat);
  iepage::noteRect(accId, acc);
  // The button shows the row's own text even when no item matches it; "Category" appears only when
  // the row has none.
  app::DropdownResult r = app::dropdown(c, catId, row.category.empty() ? "Category" : row.category, p.categories,
                                        indexOf(p.categories, row.category), cat, "No category");
  // An index below 0 is the "No category" entry and clears the name. A result flagged as a link
  // changes nothing in the row.
  if (r.chosen && !r.link) row.category = r.index < 0 ? std::string() : p.categories[std::size_t(r.index)].label;
  r = app::dropdown(c, accId, row.account.empty() ? "Account" : row.account, p.accounts,
                    indexOf(p.accounts, row.account), acc, "No account");
  if (r.chosen && !r.link) row.account = r.index < 0 ? std::string() : p.accounts[std::size_t(r.index)].label;
  // The "picker" prefix has to match the identity the dropdown gives its popup. rowList keeps the
  // answer in popupRow, so that the row is still drawn next frame if it has scrolled out of view.
  return ui::isPopupOpen(u, ui::widgetId(u, "picker" + catId)) || ui::isPopupOpen(u, ui::widgetId(u, "picker" + accId));
}

// The recurring tick box of a series row; a row ticked again gets its
// detected rule back.
void recurringTick(app::AppContext& c, ImportRow& row, std::string_view label, double x, double cy, double w) {
  tickAt(c, label, row.recurring, x, cy, w);
  // Tests the state, not the click: any ticked row drawn with an empty rule takes period_key,
  // while a rule already there is kept.
  if (row.recurring && row.rule.empty()) row.rule = row.period_key;
}

// ---- the table (wide layout) -----------------------------------------------------------

struct ReviewColumns {
  // Left edge and width in pixels of, in order: tick box, date, description, amount, status,
  // recurring, category, account and edit button.
  double x[9] = {}, w[9] = {};
};

// The pixels the statement's widest amount at `size` needs beyond `usual`
// points (0 for ordinary amounts), with `room` points beside it; the
// description gives them up.
double amountExtra(app::AppContext& c, double usual, double size, double room) {
  // Measured over the amounts of the whole statement, not the rows on screen, so the columns do
  // not shift while scrolling or filtering. With usual 100 and room 10, an amount 85 pt wide adds
  // nothing and one of 120 pt adds 30.
  const double widest = app::measureMoneyRange(c, c.importReview.amounts, size, true);
  return std::max(0.0, widest + pt(c, room) - pt(c, usual));
}

// The 0 in the list marks the description, whose width is worked out from what the others leave.
ReviewColumns tableColumns(app::AppContext& c, const Rect& panel, double extra) {
  const double points[9] = {30, 96, 0, 100, 140, 150, 150, 150, 40};
  ReviewColumns k;
  double x = panel.x + pt(c, 10);
  for (int i = 0; i < 9; ++i) {
    k.x[i] = x;
    // The fixed columns add up to 856 pt, and 10 pt of margin on each side makes 876. At one pixel
    // per point a panel of 1100 leaves the description 224; an extra of 30 cuts that to 194 and
    // widens the amount to 130. The floor of 120 pt is where rowList's limit of 996 comes from, so
    // the two must change together.
    k.w[i] = i == 2 ? std::max(panel.w - pt(c, 876) - extra, pt(c, 120)) : pt(c, points[i]) + (i == 3 ? extra : 0);
    x += k.w[i];
  }
  return k;
}

void tableHeader(app::AppContext& c, const ReviewColumns& k, const Rect& panel) {
  const double h = pt(c, 28);
  const char* heads[9] = {"", "Date", "Description", "Amount", "Status", "Recurring", "Category", "Account", ""};
  for (int i = 0; i < 9; ++i) {
    if (heads[i][0] == 0) continue;
    // The amounts end 10 pt short of their column's edge, and the right-aligned heading has to end
    // at the same place.
    const double w = i == 3 ? k.w[i] - pt(c, 10) : k.w[i];
    app::sectionLabel(c, heads[i], Rect{k.x[i], panel.y, w, h}, i == 3 ? 1 : 0);
  }
  app::drawDivider(c, panel.x + 1, panel.x + panel.w - 1, panel.y + h - 1, c.ui->theme.border);
}

// Returns whether one of the row's lists is open.
bool tableRow(app::AppContext& c, ImportReview& review, std::int64_t i, const ReviewColumns& k, const Rect& panel,
              double y, const RowPickers& p) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  ImportRow& row = review.rows[std::size_t(i)];
  const double h = pt(c, 44), cy = y + h / 2;
  // Painted first, so that the row's texts and widgets lie on top of the tint.
  if (row.status == "duplicate" || row.status == "possible_duplicate") {
    const Color tint = platform::withAlpha(row.status == "duplicate" ? t.danger : t.warning, 0.06);
    platform::fillRect(*c.renderer, Rect{panel.x + pt(c, 2), y, panel.w - pt(c, 4), h}, tint);
  }
  app::drawDivider(c, panel.x + pt(c, 6), panel.x + panel.w - pt(c, 6), y + h - 1, t.border);

  // The selection boxes all have an empty label and series labels repeat from row to row, so the
  // row's index on the id stack is what tells them apart.
  ui::pushId(u, indexed("ie-row-", i));
  iepage::noteRect(indexed("ie-sel-", i), Rect{k.x[0], cy - ui::rowHeight(u) / 2, k.w[0], ui::rowHeight(u)});
  // Writes straight into row.selected; an unimportable row's box is disabled, so it cannot be
  // ticked here.
  tickAt(c, "", row.selected, k.x[0], cy, k.w[0], !importable(row));
  app::drawTextWeighted(c, budget::shortDateText(row.date), Rect{k.x[1], y, k.w[1], h}, pt(c, 12), t.textSecondary,
                        0, 400);
  const double descSize = pt(c, 12.5);
  app::drawTextWeighted(c, app::elideText(c, row.description, k.w[2] - pt(c, 10), descSize, 500),
                        Rect{k.x[2], y, k.w[2] - pt(c, 10), h}, descSize, t.text, 0, 500);
  drawAmount(c, row, Rect{k.x[3], y, k.w[3] - pt(c, 10), h}, pt(c, 12));
  const StatusLook look = statusLook(t, row);
  // Serves as a plain status label: the click result is dropped, and the width is 0 because
  // chipButton works out its own.
  chipButton(c, look.label, indexed("ie-st-", i), Rect{k.x[4], cy - pt(c, 11), 0, pt(c, 22)}, look.colour, false,
             false);
  // One tooltip for the status cell over the full row height; the reason a row cannot be imported
  // comes before the transaction it matches.
  if (!importable(row))
    ui::setTooltip(u, row.import_error, Rect{k.x[4], y, k.w[4], h});
  else if (!row.match_description.empty())
    ui::setTooltip(u, "Matches: " + row.match_description, Rect{k.x[4], y, k.w[4], h});
  if (row.in_series) {
    iepage::noteRect(indexed("ie-rec-", i), Rect{k.x[5], cy - ui::rowHeight(u) / 2, k.w[5], ui::rowHeight(u)});
    // 30 pt of the column are held back from the label for the box in front of it.
    recurringTick(c, row, ui::ellipsize(row.period_label, u, k.w[5] - pt(c, 30)), k.x[5], cy, k.w[5]);
  } else {
    app::drawTextWeighted(c, "\u2014", Rect{k.x[5] + pt(c, 4), y, k.w[5], h}, pt(c, 12), t.textMuted, 0, 400);
  }
  // Closed before the early return below, so that push and pop balance on both paths. The pickers
  // and the edit button need no scope, since their identities hold the index.
  ui::popId(u);

  // The reason runs across the category, account and edit columns, 150 + 150 + 40 - 8 = 332 pt.
  // Without pickers no list can be open, hence false.
  if (!importable(row)) {
    drawWhyNot(c, row, Rect{k.x[6], y, k.w[6] + k.w[7] + k.w[8] - pt(c, 8), h});
    return false;
  }
  const double ch = ui::controlHeight(u);
  const bool open = rowPickers(c, row, i, p, Rect{k.x[6], cy - ch / 2, k.w[6] - pt(c, 8), ch},
                               Rect{k.x[7], cy - ch / 2, k.w[7] - pt(c, 8), ch});
  const std::string editId = indexed("ie-edit-", i);
  const Rect edit{k.x[8], cy - pt(c, 15), pt(c, 30), pt(c, 30)};
  iepage::noteRect(editId, edit);
  // The same button opens and closes the editor: a second click on this row gives -1, a click on
  // another row moves the editor there.
  if (app::iconButton(c, editId, "edit", edit, "Icon and recurring details"))
    review.editing_row = review.editing_row == i ? -1 : i;
  return open;
}

// ---- one block per row (phone layout) ------------------------------------------------------

bool phoneRow(app::AppContext& c, ImportReview& review, std::int64_t i, const Rect& block, const RowPickers& p,
              double extra) {
  // All offsets below belong to the block height of 112 pt set in rowList: description and amount
  // from 6, date and status from about 28, the pickers from 56, the recurring line from 90 to 110.
  // A taller part here needs a taller block there.
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  ImportRow& row = review.rows[std::size_t(i)];
  const double x = block.x, y = block.y;
  app::drawDivider(c, x + pt(c, 6), x + block.w - pt(c, 6), y + block.h - 1, t.border);

  ui::pushId(u, indexed("ie-row-", i));
  const double rh = ui::rowHeight(u);
  iepage::noteRect(indexed("ie-sel-", i), Rect{x + pt(c, 6), y + pt(c, 6), pt(c, 30), rh});
  tickAt(c, "", row.selected, x + pt(c, 6), y + pt(c, 6) + rh / 2, pt(c, 30), !importable(row));
  // The 150 pt are 40 before the text, 108 for the amount with its right margin, and a gap of 2.
  // In a block of 360 pt the description runs from 40 to 250 and the amount from 252 to 352. A
  // huge amount in a narrow block could make this negative, so it stops at 0.
  const double descW = std::max(0.0, block.w - pt(c, 150) - extra);
  app::drawTextWeighted(c, app::elideText(c, row.description, descW, pt(c, 13), 600),
                        Rect{x + pt(c, 40), y + pt(c, 6), descW, pt(c, 20)}, pt(c, 13), t.text, 0, 600);
  drawAmount(c, row, Rect{x + block.w - pt(c, 108) - extra, y + pt(c, 6), pt(c, 100) + extra, pt(c, 20)},
             pt(c, 12.5));
  app::drawTextWeighted(c, budget::shortDateText(row.date), Rect{x + pt(c, 40), y + pt(c, 28), pt(c, 90), pt(c, 22)},
                        pt(c, 12), t.textSecondary, 0, 400);
  const StatusLook look = statusLook(t, row);
  chipButton(c, look.label, indexed("ie-st-", i), Rect{x + pt(c, 130), y + pt(c, 27), 0, pt(c, 22)}, look.colour,
             false, false);
  if (row.in_series) {
    const std::string label = "Recurring: " + row.period_label;
    iepage::noteRect(indexed("ie-rec-", i), Rect{x + pt(c, 8), y + pt(c, 90), block.w - pt(c, 16), pt(c, 20)});
    // tickAt wants the middle of the line, so 100 here is the centre of the rectangle noted from
    // 90 to 110.
    recurringTick(c, row, label, x + pt(c, 8), y + pt(c, 100), block.w - pt(c, 16));
  }
  // Must come before the return for unimportable rows, or their id would stay on the stack.
  ui::popId(u);
  if (!importable(row)) {
    drawWhyNot(c, row, Rect{x + pt(c, 8), y + pt(c, 56), block.w - pt(c, 16), ui::controlHeight(u)});
    return false;
  }
  // Blocks on a small window that is not the phone keep the row editor's button.
  if (!c.phoneLayout) {
    const std::string editId = indexed("ie-edit-", i);
    const Rect edit{x + block.w - pt(c, 38), y + pt(c, 24), pt(c, 30), pt(c, 30)};
    iepage::noteRect(editId, edit);
    if (app::iconButton(c, editId, "edit", edit, "Icon and recurring details"))
      review.editing_row = review.editing_row == i ? -1 : i;
  }

  // Margins of 8 pt on both sides and a gap of 4 take 20 pt: a block of 360 gives two pickers of
  // 170, at 8 to 178 and 182 to 352.
  const double w = (block.w - pt(c, 20)) / 2, ch = ui::controlHeight(u);
  return rowPickers(c, row, i, p, Rect{x + pt(c, 8), y + pt(c, 56), w, ch},
                    Rect{x + pt(c, 12) + w, y + pt(c, 56), w, ch});
}

// ---- the parts of the card -----------------------------------------------------------------

void filterChip(app::AppContext& c, std::string_view label, std::string_view id, const char* value, Color colour,
                double& x, double& y, double left, double right) {
  // x and y are the running position shared by the chips of the row; each call leaves them where
  // the next chip may start.
  ImportReview& review = c.importReview;
  const double w = chipWidth(c, label);
  // A row too narrow for every chip (the phone) goes on below.
  if (x > left && x + w > right) {
    // The test for x > left keeps a chip wider than the whole row from leaving an empty line above
    // it. The step of 32 pt is the chip's 26 and a gap of 6.
    x = left;
    y += pt(c, 32);
  }
  const bool active = review.filter == value;
  // While a filter is on, the other chips fade, except the "Total" chip, whose value is empty and
  // which is the way back to all rows.
  const bool dimmed = !review.filter.empty() && !active && value[0] != 0;
  // A click on the active chip lifts the filter, any other click replaces it; only one filter is
  // on at a time.
  if (chipButton(c, label, id, Rect{x, y, 0, pt(c, 26)}, colour, active, dimmed))
    review.filter = active ? std::string() : std::string(value);
  x += w + pt(c, 8);
}

void chipRow(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const app::ImportCounts& n = c.importReview.counts;
  const Rect frame = ui::layoutRect(u);
  const double left = frame.x, right = frame.x + frame.w, top = ui::cursorY(u);
  double x = left, y = top;
  // "Total" and "New" are shown even at 0; the chips after them appear only when they have
  // something to count.
  filterChip(c, std::to_string(n.total) + " Total", "ie-b-all", "", t.textSecondary, x, y, left, right);
  filterChip(c, std::to_string(n.new_count) + " New", "ie-b-new", "new", t.success, x, y, left, right);
  if (n.possible_count > 0)
    filterChip(c, std::to_string(n.possible_count) + " Possible duplicate", "ie-b-pos", "possible_duplicate",
               t.warning, x, y, left, right);
  if (n.duplicate_count > 0)
    filterChip(c, std::to_string(n.duplicate_count) + " Duplicate", "ie-b-dup", "duplicate", t.danger, x, y, left,
               right);
  if (n.group_count > 0)
    filterChip(c, std::to_string(n.group_count) + " Recurring group" + (n.group_count == 1 ? "" : "s"), "ie-b-rec",
               "recurring", t.accent, x, y, left, right);
  // The chips were placed by hand, so the layout is moved on by what they took: 26 pt for one
  // line, 58 for two.
  advance(u, y - top + pt(c, 26));
}

void toolRow(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  ImportReview& review = c.importReview;
  const Rect frame = ui::layoutRect(u);
  const double top = ui::cursorY(u), h = pt(c, 30);
  double x = frame.x, y = top;
  struct Tool {
    const char* text;
    const char* id;
  };
  const Tool tools[4] = {{"Select All", "ie-selall"},
                         {"Deselect All", "ie-deselall"},
                         {"Deselect Duplicates", "ie-deseldup"},
                         {"New File", "ie-newfile"}};
  // The click is only remembered in the loop, so all four buttons are drawn and the layout has
  // moved on before any row changes.
  int clicked = -1;
  for (int i = 0; i < 4; ++i) {
    const double w = app::measureTextWeighted(c, tools[i].text, pt(c, 12), 600) + pt(c, 24);
    if (x > frame.x && x + w > frame.x + frame.w) {
      x = frame.x;
      y += h + pt(c, 8);
    }
    const Rect r{x, y, w, h};
    iepage::noteRect(tools[i].id, r);
    if (app::appButton(c, tools[i].id, tools[i].text, r, "secondary", {}, false, pt(c, 12))) clicked = i;
    x += w + pt(c, 8);
  }
  advance(u, y - top + h);
  // The buttons act on every row, also those the filter hides.
  switch (clicked) {
    case 0:
      // Assigns rather than adds: duplicates are ticked too, and a row that cannot be imported
      // always ends up unticked.
      for (ImportRow& row : review.rows) row.selected = importable(row);
      break;
    case 1:
      for (ImportRow& row : review.rows) row.selected = false;
      break;
    case 2:
      // Only clears ticks. Rows with status "new" keep whatever the user chose, so this does not
      // select them.
      for (ImportRow& row : review.rows)
        if (row.status != "new") row.selected = false;
      break;
    case 3:
      // Leaves stage 1 with no rows; drawReviewCard checks the stage right after this call and
      // draws nothing further of the card.
      review.stage = 0;
      review.rows.clear();
      break;
    default: break;
  }
}

void rowList(app::AppContext& c, const RowPickers& p) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  ImportReview& review = c.importReview;
  // The table's nine columns need 996 pt and what a huge amount adds; a
  // narrower list (a small window that is not yet the phone layout) shows the
  // phone's blocks instead of cutting off its right-hand columns.
  const double tableExtra = amountExtra(c, 100, pt(c, 12), 10);
  // 996 pt is the narrowest panel in which tableColumns can give the description its 120 pt
  // without running past the right edge.
  const bool phone = c.phoneLayout || ui::layoutRect(u).w < pt(c, 996) + tableExtra;
  // Counted, not collected: a list of the shown rows would be fresh memory
  // every frame for thousands of rows.
  std::size_t shownCount = review.filter.empty() ? review.rows.size() : 0;
  if (!review.filter.empty())
    for (const ImportRow& row : review.rows) shownCount += importRowVisible(review, row) ? 1 : 0;

  // Every row of a layout has the same height; this lets the rows on screen be found by division
  // instead of by measuring them.
  const double rowH = pt(c, phone ? 112 : 44);
  // Takes the height of all shown rows, drawn or not, so the scroll height does not depend on what
  // is visible. Ten table rows take 440 + 28 + 4 = 472 pt.
  const Rect panel = take(u, double(shownCount) * rowH + pt(c, 28) + pt(c, 4));
  iepage::noteRect("ie-panel", panel);
  platform::fillRoundRect(*c.renderer, panel, pt(c, 10), t.background);
  platform::strokeRoundRect(*c.renderer, panel, pt(c, 10), pt(c, 1), t.border);

  const ReviewColumns k = tableColumns(c, panel, tableExtra);
  // The blocks write amounts at 12.5 pt, not 12, and need no room beside them because phoneRow's
  // own offsets hold the margin.
  const double blockExtra = phone ? amountExtra(c, 100, pt(c, 12.5), 0) : 0;
  if (!phone) tableHeader(c, k, panel);
  const double first = panel.y + pt(c, phone ? 4 : 28);
  // The shown rows that meet the visible part: n0 <= n < n1.
  const double top = std::max(0.0, (visibleArea.y - first) / rowH);
  // Say rows are 44 high and the view starts 100 below the first row and is 300 high: top is 2.27
  // and bottom 9.09, so n0 is 2 and n1 is 10, and the rows cut by either edge are drawn. A view
  // wholly above the list gives 0 and 0, one wholly below it gives shownCount twice; both draw
  // nothing.
  const double bottom = std::max(0.0, (visibleArea.y + visibleArea.h - first) / rowH);
  // Clamped while still a double: for the whole plane the quotient is far beyond what size_t
  // holds, and converting it would be undefined.
  const std::size_t n0 = std::size_t(std::min(top, double(shownCount)));
  const std::size_t n1 = std::size_t(std::min(std::ceil(bottom), double(shownCount)));
  // popupRow comes from the last frame and counts only while some popup is still open.
  const std::int64_t keep = u.popupId != 0 ? popupRow : -1;
  std::int64_t openRow = -1;
  // i is the row's index in the review and gives its identity; n is its place among the shown rows
  // and gives its y. They are equal only as long as no earlier row is filtered out.
  auto draw = [&](std::int64_t i, std::size_t n) {
    const double y = first + double(n) * rowH;
    ++rowsDrawn;
    const bool open = phone ? phoneRow(c, review, i, Rect{panel.x, y, panel.w, rowH}, p, blockExtra)
                            : tableRow(c, review, i, k, panel, y, p);
    if (open) openRow = i;
  };
  if (review.filter.empty()) {
    // Without a filter place and index are the same, so the loop starts at the first visible row
    // and never touches the others.
    for (std::size_t n = n0; n < n1; ++n) draw(std::int64_t(n), n);
    // The row with the open list is drawn here only when the loop above left it out; drawing it
    // twice would put the same widgets into the frame twice.
    if (keep >= 0 && std::size_t(keep) < shownCount && (std::size_t(keep) < n0 || std::size_t(keep) >= n1))
      draw(keep, std::size_t(keep));
  } else {
    std::size_t n = 0;
    // With a filter a row's place is known only by counting the shown rows before it. The walk
    // ends at n1, unless a row with an open list may still lie further down.
    for (std::size_t i = 0; i < review.rows.size() && (n < n1 || keep >= 0); ++i) {
      if (!importRowVisible(review, review.rows[i])) continue;
      if ((n >= n0 && n < n1) || std::int64_t(i) == keep) draw(std::int64_t(i), n);
      ++n;
    }
  }
  // Replaced in every frame: it falls back to -1 once the list is closed or the filter hides its
  // row.
  popupRow = openRow;
}

void rowEditor(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  ImportReview& review = c.importReview;
  const std::int64_t i = review.editing_row;
  // -1 means no editor is open. The upper bound matters as well, since the index is kept apart
  // from the rows and they can be replaced or emptied.
  if (i < 0 || i >= std::int64_t(review.rows.size())) return;
  ImportRow& row = review.rows[std::size_t(i)];
  const bool phone = c.phoneLayout;

  advance(u, pt(c, 10));
  // Kept for the outline, which is drawn last because the editor's height is known only then.
  const double top = ui::cursorY(u);
  ui::indent(u, pt(c, 14));
  // Insets the right side by hand to match the indent on the left. Both are undone near the end,
  // so nothing in between may return early.
  ui::topLayout(u).rect.w -= pt(c, 14);
  advance(u, pt(c, 12));
  const Rect head = take(u, pt(c, 22));
  app::drawTextWeighted(c, app::elideText(c, "Details: " + row.description, head.w, pt(c, 13), 600), head, pt(c, 13),
                        t.text, 0, 600);
  advance(u, pt(c, 6));
  // Unticking "recurring" in the list takes the recurrence fields away, although the row still
  // belongs to its series.
  const bool series = row.in_series && row.recurring;
  const std::string iconId = indexed("ie-icon-", i);
  const double ch = ui::controlHeight(u);
  if (phone) {
    app::fieldCaption(c, "Icon");
    const Rect field = ui::nextItemRect(u, ch);
    iepage::noteRect(iconId, field);
    app::iconPicker(c, iconId, row.icon_id, row.category, field);
    if (series) {
      // Takes the toolkit's own spacing off the advance, so that the gap does not grow by it.
      advance(u, pt(c, 6) - ui::spacing(u));
      app::checkField(c, "Business days only", row.pay_on_business_day);
      // lastItemRect is the check field's only until another item is laid out, so it has to be
      // noted at once.
      iepage::noteRect("ie-bizdays", u.lastItemRect);
    }
  } else {
    // Three columns are laid out even when the row is no series, so the icon field keeps its width
    // when the other two stay empty.
    const std::vector<Rect> cols = app::layoutColumns(c, 3, 0, 12, false);
    app::beginArea(c, cols[0]);
    app::fieldCaption(c, "Icon");
    const Rect field = ui::nextItemRect(u, ch);
    iepage::noteRect(iconId, field);
    app::iconPicker(c, iconId, row.icon_id, row.category, field);
    app::endArea(c);
    if (series) {
      app::beginArea(c, cols[1]);
      app::fieldCaption(c, "Repeats");
      app::drawTextWeighted(c, budget::describeRecurrence(row.rule), ui::nextItemRect(u, ch), pt(c, 12.5),
                            t.textSecondary, 0, 400);
      app::endArea(c);
      app::beginArea(c, cols[2]);
      // This column has no caption; the advance brings the tick box down to the level of the
      // fields beside it.
      advance(u, pt(c, 20));
      app::checkField(c, "Business days only", row.pay_on_business_day);
      iepage::noteRect("ie-bizdays", u.lastItemRect);
      app::endArea(c);
    }
  }
  advance(u, pt(c, 6));
  const Rect doneRow = take(u, pt(c, 30));
  const Rect done{doneRow.x, doneRow.y, pt(c, 80), doneRow.h};
  iepage::noteRect("ie-edit-done", done);
  // There is nothing to save, as the fields edit the row itself. The rest of the editor is still
  // drawn in this frame, from the index and row taken at the start.
  if (app::appButton(c, "ie-edit-done", "Done", done, "secondary")) review.editing_row = -1;
  advance(u, pt(c, 12));
  // Gives back exactly what was taken above; otherwise the footer would come out narrower than the
  // list.
  ui::topLayout(u).rect.w += pt(c, 14);
  ui::unindent(u, pt(c, 14));
  const Rect frame = ui::layoutRect(u);
  platform::strokeRoundRect(*c.renderer, Rect{frame.x, top, frame.w, ui::cursorY(u) - top}, pt(c, 10), pt(c, 1),
                            platform::withAlpha(t.accent, 0.5));
}

void footer(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const ImportReview& review = c.importReview;
  advance(u, pt(c, 12));
  const Rect row = take(u, ui::controlHeight(u));
  // Counts over all rows, also those the filter hides, so the number can be larger than the ticks
  // in view.
  const std::int64_t selected =
      std::count_if(review.rows.begin(), review.rows.end(), [](const ImportRow& r) { return r.selected; });
  const std::string count = std::to_string(selected) + " selected";
  iepage::noteText("ie-count", count);
  app::drawTextWeighted(c, count, Rect{row.x, row.y, pt(c, 200), row.h},
                        pt(c, 12.5), t.textSecondary, 0, 500);
  const double w = app::measureTextWeighted(c, "Confirm Import", pt(c, 13), 600) + pt(c, 44);
  const Rect confirm{row.x + row.w - w, row.y, w, row.h};
  iepage::noteRect("ie-confirm", confirm);
  // Disabled while nothing is selected. The footer is the last part of the card, so no drawing
  // that follows in it relies on the rows as they were before confirmImport.
  if (app::appButton(c, "ie-confirm", "Confirm Import", confirm, "primary", "check", selected == 0))
    confirmImport(c);
}

}  // namespace

namespace iepage {

// Has to run before setVisibleArea and the drawing of the rows: it puts the area back to the whole
// plane and the count to 0, also when nothing is recorded.
void beginRecording() {
  rowsDrawn = 0;
  visibleArea = kWholePlane;
  if (!recordingReview) return;
  recorded.clear();
  recordedTexts.clear();
}

// A second note under the same identity in a frame replaces the first.
void noteRect(std::string_view id, const Rect& rect) {
  if (recordingReview) recorded[std::string(id)] = rect;
}

void noteText(std::string_view id, std::string_view text) {
  if (recordingReview) recordedTexts[std::string(id)] = text;
}

void setVisibleArea(const Rect& rect) { visibleArea = rect; }

}  // namespace iepage

void recordImportRectsForTesting(bool on) {
  // Clears the maps both ways, so switching on starts empty and switching off leaves no old
  // rectangles to be found.
  recordingReview = on;
  recorded.clear();
  recordedTexts.clear();
}

// An identity that was not noted gives "", the same as a text noted empty.
std::string importTextForTesting(std::string_view id) {
  const auto it = recordedTexts.find(std::string(id));
  return it == recordedTexts.end() ? std::string() : it->second;
}

std::optional<Rect> importRectForTesting(std::string_view id) {
  const auto it = recorded.find(std::string(id));
  if (it == recorded.end()) return std::nullopt;
  return it->second;
}

std::int64_t importRowsDrawnForTesting() { return rowsDrawn; }

// rowList counts with this test and then draws with it; both must agree, or the panel's height
// would not fit its rows. The filter words are the values chipRow hands to its chips.
bool importRowVisible(const ImportReview& review, const ImportRow& row) {
  if (review.filter.empty()) return true;
  // Looks only at the series, so duplicates and rows that cannot be imported show up here as well.
  if (review.filter == "recurring") return row.in_series;
  // A row that cannot be imported was never scored: it is no "new" row.
  return row.status == review.filter && importable(row);
}

bool chipButton(app::AppContext& c, std::string_view label, std::string_view id, const Rect& rect, Color colour,
                bool active, bool dimmed) {
  ui::UiContext& u = *c.ui;
  const Rect r{rect.x, rect.y, chipWidth(c, label), rect.h};
  iepage::noteRect(id, r);
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, id), r);
  // The strengths multiply the colour's own alpha. Dimming scales fill and text alike by 0.4: 0.14
  // * 0.4 = 0.056. An active chip is filled solid and ignores dimmed.
  const Color fill = active ? colour : platform::withAlpha(colour, colour.a * (dimmed ? 0.056 : 0.14));
  const Color text = active ? u.theme.textOnAccent : platform::withAlpha(colour, colour.a * (dimmed ? 0.4 : 1));
  platform::fillRoundRect(*c.renderer, r, r.h / 2, fill);
  if (in.hovered && !active) platform::strokeRoundRect(*c.renderer, r, r.h / 2, pt(c, 1), text);
  app::drawTextWeighted(c, label, r, pt(c, 11.5), text, 0.5, 600);
  return in.clicked;
}

void drawReviewCard(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const ImportReview& review = c.importReview;
  const Rect title = take(u, pt(c, 26));
  app::drawTextWeighted(c, "Review Transactions", title, pt(c, 18), t.text, 0, 700);
  // Title and file name share one line, the name right-aligned and cut to what the title and a gap
  // of 12 pt leave.
  const double titleW = app::measureTextWeighted(c, "Review Transactions", pt(c, 18), 700) + pt(c, 12);
  app::drawTextWeighted(c, app::elideText(c, review.file_name, title.w - titleW, pt(c, 12), 400), title, pt(c, 12),
                        t.textMuted, 1, 400);
  // A statement dropped over this one that could not be loaded leaves these
  // rows in place; say why beside them, as the first card does.
  if (!review.error.empty()) {
    advance(u, pt(c, 6));
    const double size = pt(c, 12.5);
    for (const std::string& line : ui::wrapText(review.error, u, title.w, size))
      app::drawTextWeighted(c, line, take(u, pt(c, 20)), size, t.danger, 0, 500);
  }
  advance(u, pt(c, 8));
  // The order lets a click show in the same frame: the filter and bulk selection are settled
  // before the list is drawn, the list may open the editor below it, and the footer counts after
  // all ticks are done.
  chipRow(c);
  advance(u, pt(c, 10));
  toolRow(c);
  if (c.importReview.stage != 1) return;  // "New File" emptied the rows
  advance(u, pt(c, 10));
  // Built only once it is certain that the rows will be drawn.
  const RowPickers p = buildRowPickers(c);
  rowList(c, p);
  rowEditor(c);
  footer(c);
}

}  // namespace qm::screens
