// The workbook writer beside libxlsxwriter: five sheets of 2000 rows by ten
// columns (100 000 cells: texts with "&" and accents, plain and bold
// numbers, money in red, green and no colour, a blue header row, column
// widths), from the same source rows to a finished file on both sides: ours
// makes each sheet's rows one at a time while the package is built in memory
// (as the program writes large sheets; "ours-cells-held" holds every cell in
// the workbook first, as for small ones) and writes it; libxlsxwriter writes its cells and closes the workbook (in its default mode,
// with a shared string table, and in its constant-memory mode, which writes
// texts inline as ours does). Both write to the same folder, in memory
// (/dev/shm) where the system has one. Warm runs reuse the memory the
// previous run freed; cold runs first hand freed memory back to the system
// (malloc_trim), so every page is touched fresh. Each row counts the pages
// the system handed out per run ("fresh pages").
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "exchange/xlsx.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

namespace fs = std::filesystem;
using qm::exchange::XlsxCell;

constexpr int kSheets = 5;
constexpr int kRows = 2000;  // a header row and 1999 rows of data
constexpr int kColumns = 10;

const char* kHeaders[kColumns] = {"Date", "Description", "Category", "Account", "Amount",
                                  "Balance", "Count", "Note", "Share", "Running"};
const double kWidths[kColumns] = {12, 36, 18, 18, 14, 14, 8, 30, 10, 14};

struct SourceRow {
  std::string date, description, category, account, note;
  double amount, balance, count, share, running;
};

const std::vector<SourceRow>& sourceRows() {
  static const std::vector<SourceRow> rows = [] {
    const char* descriptions[] = {"Grocery Store", "Rent & Utilities", "Caf\xC3\xA9 Au Lait", "Salary",
                                  "Transfer \xE2\x86\x92 Savings", "Phone bill"};
    const char* categories[] = {"Groceries", "Housing", "Dining", "Income", "Transfer", "Phone"};
    std::vector<SourceRow> out;
    unsigned seed = 3;
    double balance = 12345.67;
    for (int r = 0; r < kRows - 1; ++r) {
      seed = seed * 1103515245u + 12345u;
      const int k = static_cast<int>((seed >> 8) % 6);
      const double amount = (k == 3 ? 1 : -1) * static_cast<double>((seed >> 4) % 250000) / 100;
      balance += amount;
      char date[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", r / 28 % 12 + 1, r % 28 + 1);
      out.push_back({date, std::string(descriptions[k]) + " #" + std::to_string(r % 97), categories[k],
                     r % 3 ? "Checking" : "Credit Card", r % 5 ? "" : "note <" + std::to_string(r) + "> & more",
                     amount, balance, static_cast<double>(r % 31), (r % 100) / 7.0, balance - amount});
    }
    return out;
  }();
  return rows;
}

const std::string& folder() {
  static const std::string dir = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path d = base / ("qm-xlsx-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d.string();
  }();
  return dir;
}

using qm::bench::minorFaults;

constexpr std::uint32_t kRed = 0xFFBD3838;
constexpr std::uint32_t kGreen = 0xFF21763C;

void sourceRow(const SourceRow& r, XlsxCell (&row)[kColumns]) {
  row[0] = qm::exchange::xlsxTextCell(r.date);
  row[1] = qm::exchange::xlsxTextCell(r.description);
  row[2] = qm::exchange::xlsxTextCell(r.category);
  row[3] = qm::exchange::xlsxTextCell(r.account);
  row[4] = qm::exchange::xlsxMoneyCell(r.amount, false, r.amount < 0 ? kRed : kGreen);
  row[5] = qm::exchange::xlsxMoneyCell(r.balance);
  row[6] = qm::exchange::xlsxNumberCell(r.count);
  row[7] = qm::exchange::xlsxTextCell(r.note);
  row[8] = qm::exchange::xlsxNumberCell(r.share, true);
  row[9] = qm::exchange::xlsxMoneyCell(r.running, true, r.running < 0 ? kRed : kGreen);
}

// Ours as the program writes a large sheet: its rows made while the package
// is written, one at a time (held = false), or every cell made first and held
// in the workbook (held = true), as for small sheets.
void buildOurs(benchmark::State& state, bool cold, bool held) {
  const auto& rows = sourceRows();
  const std::string path = folder() + (held ? "/ours-held.xlsx" : "/ours.xlsx");
  std::size_t size = 0;
  const long faults = minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    qm::exchange::XlsxWorkbook wb;
    for (int s = 0; s < kSheets; ++s) {
      qm::exchange::XlsxSheet& sheet = wb.sheets.emplace_back();
      sheet.name = "Sheet " + std::to_string(s + 1);
      sheet.columnWidths.assign(std::begin(kWidths), std::end(kWidths));
      if (!held) {
        sheet.makeRows = [&rows](const qm::exchange::XlsxRowSink& give) {
          XlsxCell row[kColumns];
          for (int c = 0; c < kColumns; ++c) row[c] = qm::exchange::xlsxTextCell(kHeaders[c], false, true);
          give(row);
          for (const SourceRow& r : rows) {
            sourceRow(r, row);
            give(row);
          }
        };
        continue;
      }
      sheet.rows.reserve(kRows);
      std::vector<XlsxCell>& header = sheet.rows.emplace_back();
      for (const char* h : kHeaders) header.push_back(qm::exchange::xlsxTextCell(h, false, true));
      for (const SourceRow& r : rows) {
        XlsxCell row[kColumns];
        sourceRow(r, row);
        sheet.rows.emplace_back(std::make_move_iterator(std::begin(row)), std::make_move_iterator(std::end(row)));
      }
    }
    // Written from the package's own bytes, as the program saves it.
    const qm::base::Bytes bytes = qm::exchange::buildXlsx(wb);
    qm::base::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    size = bytes.size();
  }
  qm::bench::countFreshPages(state, minorFaults() - faults);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

lxw_color_t rgbOf(std::uint32_t argb) { return static_cast<lxw_color_t>(argb & 0xFFFFFF); }

void buildLibxlsxwriter(benchmark::State& state, bool cold, bool constantMemory) {
  const auto& rows = sourceRows();
  const std::string path = folder() + (constantMemory ? "/theirs-constant.xlsx" : "/theirs.xlsx");
  std::string tmp = folder();
  const long faults = minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    lxw_workbook_options options = {constantMemory ? LXW_TRUE : LXW_FALSE, tmp.data(), LXW_FALSE};
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, 0x2A68B7);
    const char* money = "\"$\"#,##0.00;[Red]\\-\"$\"#,##0.00";
    auto moneyFormat = [&](bool bold, std::uint32_t colour) {
      lxw_format* f = workbook_add_format(wb);
      format_set_num_format(f, money);
      if (bold) format_set_bold(f);
      if (colour) format_set_font_color(f, rgbOf(colour));
      return f;
    };
    lxw_format* plainMoney = moneyFormat(false, 0);
    lxw_format* red = moneyFormat(false, kRed);
    lxw_format* green = moneyFormat(false, kGreen);
    lxw_format* boldRed = moneyFormat(true, kRed);
    lxw_format* boldGreen = moneyFormat(true, kGreen);
    lxw_format* number = workbook_add_format(wb);
    format_set_num_format_index(number, 4);
    lxw_format* boldNumber = workbook_add_format(wb);
    format_set_num_format_index(boldNumber, 4);
    format_set_bold(boldNumber);
    for (int s = 0; s < kSheets; ++s) {
      lxw_worksheet* ws = workbook_add_worksheet(wb, ("Sheet " + std::to_string(s + 1)).c_str());
      for (int c = 0; c < kColumns; ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), kWidths[c], nullptr);
      for (int c = 0; c < kColumns; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), kHeaders[c], header);
      lxw_row_t n = 1;
      for (const SourceRow& r : rows) {
        worksheet_write_string(ws, n, 0, r.date.c_str(), nullptr);
        worksheet_write_string(ws, n, 1, r.description.c_str(), nullptr);
        worksheet_write_string(ws, n, 2, r.category.c_str(), nullptr);
        worksheet_write_string(ws, n, 3, r.account.c_str(), nullptr);
        worksheet_write_number(ws, n, 4, r.amount, r.amount < 0 ? red : green);
        worksheet_write_number(ws, n, 5, r.balance, plainMoney);
        worksheet_write_number(ws, n, 6, r.count, number);
        worksheet_write_string(ws, n, 7, r.note.c_str(), nullptr);
        worksheet_write_number(ws, n, 8, r.share, boldNumber);
        worksheet_write_number(ws, n, 9, r.running, r.running < 0 ? boldRed : boldGreen);
        ++n;
      }
    }
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter could not write");
  }
  qm::bench::countFreshPages(state, minorFaults() - faults);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void cleanUp() { if (!std::getenv("QM_KEEP")) fs::remove_all(folder()); }

}  // namespace

BENCHMARK_CAPTURE(buildOurs, "", false, false)->Name("workbook 100k cells warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildOurs, "", false, true)
    ->Name("workbook 100k cells warm/ours-cells-held")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildLibxlsxwriter, "", false, false)
    ->Name("workbook 100k cells warm/libxlsxwriter")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildLibxlsxwriter, "", false, true)
    ->Name("workbook 100k cells warm/libxlsxwriter-constant-memory")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildOurs, "", true, false)->Name("workbook 100k cells cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildOurs, "", true, true)
    ->Name("workbook 100k cells cold/ours-cells-held")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildLibxlsxwriter, "", true, false)
    ->Name("workbook 100k cells cold/libxlsxwriter")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildLibxlsxwriter, "", true, true)
    ->Name("workbook 100k cells cold/libxlsxwriter-constant-memory")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Not the same deflate work on both sides, and the difference is against
  // ours: the reference packs its parts with zlib at level 6 (its sheet part
  // recompressed at zlib's level 6 gives its member byte for byte); ours
  // packs harder at its own level 6, and its sheet parts are a third longer.
  for (const char* name : {"workbook 100k cells warm", "workbook 100k cells cold"})
    qm::bench::setCaseNote(name,
                           "both deflate at level 6, but not the same work: ours packs its own level 6 harder than "
                           "zlib's (a sheet part of 1 239 123 bytes to 124 454, where zlib's level 6 gives 128 632) "
                           "and writes a third more sheet text (every text cell carries xml:space=\"preserve\" "
                           "and its format, as our format defines; the reference writes 936 321 bytes a sheet). "
                           "ours-cells-held is ours too, every cell made and held before the package is built");
  const int status = qm::bench::runWithRatios(argc, argv);
  cleanUp();
  return status;
}
