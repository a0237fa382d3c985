// The budget's JSON reading and writing beside nlohmann's own parse and dump
// (the reference), on a generated data set of a few thousand transactions.
//
// One object of many keys, 10 000 and 100 000: a journal entry whose data
// holds it, read as the budget's journal is read (its data copied as text,
// "journal_keys"), and parsed whole ("parse_keys"). Beside ours, the same
// reading of a journal entry of the same size whose data holds as many
// one-key records instead ("records"), and nlohmann's parse of the same text
// (into its sorted json: its ordered_json looks each new key up among the
// earlier ones, in time that grows with the square of their number). The
// growth of each row per ten times the keys is printed after the table: a
// row linear in its input grows 10x. The pages each round wrote first are
// counted beside: the table of a large object's keys is one more block of
// memory, and where each fresh page costs microseconds they weigh more than
// the work.
//
// "journal_deep_repeats": a journal entry whose data nests 250 objects, each
// with a repeated key after a list of n numbers inside it, beside the same
// list not nested ("flat"): each level's repeat once made the reader read all
// that level held again.
//
// Warm rows run once before timing, so both sides meet memory they have used
// before; cold rows give freed memory back to the system before each
// iteration (cold_start.h). Both sides build the same ordered_json tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_stream.h"
#include "cold_start.h"
#include "growth_report.h"
#include "budget/defaults.h"
#include "budget/model.h"

namespace {

const std::string& budgetText() {
  static const std::string text = [] {
    using namespace qm::budget;
    BudgetDataPtr d = newBudgetData();
    std::int64_t next = -1;
    seedDefaults(*d, [&] { return next--; });
    std::mt19937_64 rng(1);
    for (int i = 0; i < 5000; ++i) {
      Transaction t;
      t.id = 1000 + i;
      t.start_date = addDays(initDate(2024, 1, 1), static_cast<std::int64_t>(rng() % 700));
      t.amount = static_cast<double>(static_cast<std::int64_t>(rng() % 200000) - 100000) / 100;
      t.description = "Payment number " + std::to_string(i) + " caf\xC3\xA9";
      t.category = d->categories[rng() % d->categories.size()].name;
      t.account = d->accounts[rng() % d->accounts.size()].name;
      t.recurring_period = i % 3 ? "" : "nth_1_months";
      t.is_recurring = !t.recurring_period.empty();
      d->transactions.push_back(t);
    }
    return qm::base::dumpJson(budgetDataToJson(*d));
  }();
  return text;
}

template <typename F>
void run(benchmark::State& state, bool cold, F work) {
  if (!cold) work();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    work();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * budgetText().size()));
}

void parseOurs(benchmark::State& state, bool cold) {
  run(state, cold, [] { benchmark::DoNotOptimize(qm::base::parseJson(budgetText())); });
}
void parseNlohmann(benchmark::State& state, bool cold) {
  run(state, cold, [] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(budgetText())); });
}
void dumpOurs(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(qm::base::dumpJson(v)); });
}
void dumpNlohmann(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(v.dump()); });
}
// No library reads these records; it runs alone.
void readBudgetData(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(qm::budget::readBudgetData(v)); });
}

// A journal of one entry whose data holds an object of n keys, or (records)
// an array of n objects of one key each.
std::string journalText(int n, bool records) {
  std::string text = R"([{"seq":1,"op":"update","entity":"prefs","id":0,"data":{"x":)";
  text += records ? '[' : '{';
  char member[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(member, sizeof member, records ? R"({"k%07d":0},)" : R"("k%07d":0,)", i);
    text += member;
  }
  text.back() = records ? ']' : '}';
  text += R"(},"at":1.0}])";
  return text;
}

// A journal of one entry whose data holds n numbers in a list, nested in 250
// objects that each repeat their key after it, or (flat) not nested.
std::string numbersJournalText(int n, bool flat) {
  const int levels = flat ? 1 : 250;
  std::string text = R"([{"seq":1,"op":"update","entity":"prefs","id":0,"data":)";
  for (int d = 0; d < levels; ++d) text += R"({"k":[)";
  for (int i = 0; i < n; ++i) text += std::to_string(10000 + i) + ",";
  text.pop_back();
  for (int d = 0; d < levels; ++d) text += flat ? "]}" : R"(],"k":1})";
  text += R"(,"at":1.0}])";
  return text;
}

// Each journal text once: 0 keys, 1 records, 2 nested repeats, 3 flat.
const std::string& keysText(int n, int kind) {
  static std::map<std::pair<int, int>, std::string> made;
  std::string& text = made[{n, kind}];
  if (text.empty()) text = kind < 2 ? journalText(n, kind == 1) : numbersJournalText(n, kind == 3);
  return text;
}

// The journal's reading: each entry's data goes to its compact text.
std::size_t readAsJournal(const std::string& text) {
  std::size_t bytes = 0;
  qm::base::JsonElementReader reader;
  reader.member = [](const std::string&, qm::base::Json) {};
  reader.asText = [](std::string_view key) { return key == "data"; };
  reader.text = [&](std::string_view, std::string& t) { bytes += t.size(); };
  reader.objectEnd = [] {};
  qm::base::readJsonObjectElements(text, reader);
  return bytes;
}

template <typename F>
void runKeys(benchmark::State& state, int n, int kind, bool cold, F work) {
  const std::string& text = keysText(n, kind);
  if (!cold) work(text);
  const long faults = qm::bench::minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    work(text);
  }
  qm::bench::countFreshPages(state, qm::bench::minorFaults() - faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["keys"] = n;
}

template <int Kind>
void readJournalOurs(benchmark::State& state, int n, bool cold) {
  runKeys(state, n, Kind, cold, [](const std::string& t) { benchmark::DoNotOptimize(readAsJournal(t)); });
}
template <int Kind>
void parseJournalOurs(benchmark::State& state, int n, bool cold) {
  runKeys(state, n, Kind, cold, [](const std::string& t) { benchmark::DoNotOptimize(qm::base::parseJson(t)); });
}
void parseKeysNlohmann(benchmark::State& state, int n, bool cold) {
  runKeys(state, n, 0, cold, [](const std::string& t) { benchmark::DoNotOptimize(nlohmann::json::parse(t)); });
}

const bool registered = [] {
  for (bool cold : {false, true}) {
    const std::string temp = cold ? "_cold" : "_warm";
    benchmark::RegisterBenchmark(("parse" + temp + "/nlohmann").c_str(), parseNlohmann, cold);
    benchmark::RegisterBenchmark(("parse" + temp + "/ours").c_str(), parseOurs, cold);
    benchmark::RegisterBenchmark(("dump" + temp + "/nlohmann").c_str(), dumpNlohmann, cold);
    benchmark::RegisterBenchmark(("dump" + temp + "/ours").c_str(), dumpOurs, cold);
    benchmark::RegisterBenchmark(("read_budget_data" + temp + "/ours").c_str(), readBudgetData, cold);
  }
  using Run = void (*)(benchmark::State&, int, bool);
  const std::pair<const char*, std::vector<std::pair<const char*, Run>>> keyCases[] = {
      {"journal_keys",
       {{"ours", readJournalOurs<0>}, {"records", readJournalOurs<1>}, {"nlohmann", parseKeysNlohmann}}},
      {"parse_keys",
       {{"ours", parseJournalOurs<0>}, {"records", parseJournalOurs<1>}, {"nlohmann", parseKeysNlohmann}}},
      {"journal_deep_repeats", {{"ours", readJournalOurs<2>}, {"flat", readJournalOurs<3>}}},
  };
  for (int n : {10000, 100000})
    for (bool cold : {false, true})
      for (const auto& [caseName, sides] : keyCases) {
        const std::string name = std::string(caseName) + "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        for (const auto& [side, run] : sides)
          benchmark::RegisterBenchmark((name + "/" + side).c_str(), run, n, cold)->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithGrowth(argc, argv); }
