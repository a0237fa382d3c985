// Lengths, text, colours, labels, navigation, toasts, the confirm box and the
// tour's hooks.
#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "base/utf8.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "platform/theme.h"
#include "ui/interaction.h"

namespace qm::app {

// ---- lengths and text ---------------------------------------------------------------

double scalePx(const AppContext& c, double points) { return points * c.ui->pixelScale; }

namespace {

// Shared by the proportional and mono draw functions, which differ only in the atlas they pass.
// `align` is the share of the spare width put left of the text: 0 is flush left, 0.5 centred, 1
// flush right. A text wider than the rect makes the spare width negative, so with 0.5 it starts
// left of the rect.
void drawInRect(AppContext& c, platform::GlyphAtlas& atlas, std::string_view text, const Rect& rect, double size,
                Color color, double align) {
  const double w = platform::measureText(atlas, text, size);
  const double a = platform::ascentPx(atlas, size);
  const double d = platform::descentPx(atlas, size);
  const double x = rect.x + (rect.w - w) * align;
  // The descent counts as negative here, so a - d is the full text height. With a rect 30 high, a
  // = 12 and d = -4, the text is 16 high, 7 is left above it, and the baseline falls at rect.y +
  // 19.
  const double baseline = rect.y + 0.5 * (rect.h - (a - d)) + a;
  platform::drawText(*c.renderer, atlas, text, x, baseline, size, color);
}

}  // namespace

void drawTextWeighted(AppContext& c, std::string_view text, const Rect& rect, double size, Color color,
                      double align, int weight) {
  drawInRect(c, atlasForWeight(c.fonts, weight), text, rect, size, color, align);
}

// Pass the same size and weight as to drawTextWeighted: both then take the same atlas, so the
// measured width matches what is drawn.
double measureTextWeighted(AppContext& c, std::string_view text, double size, int weight) {
  return platform::measureText(atlasForWeight(c.fonts, weight), text, size);
}

void drawTextFace(AppContext& c, std::string_view text, const Rect& rect, double size, Color color,
                  double align, bool semibold) {
  drawInRect(c, monoAtlas(c.fonts, semibold), text, rect, size, color, align);
}

double measureMono(AppContext& c, std::string_view text, double size, bool semibold) {
  return platform::measureText(monoAtlas(c.fonts, semibold), text, size);
}

double measureMoneyRange(AppContext& c, const budget::FigureRange& range, double size, bool semibold) {
  if (!range.any) return 0;
  return std::max(measureMono(c, budget::formatMoney(range.low), size, semibold),
                  measureMono(c, budget::formatMoney(range.high), size, semibold));
}

double drawTextMono(AppContext& c, std::string_view text, double x, double baselineY, double size, Color color,
                    bool semibold) {
  return platform::drawText(*c.renderer, monoAtlas(c.fonts, semibold), text, x, baselineY, size, color);
}

FittedText firstFitting(AppContext& c, std::initializer_list<std::string_view> texts, double room, double size,
                        bool semibold) {
  // The order given is the order of preference, so callers list the fullest text first. A width
  // exactly equal to `room` still fits.
  for (const std::string_view text : texts)
    if (const double width = measureMono(c, text, size, semibold); width <= room) return {std::string(text), width};
  return {};
}

// Collects the places where the text may be cut, then searches them by halves for the longest
// beginning that fits together with its ellipsis, so a long text costs few measurements.
std::string elideText(AppContext& c, std::string_view text, double maxWidth, double size, int weight) {
  if (maxWidth >= measureTextWeighted(c, text, size, weight)) return std::string(text);
  std::vector<std::size_t> cuts;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are no place to cut. In "né!" the é
  // takes bytes 1 and 2, so the cuts are 1 and 3.
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  // A single character that does not fit has no cut inside it and gives an empty text, as an empty
  // text does when the width is negative.
  if (cuts.empty()) return {};
  auto candidate = [&](std::int64_t k) { return std::string(text.substr(0, cuts[std::size_t(k)])) + "\u2026"; };
  // `lo` is the longest cut known to fit; -1 means that not even one character with the ellipsis
  // has fitted yet.
  std::int64_t lo = -1, hi = std::int64_t(cuts.size()) - 1;
  while (lo < hi) {
    // Rounds up so that the range shrinks on each pass: with lo = 2 and hi = 3, rounding down
    // would give 2 again and, if that fits, loop forever.
    const std::int64_t mid = (lo + hi + 1) / 2;
    if (maxWidth >= measureTextWeighted(c, candidate(mid), size, weight)) lo = mid;
    else hi = mid - 1;
  }
  return lo < 0 ? std::string() : candidate(lo);
}

std::string firstCharacter(std::string_view s) {
  if (s.empty()) return {};
  std::string out(s.substr(0, base::utf8Next(s, 0)));
  // The length test leaves characters of several bytes untouched.
  if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

// ---- colours --------------------------------------------------------------------------

Color colorFromHex(std::string_view text, Color fallback) {
  // Only the form "#rrggbb" is accepted; a short "#fff" or an empty string gives the fallback.
  if (text.size() != 7 || text[0] != '#') return fallback;
  std::uint32_t value = 0;
  for (char ch : text.substr(1)) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return fallback;
    // Each digit shifts the earlier ones up by four bits: "#0000ff" gives 255. Six digits fill 24
    // bits, so the value cannot overflow.
    value = value * 16 + std::uint32_t(digit);
  }
  return platform::rgb(value, 1.0);
}

namespace {

// A category's stored colour as the theme shows it: the dark theme has its own
// shades of the default palette.
Color shownCategoryColor(const AppContext& c, std::string_view stored) {
  const platform::Theme& theme = c.ui->theme;
  Color color = colorFromHex(stored, theme.textSecondary);
  if (theme.dark) {
    // The comparison below is exact, so a stored "#AABBCC" must be lowered first to match a
    // lower-case default. The palette is read at the default's index, so both lists must keep the
    // same order. A colour outside the defaults is shown as stored, in the dark theme too.
    std::string lower(stored);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto& defaults = platform::defaultCategoryColors();
    for (std::size_t i = 0; i < defaults.size(); ++i)
      if (lower == defaults[i]) return theme.categoryPalette[i];
  }
  return color;
}

}  // namespace

Color categoryColor(const AppContext& c, std::string_view categoryName) {
  if (categoryName.empty()) return c.ui->theme.textSecondary;
  return shownCategoryColor(c, budget::categoryColorByName(*c.store->data, categoryName));
}

Color occurrenceColor(const AppContext& c, const budget::LedgerEntry& entry) {
  if (entry.transaction()->isAdjustment()) return c.ui->theme.adjustment;
  // The ledger looked the colour up already; a chip per occurrence must not search by name again.
  // A category the budget does not list has no colour there: it takes the name's own.
  if (entry.transaction()->categoryColor().empty()) return categoryColor(c, entry.transaction()->category());
  return shownCategoryColor(c, entry.transaction()->categoryColor());
}

// Danger is tested first, so a clearly negative balance is never shown as a mere warning, whatever
// the threshold. The small allowance keeps rounding residue such as -0.000001 out of the danger
// colour. With a threshold of 100, 99.996 rounds to 100.00 and stays plain, while 99.99 warns.
Color balanceColor(const AppContext& c, double value, double threshold) {
  if (value < -0.004) return c.ui->theme.danger;
  // Compared as shown, in cents: a figure that shows as $0.00 is not below 0.
  if (budget::roundCents(value) < threshold) return c.ui->theme.warning;
  return c.ui->theme.text;
}

// ---- labels ---------------------------------------------------------------------------

std::string tabName(int page) {
  static const char* const names[] = {"Calendar", "Search", "Reports", "Import", "Help", "Account", "Welcome"};
  // The page number is the index into the table, so a page added there needs this bound raised
  // too, or its name comes back empty.
  return page >= 0 && page <= 6 ? names[page] : "";
}

std::string pageTitle(int page) { return page == pageAccount ? "Settings" : tabName(page); }

std::string viewName(int view) {
  static const char* const names[] = {"month", "week", "day"};
  return view >= 0 && view <= 2 ? names[view] : "";
}

std::string monthTitle(const AppContext& c) {
  return budget::monthName(budget::initDate(c.shownYear, c.shownMonth, 1)) + " " + std::to_string(c.shownYear);
}

std::string accountLabel(const AppContext& c, std::int64_t accountId) {
  const std::int64_t i = budget::findAccount(*c.store->data, accountId);
  return i < 0 ? "All accounts" : c.store->data->accounts[std::size_t(i)].name;
}

std::optional<std::int64_t> selectedAccountFilter(const AppContext& c) {
  return budget::validAccountId(*c.store->data, c.store->data->user.selected_account_id);
}

bool transferInAllAccounts(const AppContext& c, const budget::ShownTransaction& t) {
  return budget::isTransfer(t) && !selectedAccountFilter(c);
}

// ---- navigation and selection -------------------------------------------------------------

void goToDate(AppContext& c, const Date& d) {
  c.shownYear = d.year;
  c.shownMonth = d.month;
  c.focusDate = d;
  c.redrawRequested = true;
}

void goToToday(AppContext& c) { goToDate(c, c.today); }

// The day of the focus date is cut to the month's length: from 31 January, February 2023 gets the
// 28th. The old day is not remembered, so going on to March keeps the 28th.
void showMonth(AppContext& c, std::int64_t year, std::int64_t month) {
  c.shownYear = year;
  c.shownMonth = month;
  c.focusDate = budget::initDate(year, month, std::min(c.focusDate.day, budget::daysInMonth(year, month)));
  c.redrawRequested = true;
}

// A negative `n` steps back. Views 1 and 2 move the focus date by weeks or days and the shown
// month follows it: a week on from 30 January shows February.
void stepView(AppContext& c, std::int64_t n) {
  if (c.view == 1 || c.view == 2) {
    c.focusDate = budget::addDays(c.focusDate, c.view == 1 ? 7 * n : n);
    c.shownYear = c.focusDate.year;
    c.shownMonth = c.focusDate.month;
    c.redrawRequested = true;
    return;
  }
  // Counts from the 1st, a day that every month has; showMonth then fits the focus day to the new
  // month.
  const Date first = budget::addMonths(budget::initDate(c.shownYear, c.shownMonth, 1), n);
  showMonth(c, first.year, first.month);
}

// Choosing a day drops the selected occurrence, whereas selectOccurrence sets both together.
void selectDay(AppContext& c, const Date& d) {
  c.selectedDay = d;
  c.daySelected = true;
  c.selection = Selection{};
  c.redrawRequested = true;
}

Selection selectionOf(const budget::LedgerEntry& e) {
  // The date is part of the identity because one transaction can have several occurrences.
  return Selection{e.transaction()->id, e.adjustmentId(), e.date(), true};
}

void selectOccurrence(AppContext& c, const budget::LedgerEntry& e) {
  c.selection = selectionOf(e);
  c.selectedDay = e.date();
  c.daySelected = true;
  c.redrawRequested = true;
}

bool pageJustOpened(const AppContext& c, int page) {
  return c.page == page && (c.frameCounter == 0 || c.pageFirstFrame);
}

void switchPage(AppContext& c, int page) {
  if (page == c.page) return;
  // Help and Account are side trips: leaving them keeps the page they were entered from.
  if (c.page != pageHelp && c.page != pageAccount) c.returnPage = c.page;
  c.page = std::uint8_t(page);
  c.frameCounter = 0;
  ui::closePopup(*c.ui);
  c.redrawRequested = true;
}

// ---- toasts, confirm box, tour ---------------------------------------------------------

void showToast(AppContext& c, std::string_view text, std::int64_t kind, double seconds) {
  // The end is stored as a moment on the UI clock, not as a duration: 4 seconds asked for at time
  // 10 gives 14.
  c.toasts.push_back(Toast{std::string(text), kind, c.ui->time + seconds});
  c.redrawRequested = true;
}

void toastSuccess(AppContext& c, std::string_view text) { showToast(c, text, 1, 4); }
void toastError(AppContext& c, std::string_view text) { showToast(c, text, 2, 6); }

// Returns at once without an answer; `actionId` says which question was asked. There is one box,
// so a second call replaces a question still open.
void askConfirm(AppContext& c, std::string_view title, std::string_view message, std::string_view actionId,
                std::string_view yesLabel, std::string_view noLabel, bool danger) {
  c.confirm.title = title;
  c.confirm.message = message;
  c.confirm.actionId = actionId;
  c.confirm.yesLabel = yesLabel;
  c.confirm.noLabel = noLabel;
  c.confirm.danger = danger;
  // The window state is created on the first question and reused by later ones.
  if (!c.confirm.window) c.confirm.window = std::make_shared<ui::WindowState>();
  c.confirm.window->open = true;
  c.redrawRequested = true;
}

void registerTourTarget(AppContext& c, const std::string& name, const Rect& rect) {
  // Rects are recorded only while a tour runs; a name registered again takes its latest rect.
  if (c.tourStep < 0) return;
  c.tourTargets[name] = rect;
}

void startTour(AppContext& c) {
  c.tourStep = 0;
  switchPage(c, pageCalendar);
}

}  // namespace qm::app
