// The OFX export as the user starts it: the range of the export card, the
// statement stamped now, saved at the chosen path.
#include "app/context.h"
#include "base/clock.h"
#include "exchange/ofx.h"
#include "exchange/saved_file.h"

namespace qm::exchange {

OfxRange ofxDefaultRange(const Date& today) {
  const Date first = budget::initDate(today.year, today.month, 1);
  return {first, budget::lastOfMonth(budget::addMonths(first, 3))};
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
