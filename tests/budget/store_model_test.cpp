// The journal under random sequences of changes with uploads going out and
// coming back at random points, checked two ways:
//  - after every step against a small model of the coalescing rules;
//  - at the end against a simulated service that applied every upload it got:
//    once everything is sent, the service must hold exactly the store's
//    records (no edit lost, no deleted record back, no reference left local).
// Then the store is saved, reopened and compared.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/json.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using qm::base::Json;
using testing::d;
using testing::oneOff;
using testing::TempFolder;

using Key = std::pair<int, std::int64_t>;  // entity kind, id

// ---------------------------------------------------------------------------
// The model: the journal as the rules say it must be.
// ---------------------------------------------------------------------------

struct ModelOp {
  // Given once, on append. An operation that later takes in newer data keeps its number and its
  // place.
  std::int64_t seq;
  OpKind op;
  EntityKind entity;
  std::int64_t id;
  Json data;  // null for deletes
};

// A plain restatement of the journal's rules, kept apart from the store's code so that a mistake
// in one is not repeated in the other. Whoever changes how the store coalesces has to change
// append here as well.
struct Model {
  std::vector<ModelOp> ops;
  std::int64_t next_seq = 1;
  std::int64_t out = 0;  // highest seq of the upload that is out

  // Operations in the upload that is out are frozen, as the service may already have applied them.
  // With out at 5, number 5 is owned and 6 may still be changed.
  bool owned(const ModelOp& o) const { return out > 0 && o.seq <= out; }

  void append(OpKind op, EntityKind entity, std::int64_t id, Json data) {
    auto same = [&](const ModelOp& o) { return o.entity == entity && o.id == id; };
    // If the create of a local record has not gone out, the service has no knowledge of the
    // record. Its operations are then removed and no delete is written, so no sequence number is
    // used up either.
    if (op == OpKind::Delete && id < 0) {
      bool createPending = false;
      // A create inside the upload that is out does not count: the service may be making the
      // record right now, so the delete has to be journaled after it.
      for (const auto& o : ops) createPending |= same(o) && o.op == OpKind::Create && !owned(o);
      if (createPending) {
        std::erase_if(ops, [&](const ModelOp& o) { return same(o) && !owned(o); });
        return;
      }
    }
    if (op == OpKind::Update) {
      // The newest operation on the record decides, hence the walk from the back. If it is a
      // pending create or update, it takes the new data and keeps its kind: a create with number
      // 3, then edited, stays create 3 with the edited record.
      for (auto o = ops.rbegin(); o != ops.rend(); ++o) {
        if (!same(*o)) continue;
        if (o->op != OpKind::Delete && !owned(*o)) {
          o->data = std::move(data);
          return;
        }
        // The newest one is a delete or is owned. Looking further back would put new data into an
        // operation that comes before it, so the update is appended instead.
        break;
      }
    }
    ops.push_back({next_seq++, op, entity, id, std::move(data)});
  }

  // Once the service has given ids, operations still waiting have to use them, both as their own
  // id and where their data refers to another record.
  void remap(EntityKind kind, const std::map<std::int64_t, std::int64_t>& ids) {
    auto map = [&](Json& v) {
      if (v.is_number_integer() && ids.count(v.get<std::int64_t>())) v = ids.at(v.get<std::int64_t>());
    };
    for (auto& o : ops) {
      if (o.entity == kind && ids.count(o.id)) o.id = ids.at(o.id);
      // Deletes carry null and so hold no references; their own id was handled above.
      if (!o.data.is_object()) continue;
      if (kind == EntityKind::Transaction && o.entity == EntityKind::Adjustment)
        map(o.data["transaction_id"]);
      // Transactions need no such step, because they refer to accounts by name.
      if (kind == EntityKind::Account && o.entity == EntityKind::Anchor) map(o.data["account_id"]);
      if (kind == EntityKind::Account && o.entity == EntityKind::Prefs) {
        map(o.data["selected_account_id"]);
        map(o.data["default_account_id"]);
      }
    }
  }
};

void expectJournalIs(const Store& s, const Model& m, const std::string& where) {
  // A failed assertion leaves this function only, not the test, so the caller looks for failures
  // itself. The sizes must agree before both lists are indexed together.
  ASSERT_EQ(s.journal.size(), m.ops.size()) << where;
  for (std::size_t i = 0; i < m.ops.size(); ++i) {
    const JournalOp& a = s.journal[i];
    const ModelOp& b = m.ops[i];
    EXPECT_EQ(a.seq, b.seq) << where << " #" << i;
    EXPECT_EQ(a.op, b.op) << where << " #" << i;
    EXPECT_EQ(a.entity, b.entity) << where << " #" << i;
    EXPECT_EQ(a.id, b.id) << where << " #" << i;
    EXPECT_EQ(a.data.json(), b.data) << where << " #" << i;
  }
  // Comparing the counter also catches a number spent on an operation that should have been merged
  // into an older one or dropped.
  EXPECT_EQ(s.next_seq, m.next_seq) << where;
}

// ---------------------------------------------------------------------------
// The service: applies one upload at a time, giving service ids to the records
// created in it and resolving local ids only among those.
// ---------------------------------------------------------------------------

struct Service {
  std::map<Key, Json> records;
  Json prefs;
  // Service ids are positive and local ones negative, so the sign alone tells them apart.
  std::int64_t next_id = 1000;

  // Returns the id mapping of the upload, by entity kind.
  std::map<EntityKind, std::map<std::int64_t, std::int64_t>> apply(const Json& upload) {
    std::map<EntityKind, std::map<std::int64_t, std::int64_t>> made;
    auto resolve = [&](EntityKind kind, std::int64_t id) -> std::int64_t {
      // Zero and above passes unchanged: it is an id the service gave earlier, or 0 for no
      // particular record. A negative id must have been created earlier in this same upload, so a
      // reference that was not remapped in time is reported here.
      if (id >= 0) return id;
      auto it = made[kind].find(id);
      if (it != made[kind].end()) return it->second;
      ADD_FAILURE() << "the service got local id " << id << " of " << entityText(kind)
                    << " it never made";
      return id;
    };
    for (const auto& op : upload) {
      const EntityKind entity = *entityFromText(op["entity"].get<std::string>());
      const OpKind kind = *opFromText(op["op"].get<std::string>());
      std::int64_t id = op["id"].get<std::int64_t>();
      // The local id is still the key when the map entry is written, as id itself is assigned
      // last. For the first create, say of -3, the map gets -3 to 1000 and id becomes 1000.
      if (kind == OpKind::Create && id < 0) id = made[entity][id] = next_id++;
      else id = resolve(entity, id);
      Json data = op["data"];
      auto ref = [&](const char* key, EntityKind refKind) {
        if (!data.is_object()) return;
        auto it = data.find(key);
        if (it != data.end() && it->is_number_integer())
          *it = resolve(refKind, it->get<std::int64_t>());
      };
      ref("transaction_id", EntityKind::Transaction);
      ref("account_id", EntityKind::Account);
      ref("selected_account_id", EntityKind::Account);
      ref("default_account_id", EntityKind::Account);
      if (data.is_object()) data.erase("id");
      if (entity == EntityKind::Prefs) {
        prefs = data;
      } else if (kind == OpKind::Delete) {
        records.erase({static_cast<int>(entity), id});
      } else {
        // An update for a missing record would bring a deleted one back, so it counts as a
        // failure.
        if (kind == OpKind::Update) {
          EXPECT_TRUE(records.count({static_cast<int>(entity), id}))
              << "update of a record the service does not have";
        }
        // The whole record is replaced, not patched, so each create or update has to carry the
        // full data.
        records[{static_cast<int>(entity), id}] = data;
      }
    }
    return made;
  }
};

// What the store holds, in the service's terms: the JSON of each record with
// its own id as the key ("id" inside the data may still be a local one).
std::map<Key, Json> storeRecords(const Store& s) {
  std::map<Key, Json> out;
  auto put = [&](EntityKind k, std::int64_t id, Json j) {
    j.erase("id");
    out[{static_cast<int>(k), id}] = std::move(j);
  };
  for (const auto& r : s.data->accounts) put(EntityKind::Account, r.id, accountToJson(r));
  for (const auto& r : s.data->categories) put(EntityKind::Category, r.id, categoryToJson(r));
  for (const auto& r : s.data->transactions)
    put(EntityKind::Transaction, r.id, transactionToJson(r));
  for (const auto& r : s.data->transaction_adjustments)
    put(EntityKind::Adjustment, r.id, adjustmentToJson(r));
  for (const auto& r : s.data->running_total_adjustments)
    put(EntityKind::Anchor, r.id, anchorToJson(r));
  return out;
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

struct ModelRun {
  StorePtr s = newStore("");
  Model model;
  Service service;
  // A snapshot taken on sending. Changes made while it is out do not reach it and must survive in
  // the journal.
  Json upload;  // what is out
  std::int64_t sent = 0;
  bool out = false;
  std::mt19937 rng;
  int made = 0;

  // The service starts with default preferences, so the final comparison also holds for a run that
  // did not change them.
  explicit ModelRun(unsigned seed) : rng(seed) { service.prefs = userToJson(User{}); }

  // Gives 0 to n - 1. The caller must pass at least 1, since n is unsigned and 0 - 1 would wrap to
  // a huge bound.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

  void journalPrefs() { model.append(OpKind::Update, EntityKind::Prefs, 0, userToJson(s->data->user)); }

  void sendUpload() {
    upload = uploadPayload(*s);
    sent = beginUpload(*s);
    model.out = sent;
    out = true;
  }

  // Ids are remapped in the store and the model first, then the answered operations are dropped.
  // Those made meanwhile stay, now under service ids: a waiting delete of -7 becomes a delete of,
  // say, 1003.
  void answerUpload() {
    auto made = service.apply(upload);
    for (EntityKind kind : {EntityKind::Transaction, EntityKind::Adjustment, EntityKind::Anchor,
                            EntityKind::Account, EntityKind::Category}) {
      std::vector<std::pair<std::int64_t, std::int64_t>> pairs(made[kind].begin(),
                                                                made[kind].end());
      remapIds(*s, kind, pairs);
      model.remap(kind, made[kind]);
    }
    dropAcknowledged(*s, sent);
    std::erase_if(model.ops, [&](const ModelOp& o) { return o.seq <= sent; });
    model.out = 0;
    out = false;
  }

  // The service did not apply this upload, so nothing is dropped. Its operations are open to
  // coalescing again and go out with the next one.
  void failUpload() {
    endUpload(*s);
    model.out = 0;
    out = false;
  }

  std::string step() {
    BudgetData& data = *s->data;
    auto& txs = data.transactions;
    // One draw from 0 to 99 picks the action, and a band that does not apply falls through to the
    // next. With no upload out, 0 to 7 sends and 8 to 34 adds; with one out, 0 to 12 answers, 13
    // and 14 fail, and 15 to 34 adds.
    const std::size_t choice = pick(100);
    if (choice < 8 && !out) {
      sendUpload();
      return "send";
    }
    if (choice < 13 && out) {
      answerUpload();
      return "answer";
    }
    if (choice < 15 && out) {
      failUpload();
      return "fail";
    }
    // An empty list always leads to an add, because the actions below pick an existing
    // transaction.
    if (choice < 35 || txs.empty()) {
      ++made;
      Transaction t = oneOff("t" + std::to_string(made), -1.0 * made, "2024-01-01");
      const std::int64_t id = addTransaction(*s, t).id;
      model.append(OpKind::Create, EntityKind::Transaction, id,
                   transactionToJson(txs[static_cast<std::size_t>(findTransaction(data, id))]));
      return "add";
    }
    const std::size_t i = pick(txs.size());
    const std::int64_t id = txs[i].id;
    if (choice < 55) {
      Transaction edited = txs[i];
      // The text grows with each edit, so a lost or outdated update differs from the current
      // record.
      edited.description += "'";
      updateTransaction(*s, id, edited, false, Date{}, false);
      model.append(OpKind::Update, EntityKind::Transaction, id, transactionToJson(txs[i]));
      return "update";
    }
    if (choice < 68) {
      // Collected before the call, as the adjustments go with their transaction and could not be
      // found afterwards. The model then deletes them first and the transaction last.
      std::vector<std::int64_t> adjustments;
      for (const auto& a : data.transaction_adjustments)
        if (a.transaction_id == id) adjustments.push_back(a.id);
      deleteTransaction(*s, id);
      for (std::int64_t a : adjustments) model.append(OpKind::Delete, EntityKind::Adjustment, a, nullptr);
      model.append(OpKind::Delete, EntityKind::Transaction, id, nullptr);
      return "delete";
    }
    if (choice < 80) {
      // Asked before the change: the first mark creates the adjustment and later ones update it. A
      // one-off transaction has a single date, so it has at most one adjustment here.
      const bool existed = !data.transaction_adjustments.empty() &&
                           std::any_of(data.transaction_adjustments.begin(),
                                       data.transaction_adjustments.end(),
                                       [&](const auto& a) { return a.transaction_id == id; });
      setOccurrencePaid(*s, id, txs[i].start_date, pick(2) == 0, 0);
      for (const auto& a : data.transaction_adjustments)
        if (a.transaction_id == id)
          model.append(existed ? OpKind::Update : OpKind::Create, EntityKind::Adjustment, a.id,
                       adjustmentToJson(a));
      return "paid";
    }
    if (choice < 88) {
      const std::int64_t account = pick(2) ? data.accounts[pick(data.accounts.size())].id : 0;
      // With just two days and few accounts, the same balance is often set again, which exercises
      // updates as well as creates.
      const Date day = d(pick(2) ? "2024-01-01" : "2024-01-02");
      bool existed = false;
      for (const auto& r : data.running_total_adjustments)
        existed |= r.account_id == account && sameDate(r.date, day);
      setBalanceOn(*s, day, static_cast<double>(pick(1000)), account);
      for (const auto& r : data.running_total_adjustments)
        if (r.account_id == account && sameDate(r.date, day))
          model.append(existed ? OpKind::Update : OpKind::Create, EntityKind::Anchor, r.id,
                       anchorToJson(r));
      return "balance";
    }
    if (choice < 92 && !data.running_total_adjustments.empty()) {
      // A copy, not a reference, because the element is gone from the list when its id is needed
      // below.
      const auto r = data.running_total_adjustments[pick(data.running_total_adjustments.size())];
      removeBalanceOn(*s, r.date, r.account_id);
      model.append(OpKind::Delete, EntityKind::Anchor, r.id, nullptr);
      return "unbalance";
    }
    if (choice < 96) {
      setSelectedAccount(*s, data.accounts[pick(data.accounts.size())].id);
      journalPrefs();
      return "select";
    }
    setTheme(*s, pick(2) ? "dark" : "light");
    journalPrefs();
    return "theme";
  }
};

TEST(StoreModel, RandomChangesWithUploadsInFlight) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    ModelRun run(seed);
    ensureDefaults(*run.s);
    // The defaults journal their own records, so the model starts from those operations and the
    // same counter rather than from nothing.
    for (const auto& op : run.s->journal)
      run.model.ops.push_back({op.seq, op.op, op.entity, op.id, op.data.json()});
    run.model.next_seq = run.s->next_seq;

    for (int n = 0; n < 150; ++n) {
      const std::string what = run.step();
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(n) +
                                " (" + what + ")";
      expectJournalIs(*run.s, run.model, where);
      // After one mismatch the two sides stay apart, and further steps would only repeat the
      // failure.
      if (::testing::Test::HasFailure()) return;
    }

    // Saved and reopened, the store is the same (an upload does not survive).
    TempFolder dir;
    run.s->folder = dir.path;
    saveStore(*run.s);
    StorePtr reopened = openStore(dir.path);
    EXPECT_EQ(dataFileText(*reopened), dataFileText(*run.s)) << "seed " << seed;
    EXPECT_EQ(journalFileText(*reopened), journalFileText(*run.s)) << "seed " << seed;
    EXPECT_EQ(reopened->upload_seq, 0);

    // Everything sent: the service holds what the store holds.
    if (run.out) run.answerUpload();
    // An upload still out was answered just before, so this one carries what was changed in the
    // meantime, and its answer should leave the journal empty.
    run.sendUpload();
    run.answerUpload();
    EXPECT_TRUE(run.s->journal.empty());
    EXPECT_EQ(run.service.records, storeRecords(*run.s)) << "seed " << seed;
    Json prefs = userToJson(run.s->data->user);
    EXPECT_EQ(run.service.prefs, prefs) << "seed " << seed;
    // No negative id may remain once the service has answered for each record.
    for (const auto& [key, json] : storeRecords(*run.s)) EXPECT_GT(key.second, 0) << "seed " << seed;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qm::budget
