// What a sync costs, and on which thread, for budgets of 1 000, 10 000 and
// 100 000 transactions.
//
// The device had 100 changes pending (new transactions with local ids); the
// service's answer maps them and brings the snapshot of the whole budget.
//   worker_N   the answer's text read into a SyncReply: parse, then the
//              snapshot as a data set. Reference: nlohmann's parse and the
//              same reading.
//   adopt_N    the UI thread's share before the save (applySyncAnswer): ids
//              mapped, the operations dropped, the snapshot adopted and the
//              replaced data set freed. Goal: under 8 ms at 100 000
//              transactions (half a frame at 60 Hz). No reference library does
//              this work; it is reported on its own.
//   save_N     the UI thread's save that follows (saveStore, both files
//              flushed to disk). Reference: nlohmann's dump of the same two
//              files, each written through the data folder's atomic write
//              (file and folder flushed as the store flushes them).
//   payload_10000  the UI thread's upload of 10 000 pending operations
//              (uploadPayload). Reference: a deep copy of the same operations
//              as one nlohmann array, the least work that yields the tree.
//   map_40000  the first sync of a budget of 40 000 transactions kept on the
//              device: every one went up as a create under a local id, and
//              the answer maps them all (a snapshot held back, or none). The
//              UI thread's share (applySyncAnswer): the check that the ids
//              stay apart, the acknowledgement and the mapping. Reference:
//              the same steps with each id looked up by a linear search of
//              the pairs, as the mapping was first written (records x pairs).
//              Goal: within a frame (16 ms).
// Each runs warm (the same memory again and again) and cold (memory handed
// back to the system before every run, so each run pays for fresh pages as
// the first sync after start-up does).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "budget/defaults.h"
#include "budget/store.h"
#include "ratio_report.h"
#include "service/sync.h"
#include "service/sync_reply.h"

namespace {
using namespace qm::budget;
using qm::base::Json;
namespace svc = qm::service;

constexpr int kPending = 100;

Transaction someTransaction(std::mt19937_64& rng, const BudgetData& d, int i) {
  Transaction t;
  t.start_date = addDays(initDate(2024, 1, 1), static_cast<std::int64_t>(rng() % 700));
  t.amount = static_cast<double>(static_cast<std::int64_t>(rng() % 200000) - 100000) / 100;
  t.description = "Payment number " + std::to_string(i) + " caf\xC3\xA9";
  t.category = d.categories[rng() % d.categories.size()].name;
  t.account = d.accounts[rng() % d.accounts.size()].name;
  t.is_recurring = i % 3 == 0;
  t.recurring_period = t.is_recurring ? "nth_1_months" : "";
  return t;
}

struct Case {
  std::string folder;
  StorePtr synced;             // the budget as the device had it, changes pending, upload out
  std::string answer;          // the service's answer as text
  svc::SyncReply reply;        // ...and as the worker read it
  std::int64_t number = 0;
  ~Case() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Case& fixture(int n) {
  static std::map<int, std::unique_ptr<Case>> made;
  auto& c = made[n];
  if (c) return *c;
  c = std::make_unique<Case>();
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-sync-bench-XXXXXX").string();
  c->folder = ::mkdtemp(pattern.data());
  c->synced = newStore(c->folder);
  Store& s = *c->synced;
  ensureDefaults(s);
  std::int64_t server = 1;
  for (auto& a : s.data->accounts) a.id = server++;
  for (auto& k : s.data->categories) k.id = server++;
  std::mt19937_64 rng(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    Transaction t = someTransaction(rng, *s.data, i);
    t.id = server++;
    s.data->transactions.push_back(std::move(t));
  }
  s.journal.clear();
  Json mapping = Json::object();
  BudgetData served = *s.data;
  for (int i = 0; i < kPending; ++i) {
    Transaction t = someTransaction(rng, *s.data, n + i);
    const std::int64_t local = addTransaction(s, t).id;
    mapping[std::to_string(local)] = server;
    t.id = server++;
    served.transactions.push_back(std::move(t));
  }
  c->number = beginUpload(s);
  Json answer = Json::object();
  answer["mapping"] = Json{{"transaction", mapping}};
  answer["etag"] = "e";
  answer["snapshot"] = budgetDataToJson(served);
  c->answer = qm::base::dumpJson(answer);
  c->reply = svc::readSyncReply(qm::base::parseJson(c->answer));
  return *c;
}

// A fresh copy of the device's store and of the read answer for one run.
struct Run {
  Store store;
  svc::SyncReply reply;
};

Run freshRun(const Case& c) {
  Run r{*c.synced, c.reply};
  r.store.data = std::make_shared<BudgetData>(*c.synced->data);
  r.reply.snapshot = std::make_shared<BudgetData>(*c.reply.snapshot);
  return r;
}

void coldIfAsked(bool cold) {
  if (cold) malloc_trim(0);
}

void workerOurs(benchmark::State& state, int n, bool cold) {
  const Case& c = fixture(n);
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    benchmark::DoNotOptimize(svc::readSyncReply(qm::base::parseJson(c.answer)));
  }
}

void workerReference(benchmark::State& state, int n, bool cold) {
  const Case& c = fixture(n);
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    benchmark::DoNotOptimize(svc::readSyncReply(nlohmann::ordered_json::parse(c.answer)));
  }
}

void adoptOurs(benchmark::State& state, int n, bool cold) {
  const Case& c = fixture(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(freshRun(c));
    coldIfAsked(cold);
    state.ResumeTiming();
    // The replaced data set is freed in there too, as on the UI thread.
    benchmark::DoNotOptimize(svc::applySyncAnswer(run->store, run->reply, kPending, c.number));
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
}

void saveOurs(benchmark::State& state, int n, bool cold) {
  const Case& c = fixture(n);
  Run run = freshRun(c);
  svc::applySyncAnswer(run.store, run.reply, kPending, c.number);
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    saveStore(run.store);
  }
}

void saveReference(benchmark::State& state, int n, bool cold) {
  const Case& c = fixture(n);
  Run run = freshRun(c);
  svc::applySyncAnswer(run.store, run.reply, kPending, c.number);
  const Json data = qm::base::parseJson(dataFileText(run.store));
  const Json journal = qm::base::parseJson(journalFileText(run.store));
  const std::string out = c.folder + "/reference";
  qm::base::makeDirs(out);
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    qm::base::writeFileAtomic(out + "/data.json", data.dump());
    qm::base::writeFileAtomic(out + "/journal.json", journal.dump());
  }
}

StorePtr& pendingStore() {
  static StorePtr s = [] {
    StorePtr p = newStore("");
    ensureDefaults(*p);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 10000; ++i) addTransaction(*p, someTransaction(rng, *p->data, i));
    return p;
  }();
  return s;
}

void payloadOurs(benchmark::State& state, bool cold) {
  const Store& s = *pendingStore();
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    benchmark::DoNotOptimize(uploadPayload(s));
  }
}

void payloadReference(benchmark::State& state, bool cold) {
  const Json ops = uploadPayload(*pendingStore());
  for (auto _ : state) {
    state.PauseTiming();
    coldIfAsked(cold);
    state.ResumeTiming();
    Json copy = ops;
    benchmark::DoNotOptimize(copy);
  }
}

struct FirstSync {
  StorePtr store;
  svc::SyncReply reply;
  std::int64_t number = 0;
};

const FirstSync& firstSync() {
  static const FirstSync made = [] {
    FirstSync f;
    f.store = newStore("");
    ensureDefaults(*f.store);
    std::mt19937_64 rng(40000);
    for (int i = 0; i < 40000; ++i) {
      const std::int64_t local = addTransaction(*f.store, someTransaction(rng, *f.store->data, i)).id;
      f.reply.mapping[0].emplace_back(local, 5000 + i);
    }
    f.number = beginUpload(*f.store);
    f.reply.etag = "e";
    return f;
  }();
  return made;
}

// The store of one run: its own data set, the journal's data shared as a
// copied store shares them.
StorePtr firstSyncStore() {
  StorePtr s = std::make_shared<Store>(*firstSync().store);
  s->data = std::make_shared<BudgetData>(*firstSync().store->data);
  return s;
}

void mapOurs(benchmark::State& state, bool cold) {
  const FirstSync& f = firstSync();
  for (auto _ : state) {
    state.PauseTiming();
    StorePtr s = firstSyncStore();
    coldIfAsked(cold);
    state.ResumeTiming();
    benchmark::DoNotOptimize(svc::applySyncAnswer(*s, f.reply, 40000, f.number));
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

// The mapping as first written: each id looked up among all the pairs.
std::int64_t searchedId(const svc::IdPairs& pairs, std::int64_t id) {
  for (const auto& [local, server] : pairs)
    if (local == id) return server;
  return id;
}

template <class Records>
bool searchedIdsApart(const Records& records, const svc::IdPairs& pairs) {
  if (pairs.empty()) return true;
  std::vector<std::int64_t> given;
  for (const auto& r : records)
    if (const std::int64_t to = searchedId(pairs, r.id); to != r.id) given.push_back(to);
  if (given.empty()) return true;
  std::sort(given.begin(), given.end());
  if (std::adjacent_find(given.begin(), given.end()) != given.end()) return false;
  return std::none_of(records.begin(), records.end(), [&](const auto& r) {
    return searchedId(pairs, r.id) == r.id && std::binary_search(given.begin(), given.end(), r.id);
  });
}

void mapLinearSearch(benchmark::State& state, bool cold) {
  const FirstSync& f = firstSync();
  const svc::IdPairs& pairs = f.reply.mapping[0];
  for (auto _ : state) {
    state.PauseTiming();
    StorePtr s = firstSyncStore();
    coldIfAsked(cold);
    state.ResumeTiming();
    BudgetData& d = *s->data;
    if (!searchedIdsApart(d.transactions, pairs)) state.SkipWithError("the ids did not stay apart");
    dropAcknowledged(*s, f.number);
    s->heard_from_service = true;
    for (auto& t : d.transactions) t.id = searchedId(pairs, t.id);
    for (auto& a : d.transaction_adjustments) a.transaction_id = searchedId(pairs, a.transaction_id);
    for (auto& op : s->journal)
      if (op.entity == EntityKind::Transaction) op.id = searchedId(pairs, op.id);
    markChanged(*s);
    benchmark::DoNotOptimize(d.transactions.data());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

const bool registered = [] {
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  for (bool cold : {false, true}) {
    const std::string temp = cold ? "_cold" : "_warm";
    for (int n : {1000, 10000, 100000}) {
      const std::string size = std::to_string(n);
      ms(benchmark::RegisterBenchmark(("worker_" + size + temp + "/ours").c_str(), workerOurs, n, cold));
      ms(benchmark::RegisterBenchmark(("worker_" + size + temp + "/nlohmann").c_str(), workerReference, n, cold));
      ms(benchmark::RegisterBenchmark(("adopt_" + size + temp + "/ours").c_str(), adoptOurs, n, cold));
      ms(benchmark::RegisterBenchmark(("save_" + size + temp + "/ours").c_str(), saveOurs, n, cold));
      ms(benchmark::RegisterBenchmark(("save_" + size + temp + "/nlohmann").c_str(), saveReference, n, cold));
    }
    ms(benchmark::RegisterBenchmark(("payload_10000" + temp + "/ours").c_str(), payloadOurs, cold));
    ms(benchmark::RegisterBenchmark(("payload_10000" + temp + "/nlohmann").c_str(), payloadReference, cold));
    ms(benchmark::RegisterBenchmark(("map_40000" + temp + "/ours").c_str(), mapOurs, cold));
    ms(benchmark::RegisterBenchmark(("map_40000" + temp + "/linear_search").c_str(), mapLinearSearch, cold));
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
