// The OFX export as the user starts it: the range of the export card, the
// statement stamped now, saved at the chosen path.
#include <algorithm>

#include "app/context.h"
#include "app/datepicker.h"
#include "app/file_requests.h"
#include "app/forms.h"
#include "app/operations.h"
#include "app/widgets.h"
#include "base/clock.h"
#include "exchange/ofx.h"
#include "exchange/saved_file.h"
#include "ui/labels.h"
#include "ui/layout.h"

namespace qm::exchange {

OfxRange ofxDefaultRange(const Date& today) {
  const Date first = budget::initDate(today.year, today.month, 1);
  return {first, budget::lastOfMonth(budget::addMonths(first, 3))};
}

void drawOfxExportSection(app::AppContext& c) {
  ui::UiContext& u = *c.ui;
  Date& from = c.reports.exportFrom;
  Date& to = c.reports.exportTo;
  if (from.year == 0) {
    const OfxRange range = ofxDefaultRange(c.today);
    from = range.from;
    to = range.to;
  }
  ui::linkParagraph(u,
                    "Save your planned transactions as an OFX file for Quicken, Microsoft Money, YNAB and most "
                    "financial software. Recurring transactions are expanded, one entry per occurrence in the range.",
                    true, 0, {});
  ui::addSpacing(u, app::scalePx(c, 10));
  const std::vector<app::Rect> columns = app::layoutColumns(c, 2, 0, 12, true);
  for (int i = 0; i < 2; ++i) {
    app::beginArea(c, columns[std::size_t(i)]);
    app::fieldCaption(c, i == 0 ? "From" : "To");
    app::dateField(c, i == 0 ? "ie-from" : "ie-to", i == 0 ? from : to, ui::nextItemRect(u, ui::controlHeight(u)));
    app::endArea(c);
  }
  if (budget::cmpDate(to, from) < 0) to = from;
  ui::addSpacing(u, app::scalePx(c, 10));
  const app::Rect row = ui::nextItemRect(u, ui::controlHeight(u));
  const app::Rect button{row.x, row.y, std::min(row.w, app::scalePx(c, 170)), row.h};
  if (app::appButton(c, "ie-download", "Download OFX", button, "primary", "download"))
    app::chooseFile(c, app::fpExportOfx, {".ofx"}, "budget-" + budget::toIso(from) + ".ofx", "");
}

void exportOfxFile(app::AppContext& c, const std::string& path) {
  saveDocument(c, path, "Could not save the file: ", [&] {
    OfxRange range{c.reports.exportFrom, c.reports.exportTo};
    // Before the card has been shown the range is not set (year 0); the card
    // would show its default, so that is what is saved.
    if (range.from.year == 0) range = ofxDefaultRange(c.today);
    const std::string stamp = budget::formatCompactStamp(base::utcTime(base::nowSeconds()));
    return exportOfx(*c.store->data, range.from, range.to, stamp);
  });
}

}  // namespace qm::exchange
