// The PDF writer beside libharu: a 200-page register, 50 rows a page of six
// texts each (date, description, category, account, amount, balance) in
// three built-in faces (sans regular and semibold, mono regular), 8 points,
// on Letter pages, compressed. Both sides do the same work in every round:
// read and parse the three font files (libharu has no other way to take a
// font), place the 60 000 texts and write the file. Warm runs reuse the memory
// the previous run freed; cold runs first hand freed memory back to the
// system (malloc_trim), so every page of the output is touched fresh.
#include <benchmark/benchmark.h>
#include <hpdf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.h"
#include "codecs/ttf.h"
#include "exchange/pdf.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

using qm::exchange::PdfFontStyle;

// A set but empty QM_SOURCE_DIR counts as unset, so the path compiled in through the macro of the
// same name is used.
std::string sourceDir() {
  if (const char* env = std::getenv("QM_SOURCE_DIR"); env && *env) return env;
  return QM_SOURCE_DIR;
}

std::string facePath(const char* file) { return sourceDir() + "/resources/fonts/" + file; }

constexpr int kPages = 200;
constexpr int kRowsPerPage = 50;
// Millimetres, as are the cell and row positions. The libharu side converts them to points itself.
constexpr double kPageW = 215.9, kPageH = 279.4;
constexpr double kSize = 8;

// One text of a row. The text is UTF-8 and some of it lies outside ASCII, so both writers must map
// code points to glyphs.
struct Cell {
  double x;  // mm
  PdfFontStyle style;
  std::string text;
};
// The y is measured in millimetres down from the top edge of the page and shared by the row's
// cells.
struct Row {
  double y;
  std::vector<Cell> cells;
};

// Formats cents as dollars with the sign ahead of the currency mark: 1234567 gives $12,345.67 and
// -5 gives -$0.05.
std::string money(long cents) {
  const bool negative = cents < 0;
  unsigned long v = static_cast<unsigned long>(negative ? -cents : cents);
  std::string whole = std::to_string(v / 100);
  // Commas go in from the right, so an insertion never shifts the places still to come. Stopping
  // at i > 0 avoids a leading comma: 12345 gets one at index 2, while 123 starts at 0 and gets
  // none.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), 1, ',');
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lu", v % 100);
  return std::string(negative ? "-$" : "$") + whole + "." + frac;
}

// The register's rows, page by page.
const std::vector<std::vector<Row>>& registerPages() {
  static const std::vector<std::vector<Row>> pages = [] {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* descriptions[] = {"Grocery Store", "Rent \xE2\x80\x93 March", "Electric & Gas", "Salary",
                                  "Caf\xC3\xA9 Au Lait", "Insurance premium (car)", "Transfer to Savings",
                                  "Phone bill", "Pharmacy", "Gym membership", "Book shop", "Water utility"};
    const char* categories[] = {"Groceries", "Housing", "Utilities", "Income", "Dining", "Insurance", "Transfer",
                                "Phone", "Health", "Fitness", "Books", "Utilities"};
    const char* accounts[] = {"Checking", "Credit Card", "Savings \xE2\x86\x92 Checking", "Cash"};
    std::vector<std::vector<Row>> out(kPages);
    long balance = 1234567;
    unsigned seed = 7;
    for (int p = 0; p < kPages; ++p)
      for (int r = 0; r < kRowsPerPage; ++r) {
        // Unsigned arithmetic, so overflow wraps by definition instead of being undefined.
        seed = seed * 1103515245u + 12345u;
        // k picks the description and the category together. Both tables need 12 entries in
        // matching order, and the modulus must follow if they grow.
        const int k = static_cast<int>((seed >> 8) % 12);
        // Only entry 3, the salary, is money in. The remainder is cast to long before the
        // multiplication because -1 times an unsigned value would wrap to a large positive number.
        // Amounts stay below $2,500.00 either way.
        const long amount = (k == 3 ? 1 : -1) * static_cast<long>((seed >> 4) % 250000);
        balance += amount;
        // A running row number across pages, 0 to 9999, which advances the date by one day per
        // row.
        const int day = p * kRowsPerPage + r;
        // Months have 28 days here and years 336, so no calendar rules are needed. Row 9999 gives
        // month index 357 % 12 = 9, day 3 + 1 and year 2024 + 29, that is Oct 4, 2053.
        const std::string date = std::string(months[(day / 28) % 12]) + " " + std::to_string(day % 28 + 1) + ", " +
                                 std::to_string(2024 + day / 336);
        // Rows run from 20 mm to 20 + 49 * 5 = 265 mm, which keeps the last one on the 279.4 mm
        // page.
        Row row{20 + r * 5.0, {}};
        row.cells = {{12, PdfFontStyle::regular, date},
                     {38, PdfFontStyle::regular, std::string(descriptions[k]) + " #" + std::to_string(day % 97)},
                     {95, PdfFontStyle::regular, categories[k]},
                     {122, PdfFontStyle::regular, accounts[(seed >> 12) % 4]},
                     {160, PdfFontStyle::mono, money(amount)},
                     {185, PdfFontStyle::bold, money(balance)}};
        out[static_cast<std::size_t>(p)].push_back(std::move(row));
      }
    return out;
  }();
  return pages;
}

// Reads and parses the fonts anew on each call, since that work belongs to the measured round.
// Caching the faces here would favour this side over libharu.
std::shared_ptr<qm::exchange::PdfDocument> registerDocument() {
  const auto regular = qm::codecs::parseTrueType(qm::base::readFileBytes(facePath("IBMPlexSans-Regular.ttf")));
  const auto semibold = qm::codecs::parseTrueType(qm::base::readFileBytes(facePath("IBMPlexSans-SemiBold.ttf")));
  const auto mono = qm::codecs::parseTrueType(qm::base::readFileBytes(facePath("IBMPlexMono-Regular.ttf")));
  auto doc = qm::exchange::newPdfDocument(regular, semibold);
  doc->mono = mono;
  doc->title = "Register";
  for (const auto& page : registerPages()) {
    const std::int64_t p = qm::exchange::addPdfPage(*doc, kPageW, kPageH);
    for (const Row& row : page)
      for (const Cell& c : row.cells)
        qm::exchange::addPdfText(*doc, p, c.x, row.y, c.text, kSize, c.style, qm::exchange::pdfRgb(0.1, 0.1, 0.15));
  }
  return doc;
}

void renderOurs(benchmark::State& state, bool cold) {
  // Builds the shared rows before the loop, so the first round isn't charged for making them.
  registerPages();
  std::size_t size = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const auto doc = registerDocument();
    const qm::base::Bytes bytes = qm::exchange::renderPdf(*doc);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

void haruError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
  throw std::runtime_error("libharu error " + std::to_string(error) + "/" + std::to_string(detail));
}

void renderLibharu(benchmark::State& state, bool cold) {
  const auto& pages = registerPages();
  const std::string paths[3] = {facePath("IBMPlexSans-Regular.ttf"), facePath("IBMPlexSans-SemiBold.ttf"),
                                facePath("IBMPlexMono-Regular.ttf")};
  std::size_t size = 0;
  std::vector<HPDF_BYTE> out;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    HPDF_Doc pdf = HPDF_New(haruError, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_UseUTFEncodings(pdf);
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, "Register");
    HPDF_Font fonts[3];
    for (int i = 0; i < 3; ++i)
      fonts[i] = HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, paths[i].c_str(), HPDF_TRUE), "UTF-8");
    // Points per millimetre: the page becomes 612 by 792 points.
    const double k = 72 / 25.4;
    for (const auto& rows : pages) {
      HPDF_Page page = HPDF_AddPage(pdf);
      HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageW * k));
      HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageH * k));
      for (const Row& row : rows)
        for (const Cell& c : row.cells) {
          // The index follows the order of paths above: regular, semibold, mono.
          const int f = c.style == PdfFontStyle::mono ? 2 : c.style == PdfFontStyle::bold ? 1 : 0;
          HPDF_Page_BeginText(page);
          HPDF_Page_SetFontAndSize(page, fonts[f], static_cast<HPDF_REAL>(kSize));
          HPDF_Page_SetRGBFill(page, 0.1f, 0.1f, 0.15f);
          // PDF measures y up from the bottom edge, so the row's distance from the top is
          // subtracted: y = 20 becomes 259.4 mm, about 735.3 points.
          HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(c.x * k), static_cast<HPDF_REAL>((kPageH - row.y) * k),
                            c.text.c_str());
          HPDF_Page_EndText(page);
        }
    }
    HPDF_SaveToStream(pdf);
    // n is the buffer's capacity going into the read below and the number of bytes delivered
    // coming out, hence size is taken from it afterwards.
    HPDF_UINT32 n = HPDF_GetStreamSize(pdf);
    out.resize(n);
    HPDF_ReadFromStream(pdf, out.data(), &n);
    size = n;
    // The stream belongs to the document, so the bytes must be copied out before this call.
    HPDF_Free(pdf);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

}  // namespace

// The captured flag selects cold runs and has to agree with the warm or cold in the name. Both
// sides of a case share the name up to the slash.
BENCHMARK_CAPTURE(renderOurs, "", false)->Name("render 200-page register warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLibharu, "", false)
    ->Name("render 200-page register warm/libharu")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderOurs, "", true)->Name("render 200-page register cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLibharu, "", true)
    ->Name("render 200-page register cold/libharu")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
