// The statement import beside its references.
//
// Reading: parseOfx beside libofx (OpenSP underneath) on one SGML statement of
// 10 000 and of 100 000 transactions: both read the file and keep date,
// amount, FITID, name and memo of every transaction. Two sizes show whether
// the time per transaction stays the same.
//
// Scoring: markDuplicates of 1 000 statement rows against a budget of 5 000
// transactions, a fifth of them recurring; and the similarity alone on 20 000
// of the same row and transaction pairs (every 250th of the 5 000 000) beside
// Python's difflib, which times itself (tools/testing/difflib_ratio.py
// --time). The scoring compares only the pairs that pass the cheap tests
// first; difflib's time for all 5 000 000 is 250 times its figure here.
//
// Long descriptions: the similarity of the pairs of the fuzz finding (1 KB
// repetitive texts, where the plain Ratcliff-Obershelp recursion splits some
// hundred times and rescanned the grid each time) and of random 1 KB pairs,
// beside difflib and beside the quadratic bound: one pass of the suffix table
// over the same |a| |b| cells. markDuplicates of the fuzz finding's 100-row
// statement against its first statement's transaction runs as it does in the
// program.
//
// Memory: the peak heap parseOfx holds per MB of statement (the text, read
// first, counted too), for statements of 10 000 and 100 000 transactions
// ("peak_MB" per MB in the counter "per_MB").
//
// "cold" runs give every iteration memory fresh from the system (the
// allocator's free pages are handed back first), as the first import of a
// session sees it; "warm" ones reuse what the last iteration freed. On these
// machines a fresh page costs tens of microseconds, and 100 000 rows fill
// about 11 000 of them. So that large blocks can be reused at all, the
// allocator keeps them in its heap instead of mapping each one afresh.
#include <benchmark/benchmark.h>
#include <libofx/libofx.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "budget/dates.h"
#include "budget/model.h"
#include "exchange/ofx.h"
#include "exchange/support/outside_tools.h"
#include "cold_start.h"
#include "heap_peak.h"
#include "ratio_report.h"

extern "C" {
// libofx's message switches; off, so that its reports cost no time here.
extern int ofx_ERROR_msg, ofx_WARNING_msg, ofx_INFO_msg, ofx_STATUS_msg, ofx_PARSER_msg, ofx_show_position;
}

namespace {

using qm::budget::Date;

const char* const kPayees[] = {"AMAZON MKTPLACE", "Grocery Store", "SHELL OIL", "Netflix.com", "Corner Cafe",
                               "City Utilities", "PAYROLL ACME CORP", "Rent Payment", "Pharmacy", "Gym Membership",
                               "Online Transfer to SAVINGS", "Book Shop", "Hardware Depot", "Taxi", "Cinema"};

std::string statementPath(int count) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qm-ofx-bench-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(count) + ".ofx"))
          .string();
  std::mt19937 rng(static_cast<unsigned>(count));
  std::string s =
      "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
      "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
      "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<DTSERVER>20240101120000\n"
      "<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STATUS>\n<CODE>0\n"
      "<SEVERITY>INFO\n</STATUS>\n<STMTRS>\n<CURDEF>USD\n<BANKACCTFROM>\n<BANKID>123456789\n<ACCTID>0001\n"
      "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20000101\n<DTEND>20300101\n";
  std::int64_t day = qm::budget::daysFromCivil({2010, 1, 1});
  for (int i = 0; i < count; ++i) {
    day += rng() % 3 == 0 ? 1 : 0;
    const long cents = static_cast<long>(rng() % 200000) - 150000;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    s += "<STMTTRN>\n<TRNTYPE>";
    s += cents < 0 ? "DEBIT" : "CREDIT";
    s += "\n<DTPOSTED>" + qm::budget::toCompactDate(qm::budget::civilFromDays(day)) + "120000.000[-5:EST]\n";
    s += "<TRNAMT>" + std::string(amount) + "\n<FITID>" + std::to_string(9000000 + i) + "\n<NAME>" +
         kPayees[rng() % 15] + " " + std::to_string(rng() % 10000) + "\n";
    if (rng() % 2) s += "<MEMO>Card purchase &amp; fee " + std::to_string(rng() % 100) + "\n";
    s += "</STMTTRN>\n";
  }
  s += "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>100.00\n<DTASOF>20240101\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n"
       "</BANKMSGSRSV1>\n</OFX>\n";
  std::ofstream(path, std::ios::binary) << s;
  return path;
}

const std::string& statement(int count) {
  static std::string small = statementPath(10000), big = statementPath(100000);
  static const struct Cleanup {
    ~Cleanup() {
      std::remove(small.c_str());
      std::remove(big.c_str());
    }
  } cleanup;
  return count == 10000 ? small : big;
}

// Transactions per second: the same for both sizes when the work is linear.
void perTransaction(benchmark::State& state, int count) {
  state.SetItemsProcessed(state.iterations() * count);
}

using qm::bench::minorFaults;

// A warm run starts where two earlier runs left the allocator: after only one,
// the blocks it freed in another order than it took them still leave holes
// that the next run's large blocks do not fit.
template <typename Run>
void warmUp(const Run& run) {
  run();
  run();
}

void readOurs(benchmark::State& state, int count, bool cold) {
  const std::string& path = statement(count);
  std::size_t rows = 0;
  if (!cold) warmUp([&] { benchmark::DoNotOptimize(qm::exchange::parseOfx(qm::base::readFile(path)).data()); });
  const long faults = minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const auto read = qm::exchange::parseOfx(qm::base::readFile(path));
    rows = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  if (rows != static_cast<std::size_t>(count)) state.SkipWithError("parseOfx lost transactions");
  qm::bench::countFreshPages(state, minorFaults() - faults);
  perTransaction(state, count);
}

struct LibofxRow {
  time_t date = 0;
  double amount = 0;
  std::string fitid, name, memo;
};

int keepTransaction(const OfxTransactionData data, void* out) {
  LibofxRow r;
  if (data.date_posted_valid) r.date = data.date_posted;
  if (data.amount_valid) r.amount = data.amount;
  if (data.fi_id_valid) r.fitid = data.fi_id;
  if (data.name_valid) r.name = data.name;
  if (data.memo_valid) r.memo = data.memo;
  static_cast<std::vector<LibofxRow>*>(out)->push_back(std::move(r));
  return 0;
}

std::vector<LibofxRow> libofxRead(const std::string& path) {
  std::vector<LibofxRow> read;
  LibofxContextPtr context = libofx_get_new_context();
  ofx_set_transaction_cb(context, keepTransaction, &read);
  libofx_proc_file(context, path.c_str(), OFX);
  libofx_free_context(context);
  return read;
}

void readLibofx(benchmark::State& state, int count, bool cold) {
  ofx_ERROR_msg = ofx_WARNING_msg = ofx_INFO_msg = ofx_STATUS_msg = ofx_PARSER_msg = ofx_show_position = 0;
  const std::string& path = statement(count);
  std::size_t rows = 0;
  if (!cold) warmUp([&] { benchmark::DoNotOptimize(libofxRead(path).data()); });
  const long faults = minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const auto read = libofxRead(path);
    rows = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  if (rows != static_cast<std::size_t>(count)) state.SkipWithError("libofx lost transactions");
  qm::bench::countFreshPages(state, minorFaults() - faults);
  perTransaction(state, count);
}

// ---------------------------------------------------------------------------
// Scoring
// ---------------------------------------------------------------------------

struct Scoring {
  qm::budget::BudgetData data;
  std::vector<qm::exchange::ImportRow> rows;
};

// A payee as banks write them: one of about 1 200 names and a number.
std::string payee(std::mt19937& rng) {
  static const char* const first[] = {"Amazon", "Corner", "City", "Green", "Blue", "North", "Grand", "Sunny",
                                      "Royal", "Metro", "Golden", "Silver", "Union", "First", "River", "Oak",
                                      "Maple", "Harbor", "Summit", "Pioneer", "Liberty", "Central", "Valley",
                                      "Coastal", "Prime", "Star", "Eagle", "Pine", "Cedar", "Lake"};
  static const char* const second[] = {"Grocery", "Cafe", "Utilities", "Pharmacy", "Books", "Hardware",
                                       "Cinema", "Fitness", "Bakery", "Insurance", "Telecom", "Garage",
                                       "Dental", "Florist", "Pet Supply", "Electric", "Water Co", "Diner",
                                       "Tailor", "Travel", "Parking", "Market", "Deli", "Salon", "Clinic",
                                       "Outfitters", "Motors", "Payroll", "Rent", "Bank Fee", "Streaming",
                                       "Taxi", "Pizza", "Sushi", "Gas", "Laundry", "Optics", "Music", "Toys",
                                       "Garden"};
  return std::string(rng() % 3 ? "" : "POS ") + first[rng() % 30] + " " + second[rng() % 40] + " " +
         std::to_string(rng() % 100);
}

// 5 000 transactions over two years, every fifth recurring (monthly or
// weekly); 1 000 statement rows, a third of them copies of transactions with
// the amount or the day a little off.
const Scoring& scoring() {
  static const Scoring s = [] {
    Scoring out;
    std::mt19937 rng(42);
    const std::int64_t first = qm::budget::daysFromCivil({2023, 1, 1});
    for (int i = 0; i < 5000; ++i) {
      qm::budget::Transaction t;
      t.id = 1000 + i;
      t.description = payee(rng);
      t.amount = -static_cast<double>(rng() % 30000) / 100;
      t.start_date = qm::budget::civilFromDays(first + static_cast<std::int64_t>(rng() % 730));
      if (i % 5 == 0) {
        t.is_recurring = true;
        t.recurring_period = rng() % 4 ? "nth_1_months" : "nth_1_weeks";
        t.start_date = qm::budget::civilFromDays(first + static_cast<std::int64_t>(rng() % 90));
      }
      out.data.transactions.push_back(t);
    }
    for (int i = 0; i < 1000; ++i) {
      qm::exchange::ImportRow r;
      if (i % 3 == 0) {
        const auto& t = out.data.transactions[rng() % 5000];
        r.description = t.description;
        r.amount = t.amount * (rng() % 2 ? 1.0 : 1.05);
        r.date = qm::budget::addDays(t.start_date, static_cast<std::int64_t>(rng() % 7) - 3);
      } else {
        r.description = payee(rng);
        r.amount = -static_cast<double>(rng() % 30000) / 100;
        r.date = qm::budget::civilFromDays(first + static_cast<std::int64_t>(rng() % 730));
      }
      out.rows.push_back(r);
    }
    return out;
  }();
  return s;
}

void markOurs(benchmark::State& state, bool cold) {
  const Scoring& s = scoring();
  std::int64_t marked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = s.rows;
    state.ResumeTiming();
    qm::bench::coldStart(state, cold);
    qm::exchange::markDuplicates(rows, s.data);
    marked = 0;
    for (const auto& r : rows) marked += r.status != "new";
  }
  state.counters["marked rows"] = static_cast<double>(marked);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Every 250th pair of the 5 000 000 the scoring could compare.
const std::vector<std::pair<std::string, std::string>>& sampledPairs() {
  static const auto pairs = [] {
    const Scoring& s = scoring();
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < s.rows.size() * s.data.transactions.size(); k += 250)
      out.emplace_back(upper(s.rows[k / s.data.transactions.size()].description),
                       upper(s.data.transactions[k % s.data.transactions.size()].description));
    return out;
  }();
  return pairs;
}

void similarityOurs(benchmark::State& state) {
  const auto& pairs = sampledPairs();
  double sum = 0;
  for (auto _ : state)
    for (const auto& [a, b] : pairs) sum += qm::exchange::similarityRatio(a, b);
  benchmark::DoNotOptimize(sum);
  state.counters["pairs"] = static_cast<double>(pairs.size());
}

// difflib times itself over the pairs (reading and writing left out).
void runDifflib(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& pairs,
                const char* name, double scale = 1) {
  const std::string in = (std::filesystem::temp_directory_path() /
                          (std::string(name) + "-" + std::to_string(::getpid()) + ".txt"))
                             .string();
  {
    std::ofstream out(in);
    for (const auto& [a, b] : pairs) out << qm::exchange::testing::difflibHex(a) << ' ' << qm::exchange::testing::difflibHex(b) << '\n';
  }
  using namespace qm::exchange::testing;
  const std::string command =
      std::string(kPython) + " " + shellQuoted(toolScript("difflib_ratio.py")) + " --time < " + shellQuoted(in);
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (p) {
      if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
      ::pclose(p);
    }
    if (seconds < 0) {
      state.SkipWithError("python3 difflib did not run");
      break;
    }
    state.SetIterationTime(seconds * scale);
  }
  std::remove(in.c_str());
  state.counters["pairs"] = static_cast<double>(pairs.size());
}

void similarityDifflib(benchmark::State& state) { runDifflib(state, sampledPairs(), "qm-difflib-bench"); }

// ---- long descriptions ---------------------------------------------------------------

std::string repeated(std::string_view unit, std::size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

const std::vector<std::pair<std::string, std::string>>& longPairs() {
  static const auto pairs = [] {
    std::vector<std::pair<std::string, std::string>> out = {
        {repeated("AB", 1024), repeated("A", 1024)},   {repeated("A", 1024), repeated("AB", 1024)},
        {repeated("AAB", 1024), repeated("ABB", 1024)}, {repeated("ABC", 1024), repeated("CBA", 1024)}};
    std::mt19937 rng(17);
    for (int k = 0; k < 4; ++k) {
      std::string a, b;
      for (int i = 0; i < 1024; ++i) {
        a += static_cast<char>('A' + rng() % (2 + k));
        b += static_cast<char>('A' + rng() % (2 + k));
      }
      out.emplace_back(std::move(a), std::move(b));
    }
    return out;
  }();
  return pairs;
}

void longOurs(benchmark::State& state) {
  double sum = 0;
  std::int64_t cells = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : longPairs()) {
      sum += qm::exchange::similarityRatio(a, b);
      cells += qm::exchange::matchingCellsForTesting();
    }
  }
  benchmark::DoNotOptimize(sum);
  double grid = 0;
  for (const auto& [a, b] : longPairs()) grid += static_cast<double>(a.size() * b.size());
  state.counters["cells_per_ab"] = static_cast<double>(cells) / static_cast<double>(state.iterations()) / grid;
}

// One pass of the table of common-suffix lengths over every pair: the work
// of finding a single longest block, which no exact matching does with less.
void longQuadratic(benchmark::State& state) {
  std::vector<std::uint32_t> prev, cur;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : longPairs()) {
      prev.assign(b.size() + 1, 0);
      cur.assign(b.size() + 1, 0);
      std::uint32_t best = 0;
      for (char c : a) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
          const std::uint32_t k = b[j - 1] == c ? prev[j - 1] + 1 : 0;
          cur[j] = k;
          best = std::max(best, k);
        }
        std::swap(prev, cur);
      }
      sum += best;
    }
  }
  benchmark::DoNotOptimize(sum);
}

void longDifflib(benchmark::State& state) { runDifflib(state, longPairs(), "qm-difflib-long"); }

// The fuzz finding as the program meets it: a monthly transaction of 1 KB of
// "AB" in the budget (what its first statement makes), and its second
// statement's 100 rows of 1 KB of "A" on one day (110 KB as OFX), each to be
// scored.
void fuzzFindingOurs(benchmark::State& state) {
  qm::budget::BudgetData data;
  qm::budget::Transaction t;
  t.id = 1;
  t.description = repeated("AB", 1024);
  t.amount = -10;
  t.start_date = {2024, 1, 1};
  t.is_recurring = true;
  t.recurring_period = "nth_1_months";
  data.transactions.push_back(t);
  std::vector<qm::app::ImportRow> statement(100);
  for (auto& r : statement) {
    r.date = {2024, 3, 1};
    r.description = repeated("A", 1024);
    r.amount = -10;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto scored = statement;
    state.ResumeTiming();
    qm::exchange::markDuplicates(scored, data);
    benchmark::DoNotOptimize(scored.data());
  }
  state.counters["rows"] = static_cast<double>(statement.size());
}

// The same 100 similarities done by difflib: what the scoring of that
// statement costs at least in the reference's matching. One pair takes
// difflib about 10 s, so it times 4 of the 100 equal pairs and counts the
// time 25 times.
void fuzzFindingDifflib(benchmark::State& state) {
  static const std::vector<std::pair<std::string, std::string>> pairs(
      4, std::pair<std::string, std::string>(repeated("A", 1024), repeated("AB", 1024)));
  runDifflib(state, pairs, "qm-difflib-fuzz", 25);
  state.counters["pairs timed"] = static_cast<double>(pairs.size());
}

// ---- memory of the statement reader ---------------------------------------------------

void readerPeak(benchmark::State& state, int count) {
  const std::string& path = statement(count);
  const double megabytes = static_cast<double>(qm::base::fileSizeOrZero(path)) / 1e6;
  double peak = 0;
  for (auto _ : state) {
    peak = qm::bench::peakHeapMegabytes([&] {
      const auto rows = qm::exchange::parseOfx(qm::base::readFile(path));
      benchmark::DoNotOptimize(rows.data());
    });
  }
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = megabytes;
  state.counters["per_MB"] = peak / megabytes;
}

}  // namespace

// Warm runs go after a warm-up. libofx takes minutes for the large statement,
// nearly all of it in its parser: it runs that one once, cold.
BENCHMARK_CAPTURE(readOurs, "", 10000, false)
    ->Name("parseOfx 10000 warm/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLibofx, "", 10000, false)
    ->Name("parseOfx 10000 warm/libofx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(readOurs, "", 10000, true)->Name("parseOfx 10000 cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLibofx, "", 10000, true)
    ->Name("parseOfx 10000 cold/libofx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(readOurs, "", 100000, false)
    ->Name("parseOfx 100000 warm/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readOurs, "", 100000, true)->Name("parseOfx 100000 cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLibofx, "", 100000, true)
    ->Name("parseOfx 100000 cold/libofx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(markOurs, "", false)
    ->Name("markDuplicates 1000x5000 warm/ours")
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5);
BENCHMARK_CAPTURE(markOurs, "", true)->Name("markDuplicates 1000x5000 cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(similarityOurs)->Name("similarity 20000 pairs/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(similarityDifflib)
    ->Name("similarity 20000 pairs/difflib")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK(longOurs)->Name("similarity 1KB repetitive and random/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(longQuadratic)->Name("similarity 1KB repetitive and random/quadratic")->Unit(benchmark::kMillisecond);
BENCHMARK(longDifflib)
    ->Name("similarity 1KB repetitive and random/difflib")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(fuzzFindingOurs)->Name("markDuplicates 110 KB repetitive statement/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(fuzzFindingDifflib)
    ->Name("markDuplicates 110 KB repetitive statement/difflib")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(readerPeak, "", 10000)->Name("parseOfx peak heap 10000/ours")->Iterations(1);
BENCHMARK_CAPTURE(readerPeak, "", 100000)->Name("parseOfx peak heap 100000/ours")->Iterations(1);

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qm::bench::setCaseNote("similarity 1KB repetitive and random",
                         "different work: ours and difflib find every matching block the ratio counts; the quadratic "
                         "side is no library but a floor, one table pass finding only the single longest block");
  return qm::bench::runWithRatios(argc, argv);
}
