// The report's tables: Transaction Details and Recurring Transactions.
#include "screens/report_tables.h"

#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/text.h"
#include "budget/dates.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "platform/render.h"
#include "screens/calendar_draw.h"
#include "ui/layout.h"

namespace qm::screens {

using app::AppContext;
using app::Rect;
using app::parts::pt;
using draw::R;
using platform::Color;

RowSpan rowsInView(double top, double rowHeight, std::int64_t n, double visibleTop, double visibleBottom) {
  if (n <= 0 || !(rowHeight > 0)) return {};
  // Clamped as doubles first: a far scroll must not overflow the integer.
  const auto clampRow = [n](double v) {
    if (!(v > 0)) return std::int64_t{0};
    return v >= double(n) ? n : static_cast<std::int64_t>(v);
  };
  RowSpan s;
  s.first = clampRow(std::floor((visibleTop - top) / rowHeight));
  s.last = std::max(s.first, clampRow(std::ceil((visibleBottom - top) / rowHeight)));
  return s;
}

double reportTableHeight(AppContext& c, std::int64_t n) {
  if (n == 0) return pt(c, 80);
  return double(n) * pt(c, c.phoneLayout ? 52 : 36) + pt(c, 32 + 8);
}

std::string registerAccountText(const budget::RegisterRow& row) {
  if (row.transfer_to_account().empty()) return row.account();
  return row.account() + " \u2192 " + row.transfer_to_account();
}

std::string recurringDetail(const budget::RecurringRow& row) {
  std::string s = budget::describeRecurrence(row.transaction->recurring_period);
  if (row.occurrence_count < 0) return s + " \u00b7 Ongoing";
  return s + " \u00b7 " + std::to_string(row.occurrence_count) + " left, " + budget::formatMoney(row.total);
}

namespace {

// A card of any height drawn only over the band that can show: its far ends
// are out of view, and a shape millions of pixels tall loses its precision.
void drawCard(AppContext& c, const Rect& card, const Rect& visible, const platform::Theme& t) {
  const double margin = pt(c, 40);
  const double top = std::max(card.y, visible.y - margin);
  const double bottom = std::min(card.y + card.h, visible.y + visible.h + margin);
  if (bottom <= top) return;
  const Rect shown{card.x, top, card.w, bottom - top};
  platform::fillRoundRect(R(c), shown, pt(c, 12), t.surface);
  platform::strokeRoundRect(R(c), shown, pt(c, 12), 1, t.border);
}

// The title row and, for an empty table, its card with two lines; false then.
bool tableStart(AppContext& c, std::string_view title, std::int64_t n, std::string_view empty,
                std::string_view hint, const Rect& visible, const platform::Theme& t) {
  app::drawTextWeighted(c, title, ui::takeRow(*c.ui, pt(c, 28)), pt(c, 17), t.text, 0, 700);
  ui::addSpacing(*c.ui, pt(c, 6));
  if (n > 0) return true;
  const Rect card = ui::takeRow(*c.ui, reportTableHeight(c, 0));
  drawCard(c, card, visible, t);
  app::drawTextWeighted(c, empty, Rect{card.x, card.y + pt(c, 16), card.w, pt(c, 22)}, pt(c, 14), t.text, 0.5, 600);
  app::drawTextWeighted(c, hint, Rect{card.x, card.y + pt(c, 42), card.w, pt(c, 18)}, pt(c, 12), t.textSecondary,
                        0.5, 400);
  return false;
}

struct Column {
  const char* caption;
  double width;  // points; 0 for the flexible one
  bool money;
};

// Each column's left edge and width in pixels.
struct PlacedColumns {
  double x[6] = {}, w[6] = {};
  // The category's and account's texts are cut to 140 points, or to their
  // column where it gave up room to the description.
  double cut[6] = {};
};

// The money columns' widths in pixels, found once a frame from the report's
// figure ranges: wide[i] for column i (0: its usual width), and the pixels the
// phone's box for the figures at the right of a row takes beyond its usual
// width.
struct MoneyWidths {
  double wide[6] = {};
  double phoneExtra = 0;
};

// The usual width in points, or wider where the widest text of the range
// needs it (a huge figure would run over the column beside it), with `room`
// points beside the text.
double moneyWidth(AppContext& c, double usual, const budget::FigureRange& range, double size, bool semibold,
                  double room) {
  const double w = pt(c, usual);
  if (!range.any) return w;
  return std::max(w, app::measureMoneyRange(c, range, size, semibold) + pt(c, room));
}

// The description takes what the others leave; a money column wider than
// usual takes its extra from it. Where that leaves the description under 80
// points (a narrow window), the category and account columns (2 and 3) give
// it room, down to 60 points each.
PlacedColumns placeColumns(AppContext& c, const Rect& card, const Column (&cols)[6], const MoneyWidths& money) {
  double extra = 0;
  for (int i = 0; i < 6; ++i)
    if (money.wide[i] > 0) extra += money.wide[i] - pt(c, cols[i].width);
  const double flexible = card.w - pt(c, 650) - pt(c, 28) - extra;
  const double given = flexible < pt(c, 80) ? std::min((pt(c, 80) - flexible) / 2, pt(c, 150 - 60)) : 0;
  PlacedColumns out;
  double x = card.x + pt(c, 14);
  for (int i = 0; i < 6; ++i) {
    out.x[i] = x;
    out.cut[i] = pt(c, 140);
    if (money.wide[i] > 0) {
      out.w[i] = money.wide[i];
    } else if (cols[i].width == 0) {
      out.w[i] = std::max(0.0, flexible + 2 * given);
    } else if (given > 0 && (i == 2 || i == 3)) {
      out.w[i] = pt(c, cols[i].width) - given;
      out.cut[i] = out.w[i] - pt(c, 10);
    } else {
      out.w[i] = pt(c, cols[i].width);
    }
    x += out.w[i];
  }
  return out;
}

void drawHeader(AppContext& c, const Rect& card, const Column (&cols)[6], const PlacedColumns& at,
                const platform::Theme& t) {
  // A caption is cut where huge figures leave its column narrower than it.
  for (int i = 0; i < 6; ++i)
    app::sectionLabel(c, app::elideText(c, base::toUpperAscii(cols[i].caption), at.w[i] - pt(c, 10), pt(c, 10.5), 600),
                      Rect{at.x[i], card.y, at.w[i] - pt(c, 10), pt(c, 32)}, cols[i].money ? 1 : 0);
  app::drawDivider(c, card.x, card.x + card.w, card.y + pt(c, 32), t.border);
}

Color amountColor(const platform::Theme& t, double amount) { return amount < 0 ? t.danger : t.success; }

// Text cut to the box and drawn in it.
void cell(AppContext& c, std::string_view text, const Rect& box, double cutWidth, double size, Color color,
          int weight) {
  app::drawTextWeighted(c, app::elideText(c, text, cutWidth, size, weight), box, size, color, 0, weight);
}

constexpr Column kRegisterColumns[6] = {{"Date", 100, false},    {"Description", 0, false},
                                        {"Category", 150, false}, {"Account", 150, false},
                                        {"Amount", 120, true},    {"Running Total", 130, true}};
constexpr Column kRecurringColumns[6] = {{"Description", 0, false}, {"Amount", 120, true},
                                         {"Category", 150, false},  {"Account", 150, false},
                                         {"Remaining", 110, false}, {"Total Left", 120, true}};

void registerRowWide(AppContext& c, const budget::RegisterRow& row, const Rect& box, const PlacedColumns& at,
                     const platform::Theme& t) {
  const auto colBox = [&](int i) { return Rect{at.x[i], box.y, at.w[i] - pt(c, 10), box.h}; };
  if (row.is_balance_row)
    platform::fillRoundRect(R(c), box, pt(c, 6), platform::withAlpha(t.track, t.track.a * 0.6));
  app::drawTextWeighted(c, budget::shortDateText(row.date), colBox(0), pt(c, 12), t.textSecondary, 0, 400);
  if (row.is_balance_row) {
    cell(c, row.description(), colBox(1), at.w[1] - pt(c, 10), pt(c, 12.5), t.textSecondary, 600);
  } else {
    cell(c, row.description(), colBox(1), at.w[1] - pt(c, 10), pt(c, 12.5), t.text, 500);
    cell(c, row.category(), colBox(2), at.cut[2], pt(c, 12), t.textSecondary, 400);
    cell(c, registerAccountText(row), colBox(3), at.cut[3], pt(c, 12), t.textSecondary, 400);
    if (row.has_amount)
      app::drawTextFace(c, budget::formatMoney(row.amount), colBox(4), pt(c, 12), amountColor(t, row.amount), 1,
                        true);
  }
  app::drawTextFace(c, budget::formatMoney(row.balance), colBox(5), pt(c, 12), app::balanceColor(c, row.balance, 0),
                    1, false);
}

// The amount and balance take a box of 110 points and `extra` pixels at the
// right; the texts beside them end 10 points before it.
void registerRowPhone(AppContext& c, const budget::RegisterRow& row, const Rect& box, double extra,
                      const platform::Theme& t) {
  const double x = box.x, y = box.y, w = box.w;
  const double textW = w - pt(c, 120) - extra, figures = pt(c, 110) + extra;
  const bool plain = !row.is_balance_row;
  cell(c, row.description(), Rect{x, y + pt(c, 7), textW, pt(c, 18)}, textW, pt(c, 12.5),
       plain ? t.text : t.textSecondary, plain ? 600 : 500);
  std::string second = budget::shortDateText(row.date);
  if (!row.category().empty()) second += " \u00b7 " + row.category();
  cell(c, second, Rect{x, y + pt(c, 27), textW, pt(c, 16)}, textW, pt(c, 11), t.textMuted, 400);
  if (plain && row.has_amount)
    app::drawTextFace(c, budget::formatMoney(row.amount), Rect{x + w - figures, y + pt(c, 5), figures, pt(c, 20)},
                      pt(c, 12), amountColor(t, row.amount), 1, true);
  app::drawTextFace(c, budget::formatMoney(row.balance), Rect{x + w - figures, y + pt(c, 27), figures, pt(c, 18)},
                    pt(c, 11), app::balanceColor(c, row.balance, 0), 1, false);
}

void recurringRowWide(AppContext& c, const budget::RecurringRow& row, const Rect& box, const PlacedColumns& at,
                      const platform::Theme& t) {
  const auto colBox = [&](int i) { return Rect{at.x[i], box.y, at.w[i] - pt(c, 10), box.h}; };
  const budget::Transaction& tx = *row.transaction;
  cell(c, tx.description + "  \u00b7  " + budget::describeRecurrence(tx.recurring_period), colBox(0),
       at.w[0] - pt(c, 10), pt(c, 12.5), t.text, 500);
  app::drawTextFace(c, budget::formatMoney(tx.amount), colBox(1), pt(c, 12), amountColor(t, tx.amount), 1, true);
  cell(c, tx.category, colBox(2), at.cut[2], pt(c, 12), t.textSecondary, 400);
  cell(c, tx.account, colBox(3), at.cut[3], pt(c, 12), t.textSecondary, 400);
  const bool ongoing = row.occurrence_count < 0;
  app::drawTextWeighted(c, ongoing ? "Ongoing" : std::to_string(row.occurrence_count), colBox(4), pt(c, 12),
                        t.textSecondary, 0, 400);
  app::drawTextFace(c, ongoing ? "\u2014" : budget::formatMoney(row.total), colBox(5), pt(c, 12), t.text, 1, false);
}

// The amount takes a box of 100 points and `extra` pixels at the right.
void recurringRowPhone(AppContext& c, const budget::RecurringRow& row, const Rect& box, double extra,
                       const platform::Theme& t) {
  const double x = box.x, y = box.y, w = box.w;
  const double textW = w - pt(c, 110) - extra, figures = pt(c, 100) + extra;
  const budget::Transaction& tx = *row.transaction;
  cell(c, tx.description, Rect{x, y + pt(c, 7), textW, pt(c, 18)}, textW, pt(c, 12.5), t.text, 600);
  cell(c, recurringDetail(row), Rect{x, y + pt(c, 27), textW, pt(c, 16)}, textW, pt(c, 11), t.textMuted, 400);
  app::drawTextFace(c, budget::formatMoney(tx.amount), Rect{x + w - figures, y, figures, box.h}, pt(c, 12),
                    amountColor(t, tx.amount), 1, true);
}

// The card of n rows with only the visible ones drawn by drawRow(i, row box).
template <class Wide, class Phone>
void drawRows(AppContext& c, std::int64_t n, const Column (&cols)[6], const MoneyWidths& money, const Rect& visible,
              const platform::Theme& t, Wide wide, Phone phone) {
  const Rect card = ui::takeRow(*c.ui, reportTableHeight(c, n));
  drawCard(c, card, visible, t);
  const double rh = pt(c, c.phoneLayout ? 52 : 36);
  if (c.phoneLayout) {
    const double top = card.y + pt(c, 4);
    const RowSpan s = rowsInView(top, rh, n, visible.y, visible.y + visible.h);
    for (std::int64_t i = s.first; i < s.last; ++i) {
      const Rect box{card.x + pt(c, 10), top + double(i) * rh, card.w - pt(c, 20), rh};
      if (i > 0) app::drawDivider(c, box.x, box.x + box.w, box.y, t.border);
      phone(std::size_t(i), box, money.phoneExtra);
    }
    return;
  }
  const PlacedColumns at = placeColumns(c, card, cols, money);
  drawHeader(c, card, cols, at, t);
  const double top = card.y + pt(c, 36);
  const RowSpan s = rowsInView(top, rh, n, visible.y, visible.y + visible.h);
  for (std::int64_t i = s.first; i < s.last; ++i) {
    const Rect box{card.x + pt(c, 4), top + double(i) * rh, card.w - pt(c, 8), rh};
    if (i > 0) app::drawDivider(c, box.x + pt(c, 8), box.x + box.w - pt(c, 8), box.y, t.border);
    wide(std::size_t(i), box, at);
  }
}

}  // namespace

void drawTransactionDetails(AppContext& c, const Rect& visible) {
  const platform::Theme t = c.ui->theme;
  const auto& rows = c.report.register_rows;
  const auto n = static_cast<std::int64_t>(rows.size());
  if (!tableStart(c, "Transaction Details", n, "No transactions in this date range",
                  "Adjust the dates above, or add transactions on the calendar.", visible, t))
    return;
  // A column's figures end 10 points inside it, and keep 12 more from the
  // text beside them; on the phone, 12 from the texts 10 points to their left.
  const budget::RegisterFigures& f = c.report.register_figures;
  MoneyWidths money;
  if (c.phoneLayout) {
    money.phoneExtra = std::max(moneyWidth(c, 110, f.amounts, pt(c, 12), true, 12),
                                moneyWidth(c, 110, f.balances, pt(c, 11), false, 12)) -
                       pt(c, 110);
  } else {
    money.wide[4] = moneyWidth(c, kRegisterColumns[4].width, f.amounts, pt(c, 12), true, 10 + 12);
    money.wide[5] = moneyWidth(c, kRegisterColumns[5].width, f.balances, pt(c, 12), false, 10 + 12);
  }
  drawRows(
      c, n, kRegisterColumns, money, visible, t,
      [&](std::size_t i, const Rect& box, const PlacedColumns& at) { registerRowWide(c, rows[i], box, at, t); },
      [&](std::size_t i, const Rect& box, double extra) { registerRowPhone(c, rows[i], box, extra, t); });
}

void drawRecurringTransactions(AppContext& c, const Rect& visible) {
  const platform::Theme t = c.ui->theme;
  const auto& rows = c.report.recurring_rows;
  const auto n = static_cast<std::int64_t>(rows.size());
  if (!tableStart(c, "Recurring Transactions", n, "No recurring transactions",
                  "Recurring bills and income will appear here once set up.", visible, t))
    return;
  MoneyWidths money;
  if (c.phoneLayout) {
    money.phoneExtra = moneyWidth(c, 100, c.report.recurring_amounts, pt(c, 12), true, 12) - pt(c, 100);
  } else {
    money.wide[1] = moneyWidth(c, kRecurringColumns[1].width, c.report.recurring_amounts, pt(c, 12), true, 10 + 12);
    money.wide[5] = moneyWidth(c, kRecurringColumns[5].width, c.report.recurring_totals, pt(c, 12), false, 10 + 12);
  }
  drawRows(
      c, n, kRecurringColumns, money, visible, t,
      [&](std::size_t i, const Rect& box, const PlacedColumns& at) { recurringRowWide(c, rows[i], box, at, t); },
      [&](std::size_t i, const Rect& box, double extra) { recurringRowPhone(c, rows[i], box, extra, t); });
}

}  // namespace qm::screens
