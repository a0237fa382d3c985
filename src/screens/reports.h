#pragma once
// Module reports: the financial report of a date range (the record
// `ReportData` that the application context keeps), its PDF and workbook
// forms, and saving them where the user chose.
//
// Every figure comes from the ledger; this module picks the calls, their range
// and account filter, and derives the monthly net. The report is recomputed
// only when its key changes: the range, the account filter or the store's
// change counter. Today's date is not part of the key.
//
// Sections: report data | PDF | workbook | saving.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/context.h"
#include "base/bytes.h"
#include "budget/ledger.h"
#include "codecs/ttf.h"
#include "exchange/pdf.h"
#include "exchange/xlsx.h"

namespace qm::screens {

using app::ReportData;
using budget::Date;
using exchange::PdfColor;
using exchange::PdfDocument;
using exchange::XlsxWorkbook;

// ---- Report data ------------------------------------------------------------------

// from = day 1 of the month, to = its last day.
void setReportMonth(ReportData& report, std::int64_t year, std::int64_t month);
void setReportMonth(app::AppContext& c, std::int64_t year, std::int64_t month);

// "2025-03-01|2025-03-31|0|17": from, to, the account filter (0 for all
// accounts) and the change counter.
std::string reportKey(const Date& from, const Date& to, std::int64_t accountFilter, std::int64_t changeCount);

// Fills every figure of the report for its from..to, the filter and today.
void fillReport(ReportData& report, const budget::BudgetData& data, std::int64_t accountFilter, const Date& today);

// Recomputes the report when the key of these inputs differs from its
// cache_key (stored before the figures are computed); true when it did.
bool updateReport(ReportData& report, const budget::BudgetData& data, std::int64_t accountFilter,
                  std::int64_t changeCount, const Date& today);

// The context's report brought up to date for the open store, the selected
// account and today; a recomputation asks for a redraw.
void computeReport(app::AppContext& c);

// How many times fillReport has run in this process (tests count
// recomputations with it).
std::int64_t reportComputationsForTesting();

// ---- PDF -------------------------------------------------------------------------------

// The faces the report sets its text in.
struct ReportFonts {
  std::shared_ptr<codecs::Font> regular, bold, mono;
};

// What the table drawers share: the page, its colours and the x of each column
// of the table being drawn (set before each table). Millimetres.
struct PdfReportLayout {
  double margin = 18;
  PdfColor text{0.14, 0.15, 0.17};
  double pageWidth = 215.9, pageHeight = 279.4;
  PdfColor green{0.129, 0.463, 0.235}, red{0.741, 0.22, 0.22}, rule{0.89, 0.9, 0.91};
  double columns[6] = {};
  double textScale = 1;  // below 1 when the register's figures are too wide for the page
};

// The register's header at y: the band and its six labels; y moves below it.
void pdfTableHeader(PdfDocument& doc, std::int64_t page, double& y, const PdfReportLayout& layout);
// One totals table at page and y: title, header band, a row per entry in the
// table's order (continued on new pages without the header), then a gap. net
// shows income minus expenses in place of the count.
void pdfAnalysisTable(PdfDocument& doc, std::int64_t& page, double& y, std::string_view title,
                      const budget::CategoryTotals& totals, bool net, PdfReportLayout& layout);

// The report laid out on US Letter pages, not yet written. accountLabel names
// the account filter in the subtitle.
std::shared_ptr<PdfDocument> layoutReportPdf(const ReportData& report, const ReportFonts& fonts,
                                             std::string_view accountLabel);
// The PDF bytes of the context's report.
base::Bytes buildReportPdf(app::AppContext& c);

// ---- Workbook ----------------------------------------------------------------------------

// The five sheets: Summary, Transactions, Categories, Accounts, Recurring.
// With rowsAsWritten their rows are made while the workbook is built instead
// of held as cells, and the workbook reads `report` and `accountLabel`, which
// must outlive it.
XlsxWorkbook reportWorkbook(const ReportData& report, std::string_view accountLabel, bool rowsAsWritten = false);
// The workbook bytes of the context's report.
base::Bytes buildReportXlsx(app::AppContext& c);

// ---- Saving -------------------------------------------------------------------

// Builds the PDF (purpose fpReportPdf) or the workbook (any other purpose),
// saves it over the path (the old file stays when anything fails) and says
// the outcome in a toast.
void saveReport(app::AppContext& c, const std::string& path, app::FilePurpose purpose);

// The file name a toast shows: what follows the last "/" or "\".
std::string reportFileName(std::string_view path);

}  // namespace qm::screens
