// The store's side of sync: payload, acknowledgement, id mapping, adoption,
// re-keying and the sample-data helpers.
#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"
#include "base/json.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using qm::base::Json;
using qm::base::parseJson;
using testing::d;
using testing::oneOff;

TEST(StoreSync, DropAcknowledged) {
  StorePtr s = newStore("");
  s->next_seq = 3;
  for (int i = 0; i < 3; ++i) appendOp(*s, OpKind::Delete, EntityKind::Category, 10 + i, Json());
  dropAcknowledged(*s, 4);
  ASSERT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->journal[0].seq, 5);
  const auto count = s->change_count;
  dropAcknowledged(*s, 0);
  EXPECT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->change_count, count + 1);
}

TEST(StoreSync, RemapTransactionIdsReachesTheJournalsReferences) {
  StorePtr s = newStore("");
  s->next_local = -4;
  ASSERT_EQ(addTransaction(*s, oneOff("Gym", -1, "2024-01-01")).id, -4);
  const std::int64_t sent = beginUpload(*s);
  // Marked paid while the create is out: the adjustment names -4.
  setOccurrencePaid(*s, -4, d("2024-01-01"), true, 0);
  ASSERT_EQ(s->journal.size(), 2u);
  const JournalOp before = s->journal[1];
  EXPECT_EQ(before.data->at("transaction_id"), -4);

  remapIds(*s, EntityKind::Transaction, {{-4, 912}, {-99, 5}});
  dropAcknowledged(*s, sent);
  EXPECT_EQ(s->data->transactions[0].id, 912);
  EXPECT_EQ(s->data->transaction_adjustments[0].transaction_id, 912);
  ASSERT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->journal[0].entity, EntityKind::Adjustment);
  EXPECT_EQ(s->journal[0].data->at("transaction_id"), 912);
  // The shared value the operation held before is not changed.
  EXPECT_EQ(before.data->at("transaction_id"), -4);
  // The upload carries the mapped reference.
  EXPECT_EQ(uploadPayload(*s)[0]["data"]["transaction_id"], 912);
}

TEST(StoreSync, RemapKeepsTheRecordsOwnIdInsideData) {
  StorePtr s = newStore("");
  addTransaction(*s, oneOff("Gym", -1, "2024-01-01"));
  remapIds(*s, EntityKind::Transaction, {{-1, 912}});
  EXPECT_EQ(s->journal[0].id, 912);
  EXPECT_EQ(s->journal[0].data->at("id"), -1);
  // Another kind's ids are not touched.
  remapIds(*s, EntityKind::Category, {{912, 1}});
  EXPECT_EQ(s->journal[0].id, 912);
  // An empty mapping is no change.
  const auto count = s->change_count;
  remapIds(*s, EntityKind::Transaction, {});
  EXPECT_EQ(s->change_count, count);
}

TEST(StoreSync, RemapAccountIds) {
  StorePtr s = newStore("");
  const std::int64_t acc = createAccount(*s, "Checking", "").id;
  setBalanceOn(*s, d("2024-01-01"), 5, acc);
  setSelectedAccount(*s, acc);
  setDefaultAccount(*s, acc);
  remapIds(*s, EntityKind::Account, {{acc, 31}});
  EXPECT_EQ(s->data->accounts[0].id, 31);
  EXPECT_EQ(s->data->running_total_adjustments[0].account_id, 31);
  EXPECT_EQ(s->data->user.selected_account_id, 31);
  EXPECT_EQ(s->data->user.default_account_id, 31);
  for (const auto& op : s->journal) {
    if (op.entity == EntityKind::Account) {
      EXPECT_EQ(op.id, 31);
    } else if (op.entity == EntityKind::Anchor) {
      EXPECT_EQ(op.data->at("account_id"), 31);
    } else if (op.entity == EntityKind::Prefs) {
      EXPECT_EQ(op.data->at("selected_account_id"), 31);
      EXPECT_EQ(op.data->at("default_account_id"), 31);
    }
  }
  remapIds(*s, EntityKind::Anchor, {{-2, 44}});
  EXPECT_EQ(s->data->running_total_adjustments[0].id, 44);
}

TEST(StoreSync, UploadPayload) {
  StorePtr s = newStore("");
  EXPECT_EQ(qm::base::dumpJson(uploadPayload(*s)), "[]");
  Icon cart;
  cart.id = 7;
  cart.name = "cart";
  cart.url = "builtin:cart";
  s->data->icons.push_back(cart);
  createCategory(*s, "Food", "", 7);
  createCategory(*s, "Pets", "", 0);
  Transaction t = oneOff("Milk", -1, "2024-01-01");
  t.icon_id = 8;
  addTransaction(*s, t);
  appendOp(*s, OpKind::Update, EntityKind::Prefs, 0, Json{{"icon_id", 7}});
  appendOp(*s, OpKind::Delete, EntityKind::Category, 3, Json());

  Json p = uploadPayload(*s);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(qm::base::dumpJson(p[0]).substr(0, 51),
            R"({"seq":1,"op":"create","entity":"category","id":-1,)");
  EXPECT_EQ(p[0]["data"]["icon_id"], 7);
  EXPECT_EQ(p[0]["data"]["icon_name"], "cart");
  EXPECT_EQ(p[0]["data"].items().begin().key(), "id");
  EXPECT_EQ((--p[0]["data"].end()).key(), "icon_name");
  EXPECT_FALSE(p[1]["data"].contains("icon_name"));  // icon_id null
  EXPECT_FALSE(p[2]["data"].contains("icon_name"));  // no icon 8
  EXPECT_FALSE(p[3]["data"].contains("icon_name"));  // prefs
  EXPECT_TRUE(p[4]["data"].is_null());
  EXPECT_FALSE(p[0].contains("at"));
  // The journal's own data is untouched.
  EXPECT_FALSE(s->journal[0].data->contains("icon_name"));
}

TEST(StoreSync, AdoptServerData) {
  StorePtr s = newStore("");
  appendOp(*s, OpKind::Delete, EntityKind::Category, 3, Json());
  BudgetDataPtr server = newBudgetData();
  qm::base::FixedClock clock(5000.5);
  adoptServerData(*s, server, "v2");
  EXPECT_EQ(s->data, server);
  EXPECT_EQ(s->etag, "v2");
  EXPECT_EQ(s->last_sync, 5000.5);
  EXPECT_EQ(s->journal.size(), 1u);
}

TEST(StoreSync, RekeyGivesServiceRecordsLocalIds) {
  StorePtr s = newStore("");
  BudgetData& d = *s->data;
  for (std::int64_t id : {10, 11}) {
    Transaction t = oneOff("t", -1, "2024-01-01");
    t.id = id;
    d.transactions.push_back(t);
  }
  TransactionAdjustment a;
  a.id = 20;
  a.transaction_id = 11;
  d.transaction_adjustments.push_back(a);
  s->etag = "old";
  s->next_seq = 9;
  appendOp(*s, OpKind::Delete, EntityKind::Category, 3, Json());
  rekeyToLocalIds(*s);
  EXPECT_EQ(d.transactions[0].id, -1);
  EXPECT_EQ(d.transactions[1].id, -2);
  EXPECT_EQ(d.transaction_adjustments[0].id, -3);
  EXPECT_EQ(d.transaction_adjustments[0].transaction_id, -2);
  EXPECT_EQ(s->next_local, -4);
  EXPECT_EQ(s->etag, "");
  ASSERT_EQ(s->journal.size(), 4u);
  EXPECT_EQ(s->journal[0].seq, 1);
  EXPECT_EQ(s->journal[0].id, -1);
  EXPECT_EQ(s->journal[2].entity, EntityKind::Adjustment);
  EXPECT_EQ(s->journal[3].entity, EntityKind::Prefs);
  EXPECT_EQ(s->next_seq, 5);
}

// A budget holding service ids beside local ones (seeded icons, a category made
// on this device): the fresh ids must not meet those already in use.
TEST(StoreSync, RekeyNeverReusesALocalId) {
  StorePtr s = newStore("");
  ensureDefaults(*s);  // categories -1..-11, accounts -12..-18, icons -19..-35
  BudgetData& d = *s->data;
  d.accounts[0].id = 500;
  d.categories[0].id = 600;
  Transaction t = oneOff("Pay", 1, "2024-01-01");
  t.id = 700;
  t.account = d.accounts[0].name;
  d.transactions.push_back(t);
  RunningTotalAdjustment r;
  r.id = 800;
  r.account_id = 500;
  d.running_total_adjustments.push_back(r);
  d.user.selected_account_id = 500;
  rekeyToLocalIds(*s);

  std::set<std::int64_t> ids;
  std::size_t count = 0;
  auto add = [&](std::int64_t id) {
    ids.insert(id);
    ++count;
    EXPECT_LT(id, 0);
  };
  for (const auto& x : d.accounts) add(x.id);
  for (const auto& x : d.categories) add(x.id);
  for (const auto& x : d.icons) add(x.id);
  for (const auto& x : d.transactions) add(x.id);
  for (const auto& x : d.running_total_adjustments) add(x.id);
  EXPECT_EQ(ids.size(), count);
  EXPECT_LT(s->next_local, *ids.begin());
  EXPECT_EQ(d.running_total_adjustments[0].account_id, d.accounts[0].id);
  EXPECT_EQ(d.user.selected_account_id, d.accounts[0].id);

  // The next local id is one no record carries.
  const std::int64_t next = takeLocalId(*s);
  EXPECT_EQ(ids.count(next), 0u);
}

TEST(StoreSync, SampleDataHelpers) {
  StorePtr s = newStore("");
  EXPECT_FALSE(hasUserData(*s));
  EXPECT_FALSE(hasDemoData(*s));
  Transaction demo = oneOff("Demo", -1, "2024-01-01");
  demo.is_demo = true;
  demo.id = -1;
  s->data->transactions.push_back(demo);
  appendOp(*s, OpKind::Create, EntityKind::Transaction, -1, transactionToJson(demo));
  TransactionAdjustment a;
  a.id = 30;
  a.transaction_id = -1;
  a.is_demo = true;
  s->data->transaction_adjustments.push_back(a);
  TransactionAdjustment stray = a;
  stray.id = 31;
  stray.transaction_id = 999;
  s->data->transaction_adjustments.push_back(stray);
  RunningTotalAdjustment anchor;
  anchor.id = 40;
  anchor.is_demo = true;
  s->data->running_total_adjustments.push_back(anchor);
  EXPECT_TRUE(hasDemoData(*s));
  EXPECT_FALSE(hasUserData(*s));
  s->data->running_total_adjustments.push_back(RunningTotalAdjustment{41, 0, d("2024-01-01"), 1, false});
  EXPECT_TRUE(hasUserData(*s));

  removeDemoData(*s);
  EXPECT_TRUE(s->data->transactions.empty());
  EXPECT_TRUE(s->data->transaction_adjustments.empty());
  ASSERT_EQ(s->data->running_total_adjustments.size(), 1u);
  EXPECT_EQ(s->data->running_total_adjustments[0].id, 41);
  std::string words;
  for (const auto& op : s->journal)
    words += std::string(opText(op.op)) + entityText(op.entity) + std::to_string(op.id) + " ";
  EXPECT_EQ(words, "deleteadjustment30 deleteadjustment31 deleteanchor40 ");
}

}  // namespace
}  // namespace qm::budget
