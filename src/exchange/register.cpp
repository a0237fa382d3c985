#include "exchange/register.h"

#include "exchange/ical.h"
#include "exchange/iepage.h"
#include "exchange/ofx.h"
#include "exchange/reportspage.h"

namespace qm::exchange {

void registerExchange(app::Hooks& h) {
  h.drawImportExportPage = drawImportExportPage;
  h.importOfxFile = importOfxFile;
  h.exportOfxFile = exportOfxFile;
  h.exportIcal = exportIcal;
  h.saveReport = saveReport;
  h.computeReport = [](app::AppContext& c) { computeReport(c); };
  h.setReportMonth = [](app::AppContext& c, std::int64_t year, std::int64_t month) { setReportMonth(c, year, month); };
}

}  // namespace qm::exchange
