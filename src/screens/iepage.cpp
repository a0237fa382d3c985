// The import page: loading a statement into the review, the page frame, the
// first card (choose a file) and the completion card. The review card is in
// iepage_review.cpp.
#include "screens/iepage.h"

#include <new>
#include <optional>
#include <utility>

#include "app/file_requests.h"
#include "app/operations.h"
#include "app/widgets.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "budget/ledger.h"
#include "exchange/ofx.h"
#include "exchange/saved_file.h"
#include "platform/icons.h"
#include "screens/iepage_parts.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::screens {

using namespace exchange;

using iepage::advance;
using iepage::pt;
using iepage::take;

// ---- loading ----------------------------------------------------------------------

bool isCreditCardStatement(std::string_view text) {
  // OFX keeps card accounts apart from bank accounts: their statements come in
  // a message set and an account block of their own.
  return text.find("<CREDITCARDMSGSRSV1>") != std::string_view::npos ||
         text.find("<CCACCTFROM>") != std::string_view::npos;
}

// The stored type outranks the name: an account of another type called "Card fees" is no card
// account, while an untyped "Credit Card" is one, since the name is lowered before the search.
bool isCardAccount(const budget::Account& a) {
  if (a.account_type == "credit") return true;
  // The accounts a new budget starts with carry no type; their names say it.
  return a.account_type.empty() && base::toLowerAscii(a.name).find("card") != std::string::npos;
}

// Picks the account name for rows that bring none. A card statement goes to the default account if
// that is a card, else to the first card account among the choices. Failing that, and for other
// statements, it goes to the default, then to the first choice, and is empty when there are no
// accounts at all.
std::string defaultImportAccount(const budget::BudgetData& data, bool creditCard) {
  // A default id naming no account (deleted on another device, or brought in
  // by a snapshot) counts as no default: the rows must land in a real account.
  const std::int64_t i = budget::findAccount(data, data.user.default_account_id);
  // A negative index means not found and becomes a null pointer, which each later use checks
  // first.
  const budget::Account* chosen = i >= 0 ? &data.accounts[std::size_t(i)] : nullptr;
  const std::vector<budget::Account> choices = budget::accountChoices(data);
  // A card's statement goes to a card account rather than the everyday one.
  if (creditCard && !(chosen && isCardAccount(*chosen)))
    for (const budget::Account& a : choices)
      if (isCardAccount(a)) return a.name;
  if (chosen) return chosen->name;
  return choices.empty() ? std::string() : choices.front().name;
}

// Everything is built in local variables, and the review's rows are replaced only after parsing,
// marking and counting have succeeded. A failure on the way therefore leaves the earlier rows and
// stage in place and sets only the error text, which chooseCard shows.
void importOfxFile(app::AppContext& c, const std::string& path) {
  ImportReview& review = c.importReview;
  review.error.clear();
  // Shifting right by 20 turns bytes into units of 1024 * 1024, so 33554432 would read as 32 MB.
  const std::string tooLarge = fileNameOf(path) + " is too large to import: a statement may hold up to " +
                               std::to_string(kLargestStatementBytes >> 20) + " MB.";
  std::vector<ImportRow> rows;
  ImportCounts counts;
  try {
    // An empty optional is taken to mean that the file exceeds the limit; errors thrown as
    // base::Error are reported by the catch below.
    std::optional<std::string> text = base::readFileUpTo(path, kLargestStatementBytes);
    if (!text) {
      review.error = tooLarge;
      return;
    }
    rows = parseOfx(*text);
    const bool creditCard = isCreditCardStatement(*text);
    // Gives back the raw text, which can be as large as the limit, before the remaining work on
    // the rows. Anything that reads the text has to come above this line, as the card test does.
    text.reset();
    if (rows.empty()) {
      review.error = "No transactions were found in " + fileNameOf(path) + ". Is it an OFX or QFX file?";
      return;
    }
    detectRecurring(rows);
    markDuplicates(rows, *c.store->data);
    const std::string account = defaultImportAccount(*c.store->data, creditCard);
    for (ImportRow& row : rows) {
      // Depends on the status, so it must come after markDuplicates. Duplicates and rows with an
      // import error start out unselected.
      row.selected = row.status != "duplicate" && row.import_error.empty();
      // Only rows without an account get the fallback; one the statement already named is kept.
      if (row.account.empty()) row.account = account;
    }
    counts = importCounts(rows);
  } catch (const base::Error& e) {
    review.error = std::string("Could not read the file: ") + e.what();
    return;
  } catch (const std::bad_alloc&) {
    // Nothing of the statement is kept; the review and the budget stay as they were.
    review.error = "Could not import " + fileNameOf(path) + ": there is not enough memory to read it.";
    return;
  }
  review.counts = counts;
  // The sums are reset first, or a second import would add its amounts to those of the one before.
  review.amounts = {};
  for (const ImportRow& row : rows) review.amounts.add(row.amount);
  // The move empties the local rows, so the loop that adds up the amounts has to come before it.
  review.rows = std::move(rows);
  review.file_name = fileNameOf(path);
  review.filter.clear();
  // -1 means that no row is being edited. An index or a filter left from the earlier statement
  // would apply to rows that are no longer there.
  review.editing_row = -1;
  // Stage 1 makes drawImportSection show the review card; 0 stands for choosing a file and 2 for
  // the completed import.
  review.stage = 1;
  c.redrawRequested = true;
}

// ---- the page -----------------------------------------------------------------------

namespace {

void backLink(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const Rect row = take(u, pt(c, 28));
  const double size = pt(c, 13);
  const std::string label = app::pageTitle(app::pageAccount);
  // The area begins 6 left of the row and is 30 wider than the text: the label starts 24 in,
  // behind the chevron, which leaves 6 on its right. The hover background and the click use this
  // same rectangle.
  const Rect area{row.x - pt(c, 6), row.y, app::measureTextWeighted(c, label, size, 500) + pt(c, 30), row.h};
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "ie-back"), area);
  iepage::noteRect("ie-back", area);
  if (in.hovered) platform::fillRoundRect(*c.renderer, area, pt(c, 6), t.hover);
  platform::drawNamedIcon(*c.renderer, "chevron_left", Rect{area.x + pt(c, 4), area.y + pt(c, 5), pt(c, 18), pt(c, 18)},
                          t.textSecondary);
  app::drawTextWeighted(c, label, Rect{area.x + pt(c, 24), area.y, area.w, area.h}, size,
                        t.textSecondary, 0, 500);
  // The page is switched last, after the link has been drawn for this frame.
  if (in.clicked) app::switchPage(c, app::pageAccount);
}

void chooseCard(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const ImportReview& review = c.importReview;
  app::drawTextWeighted(c, "Import from OFX / QFX", take(u, pt(c, 26)), pt(c, 18), t.text, 0, 700);
  advance(u, pt(c, 4));
  const double textSize = pt(c, 13);
  for (const std::string& line :
       ui::wrapText("Open a bank or financial export file to preview and selectively import transactions.", u,
                    ui::layoutRect(u).w, textSize)) {
    app::drawTextWeighted(c, line, take(u, pt(c, 20)), textSize, t.textSecondary, 0, 400);
  }
  advance(u, pt(c, 14));

  const Rect area = take(u, pt(c, 180));
  platform::Renderer& r = *c.renderer;
  platform::fillRoundRect(r, area, pt(c, 12), platform::withAlpha(t.track, 0.5));
  // A line is drawn centered on its path, so the corners move in by half its width, 0.75 of 1.5,
  // to keep the dashes inside the box.
  const double lw = pt(c, 1.5), dash = pt(c, 6), gap = pt(c, 4), in = lw / 2;
  const double x0 = area.x + in, y0 = area.y + in, x1 = area.x + area.w - in, y1 = area.y + area.h - in;
  platform::drawDashedLine(r, {x0, y0}, {x1, y0}, lw, t.borderStrong, dash, gap);
  platform::drawDashedLine(r, {x1, y0}, {x1, y1}, lw, t.borderStrong, dash, gap);
  platform::drawDashedLine(r, {x1, y1}, {x0, y1}, lw, t.borderStrong, dash, gap);
  platform::drawDashedLine(r, {x0, y1}, {x0, y0}, lw, t.borderStrong, dash, gap);

  // The contents sit at fixed offsets within the 180 high box: the icon from 22 to 58, the line of
  // text from 64 to 86, the button from 96 and the formats from 140 to 160. Making one taller
  // means moving those below it.
  const double icon = pt(c, 36);
  platform::drawNamedIcon(r, "upload", Rect{area.x + (area.w - icon) / 2, area.y + pt(c, 22), icon, icon}, t.accent);
  const char* line = platform::usesAsyncFilePicker(*c.window) ? "Pick a file from your device" : "Drop a file on the window, or";
  app::drawTextWeighted(c, line, Rect{area.x, area.y + pt(c, 64), area.w, pt(c, 22)}, pt(c, 13.5), t.text, 0.5, 600);
  const double bw = pt(c, 140);
  const Rect button{area.x + (area.w - bw) / 2, area.y + pt(c, 96), bw, ui::controlHeight(u)};
  iepage::noteRect("ie-choose", button);
  // This only asks for a file, tagged as a statement to import; no result is read here, so nothing
  // in the review changes with the press.
  if (app::appButton(c, "ie-choose", "Choose File", button, "primary"))
    app::chooseFile(c, app::fpImportStatement, {".ofx", ".qfx"}, "", "");
  app::drawTextWeighted(c, "Supports: .ofx, .qfx  (Quicken, most banks)",
                        Rect{area.x, area.y + pt(c, 140), area.w, pt(c, 20)}, pt(c, 11.5), t.textMuted, 0.5, 400);

  if (!review.error.empty()) {
    advance(u, pt(c, 10));
    app::drawTextWeighted(c, review.error, take(u, pt(c, 22)), pt(c, 12.5), t.danger, 0, 500);
  }
}

void completeCard(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  ImportReview& review = c.importReview;
  const Rect iconRow = take(u, pt(c, 56));
  // The icon is a square with sides of the row's height, centered by halving the width left over.
  platform::drawNamedIcon(*c.renderer, "check_circle",
                          Rect{iconRow.x + (iconRow.w - iconRow.h) / 2, iconRow.y, iconRow.h, iconRow.h}, t.success);
  advance(u, pt(c, 10));
  app::drawTextWeighted(c, "Import Complete", take(u, pt(c, 30)), pt(c, 20), t.text, 0.5, 700);
  advance(u, pt(c, 4));
  // The figures wrap on a narrow card rather than run past its edges.
  for (const std::string& line : ui::wrapText(review.summary, u, ui::layoutRect(u).w, pt(c, 13)))
    app::drawTextWeighted(c, line, take(u, pt(c, 20)), pt(c, 13), t.textSecondary, 0.5, 400);
  advance(u, pt(c, 16));
  const Rect row = take(u, ui::controlHeight(u));
  const double w1 = pt(c, 150), w2 = pt(c, 190), gap = pt(c, 10);
  // Centers the two buttons as one group: 150 + 10 + 190 is 350, so a row 600 wide starts them 125
  // in.
  const double x = row.x + (row.w - (w1 + gap + w2)) / 2;
  const Rect view{x, row.y, w1, row.h}, another{x + w1 + gap, row.y, w2, row.h};
  iepage::noteRect("ie-viewcal", view);
  iepage::noteRect("ie-another", another);
  if (app::appButton(c, "ie-viewcal", "View Calendar", view, "primary")) app::switchPage(c, app::pageCalendar);
  if (app::appButton(c, "ie-another", "Import Another File", another, "secondary")) {
    // Stage 0 brings back the file card on the next frame. The imported rows are dropped as well,
    // since importOfxFile fills the list afresh.
    review.stage = 0;
    review.rows.clear();
  }
}

}  // namespace

void drawImportSection(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  const std::int64_t stage = c.importReview.stage;
  const bool complete = stage == 2;
  // The frame's height is known only once the card has been laid out, so its top is remembered
  // here and the border is stroked at the end.
  const double top = ui::cursorY(u);
  advance(u, pt(c, complete ? 28 : 18));
  ui::indent(u, pt(c, 20));
  // The indent makes the left margin and this makes the right one. Both are undone below with the
  // same 20, so that the frame is measured on the full width and later items are not narrowed.
  ui::topLayout(u).rect.w -= pt(c, 20);
  if (stage == 1) drawReviewCard(c);
  else if (complete) completeCard(c);
  else chooseCard(c);
  ui::topLayout(u).rect.w += pt(c, 20);
  ui::unindent(u, pt(c, 20));
  advance(u, pt(c, complete ? 28 : 20));
  const Rect frame = ui::layoutRect(u);
  platform::strokeRoundRect(*c.renderer, Rect{frame.x, top, frame.w, ui::cursorY(u) - top}, pt(c, 14), 1,
                            u.theme.border);
}

void drawImportExportPage(app::AppContext& c, const Rect& rect) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  // Comes before the cards are drawn, because they note their rectangles as they go.
  iepage::beginRecording();
  const bool phone = c.phoneLayout;
  // Opened afresh (a dropped statement, the account page's link), the page
  // starts at its top, wherever it was left.
  if (app::pageJustOpened(c, app::pageImportExport)) ui::scrollState(u, ui::widgetId(u, "scrolliepage"))->offset = 0;
  iepage::setVisibleArea(ui::beginScrollArea(u, "iepage", rect, platform::transparent, false));
  const Rect area = ui::layoutRect(u);
  // The margins hold until the column reaches 1180: an area 1000 wide gives 944 with 28 on each
  // side, one 1600 wide gives 1180 with 210 on each side.
  const double width = std::min(area.w - 2 * pt(c, phone ? 12 : 28), pt(c, 1180));
  ui::pushLayout(u, Rect{area.x + (area.w - width) / 2, area.y, width, area.h});
  advance(u, pt(c, phone ? 14 : 24));
  backLink(c);
  if (phone) app::drawTextWeighted(c, "Import Transactions", take(u, pt(c, 30)), pt(c, 20), t.text, 0, 700);
  else app::drawTextWeighted(c, "Import Transactions", take(u, pt(c, 36)), pt(c, 24), t.text, 0, 700);
  advance(u, pt(c, phone ? 6 : 10));
  drawImportSection(c);
  advance(u, pt(c, 40));
  // The column's layout was pushed inside the scroll area, so it has to be popped before that area
  // is ended.
  ui::popLayout(u);
  ui::endScrollArea(u, "iepage");
}

}  // namespace qm::screens
