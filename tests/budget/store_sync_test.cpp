// The store's side of sync: payload, acknowledgement, id mapping, adoption,
// re-keying and the sample-data helpers.
#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"
#include "base/errors.h"
#include "base/json.h"
#include "budget/defaults.h"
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
  EXPECT_EQ(before.data.json().at("transaction_id"), -4);

  remapIds(*s, EntityKind::Transaction, {{-4, 912}, {-99, 5}});
  dropAcknowledged(*s, sent);
  EXPECT_EQ(s->data->transactions[0].id, 912);
  EXPECT_EQ(s->data->transaction_adjustments[0].transaction_id, 912);
  ASSERT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->journal[0].entity, EntityKind::Adjustment);
  EXPECT_EQ(s->journal[0].data.json().at("transaction_id"), 912);
  // The shared value the operation held before is not changed.
  EXPECT_EQ(before.data.json().at("transaction_id"), -4);
  // The upload carries the mapped reference.
  EXPECT_EQ(uploadPayload(*s)[0]["data"]["transaction_id"], 912);
}

TEST(StoreSync, RemapKeepsTheRecordsOwnIdInsideData) {
  StorePtr s = newStore("");
  addTransaction(*s, oneOff("Gym", -1, "2024-01-01"));
  remapIds(*s, EntityKind::Transaction, {{-1, 912}});
  EXPECT_EQ(s->journal[0].id, 912);
  EXPECT_EQ(s->journal[0].data.json().at("id"), -1);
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
      EXPECT_EQ(op.data.json().at("account_id"), 31);
    } else if (op.entity == EntityKind::Prefs) {
      EXPECT_EQ(op.data.json().at("selected_account_id"), 31);
      EXPECT_EQ(op.data.json().at("default_account_id"), 31);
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
  EXPECT_FALSE(s->journal[0].data.json().contains("icon_name"));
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

// The service's copy may carry local ids (its copy of a budget made on a
// device): the next local id goes below them at once, as at the next open.
TEST(StoreSync, AdoptedLocalIdsAreNeverHandedOutAgain) {
  StorePtr s = newStore("");
  BudgetDataPtr server = readBudgetData(parseJson(
      R"({"categories":[{"id":-1,"name":"Groceries"}],"transactions":[{"id":-7,"start_date":"2024-01-01"}],)"
      R"("transaction_adjustments":[{"id":5,"transaction_id":-40}]})"));
  adoptServerData(*s, server, "e1");
  EXPECT_EQ(s->next_local, -41);
  const CreateResult rent = createCategory(*s, "Rent", "", 0);
  ASSERT_TRUE(rent.ok);
  EXPECT_EQ(rent.id, -41);
  ASSERT_TRUE(updateCategory(*s, rent.id, "Housing", "", 0, false).ok);
  EXPECT_EQ(s->data->categories[0].name, "Groceries");
  EXPECT_EQ(s->data->categories[1].name, "Housing");
  // A lower counter stays where it is.
  s->next_local = -100;
  adoptServerData(*s, readBudgetData(parseJson(R"({"accounts":[{"id":-3,"name":"A"}]})")), "e2");
  EXPECT_EQ(s->next_local, -100);
}

// Saved, a data set with a number below the range a budget file may hold
// would no longer open: adopting it is refused and changes nothing.
TEST(StoreSync, AdoptingADataSetOutOfRangeChangesNothing) {
  const char* const cases[] = {
      R"({"transactions":[{"id":-4611686018427387905}]})",
      R"({"categories":[{"id":5,"name":"c","icon_id":-4611686018427387905}]})",
      R"({"transaction_adjustments":[{"id":1,"transaction_id":-9223372036854775808}]})",
      R"({"running_total_adjustments":[{"id":1,"account_id":-4611686018427387905}]})",
      R"({"icons":[{"id":-4611686018427387905,"name":"x"}]})",
      R"({"user":{"default_account_id":-4611686018427387905}})",
  };
  for (const char* text : cases) {
    StorePtr s = newStore("");
    ensureDefaults(*s);
    const BudgetDataPtr before = s->data;
    const std::string data = dataFileText(*s), journal = journalFileText(*s);
    const auto count = s->change_count;
    EXPECT_THROW(adoptServerData(*s, readBudgetData(parseJson(text)), "bad"), qm::base::ValueError) << text;
    EXPECT_EQ(s->data, before) << text;
    EXPECT_EQ(dataFileText(*s), data) << text;
    EXPECT_EQ(journalFileText(*s), journal) << text;
    EXPECT_EQ(s->change_count, count) << text;
  }
  // The lowest id a budget file may hold is taken.
  StorePtr s = newStore("");
  adoptServerData(*s, readBudgetData(parseJson(R"({"transactions":[{"id":-4611686018427387904}]})")), "ok");
  EXPECT_EQ(s->next_local, -4611686018427387905);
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

// The service's copy of an account's budget seeded on another device: the
// same defaults under service ids from 1000 up.
BudgetData seededElsewhere() {
  BudgetData there;
  std::int64_t next = 999;
  seedDefaults(there, [&next] { return ++next; });
  there.icons.clear();
  return there;
}

const JournalOp* pendingOf(const Store& s, EntityKind entity, std::int64_t id) {
  for (const auto& op : s.journal)
    if (op.entity == entity && op.id == id) return &op;
  return nullptr;
}

// A seeded category waiting to go up meets the service's record of its name:
// the service's id replaces the local one, and only a change made here goes up.
TEST(StoreSync, PendingSeededRecordsFoldIntoTheServiceRecordsOfTheirName) {
  struct Case {
    const char* name;
    const char* colorHere;   // nullptr: as seeded
    const char* colorThere;  // nullptr: as seeded
    const char* renameHere;  // nullptr: keeps its name
    OpKind expect;           // what goes up for it; Delete stands for nothing
  };
  const Case cases[] = {
      {"untouched on both", nullptr, nullptr, nullptr, OpKind::Delete},
      {"changed here", "#101010", nullptr, nullptr, OpKind::Update},
      {"changed there only", nullptr, "#202020", nullptr, OpKind::Delete},
      {"changed on both", "#101010", "#202020", nullptr, OpKind::Update},
      {"changed here to what is there", "#202020", "#202020", nullptr, OpKind::Delete},
      {"renamed here", nullptr, nullptr, "Food", OpKind::Create},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StorePtr s = newStore("");
    ensureDefaults(*s);
    BudgetData there = seededElsewhere();
    const std::int64_t local = s->data->categories[0].id;  // Groceries
    const std::int64_t remote = there.categories[0].id;
    ASSERT_EQ(there.categories[0].name, "Groceries");
    if (k.colorThere) there.categories[0].color = k.colorThere;
    const Category before = s->data->categories[0];
    if (k.colorHere || k.renameHere) {
      ASSERT_TRUE(updateCategory(*s, local, k.renameHere ? k.renameHere : "Groceries",
                                 k.colorHere ? k.colorHere : before.color, before.icon_id, false)
                      .ok);
    }

    // Every other default folds away untouched; this one as the case says.
    EXPECT_EQ(foldIntoServiceRecords(*s, there), k.renameHere ? 17 : 18);
    const Category& now = s->data->categories[0];
    const std::int64_t id = k.renameHere ? local : remote;
    EXPECT_EQ(now.id, id);
    const JournalOp* op = pendingOf(*s, EntityKind::Category, id);
    if (k.expect == OpKind::Delete) {
      EXPECT_EQ(op, nullptr);
      EXPECT_EQ(s->journal.size(), 0u);
    } else {
      ASSERT_NE(op, nullptr);
      EXPECT_EQ(op->op, k.expect);
      EXPECT_EQ(op->data.json(), categoryToJson(now));
      EXPECT_EQ(s->journal.size(), 1u);
    }
  }
}

TEST(StoreSync, FoldingMovesReferencesAndGivesEachServiceRecordOneLocalRecord) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  BudgetData& d = *s->data;
  const std::int64_t savings = d.accounts[1].id;
  ASSERT_EQ(d.accounts[1].name, "Savings");
  setBalanceOn(*s, testing::d("2026-03-01"), 250, savings);
  setSelectedAccount(*s, savings);
  // A second category of a seeded name (as a budget file may hold one): the
  // service's single Groceries takes only the first, the other goes up as new.
  Category second;
  second.id = takeLocalId(*s);
  second.name = "Groceries";
  second.color = "#333333";
  d.categories.push_back(second);
  appendOp(*s, OpKind::Create, EntityKind::Category, second.id, categoryToJson(second));
  // Used here: a transaction goes out of Cash. The service's copy has no Cash
  // and no Retirement (removed on the device that seeded the account).
  ASSERT_TRUE(addTransaction(*s, [] {
                Transaction t = oneOff("Cash out", -20, "2026-03-02");
                t.account = "Cash";
                return t;
              }()).ok);
  BudgetData there = seededElsewhere();
  ASSERT_EQ(there.accounts[6].name, "Retirement");
  ASSERT_EQ(there.accounts[3].name, "Cash");
  there.accounts.erase(there.accounts.begin() + 6);
  there.accounts.erase(there.accounts.begin() + 3);

  // Eleven categories and five accounts fold, the unused Retirement goes.
  EXPECT_EQ(foldIntoServiceRecords(*s, there), 11 + 5 + 1);
  EXPECT_EQ(d.accounts[1].id, there.accounts[1].id);
  EXPECT_EQ(d.running_total_adjustments[0].account_id, there.accounts[1].id);
  EXPECT_EQ(d.user.selected_account_id, there.accounts[1].id);
  const JournalOp* anchor = pendingOf(*s, EntityKind::Anchor, d.running_total_adjustments[0].id);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->data.json()["account_id"], there.accounts[1].id);
  const JournalOp* prefs = pendingOf(*s, EntityKind::Prefs, 0);
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->data.json()["selected_account_id"], there.accounts[1].id);

  ASSERT_NE(pendingOf(*s, EntityKind::Category, second.id), nullptr);
  EXPECT_EQ(pendingOf(*s, EntityKind::Category, second.id)->op, OpKind::Create);
  ASSERT_EQ(d.accounts.size(), 6u);
  EXPECT_EQ(findAccountByName(d, "Retirement"), -1);
  const Account& cash = d.accounts[std::size_t(findAccountByName(d, "Cash"))];
  EXPECT_LT(cash.id, 0);
  ASSERT_NE(pendingOf(*s, EntityKind::Account, cash.id), nullptr);
  EXPECT_EQ(pendingOf(*s, EntityKind::Account, cash.id)->op, OpKind::Create);
  // Nothing else of the seeding is left to go up: the anchor, the prefs, the
  // transaction, the second Groceries and Cash.
  EXPECT_EQ(s->journal.size(), 5u);
  EXPECT_EQ(duplicateIdProblem(d), "");
}

// Signing in journals a fresh budget's whole preferences record. Meeting the
// service's copy, each preference nobody chose here takes the service's value;
// the update goes up only with something chosen here, an account by its
// service id.
TEST(StoreSync, APendingPreferencesUpdateKeepsOnlyWhatWasChosenHere) {
  struct Case {
    const char* name;
    const char* defaultHere;  // an account made the default here, or none
    const char* themeHere;    // a theme chosen here, or none
    bool tourHere;            // the tour finished here too
    bool goesUp;
  };
  const Case cases[] = {
      {"nothing chosen here", nullptr, nullptr, false, false},
      {"a default account chosen here", "Cash", nullptr, false, true},
      {"a theme chosen here", nullptr, "light", false, true},
      {"the tour finished here as there", nullptr, nullptr, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StorePtr s = newStore("");
    ensureDefaults(*s);
    journalPrefs(*s);
    BudgetData there = seededElsewhere();
    ASSERT_EQ(there.accounts[1].name, "Savings");
    ASSERT_EQ(there.accounts[2].name, "Credit Card");
    there.user.selected_account_id = there.accounts[1].id;
    there.user.default_account_id = there.accounts[2].id;
    there.user.theme_preference = "dark";
    there.user.has_completed_tour = true;
    User want = there.user;
    if (k.defaultHere) {
      const std::int64_t i = findAccountByName(*s->data, k.defaultHere);
      setDefaultAccount(*s, s->data->accounts[std::size_t(i)].id);
      want.default_account_id = there.accounts[std::size_t(findAccountByName(there, k.defaultHere))].id;
    }
    if (k.themeHere) {
      setTheme(*s, k.themeHere);
      want.theme_preference = k.themeHere;
    }
    if (k.tourHere) setTourCompleted(*s, true);

    // Every seeded record folds, and the preferences update with them.
    EXPECT_EQ(foldIntoServiceRecords(*s, there), 11 + 7 + 1);
    const User& now = s->data->user;
    EXPECT_EQ(now.selected_account_id, want.selected_account_id);
    EXPECT_EQ(now.default_account_id, want.default_account_id);
    EXPECT_EQ(now.theme_preference, want.theme_preference);
    EXPECT_EQ(now.has_completed_tour, want.has_completed_tour);
    const JournalOp* op = pendingOf(*s, EntityKind::Prefs, 0);
    if (!k.goesUp) {
      EXPECT_EQ(op, nullptr);
      continue;
    }
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->op, OpKind::Update);
    const Json sent = userToJson(want);
    for (const char* key : {"selected_account_id", "default_account_id", "theme_preference", "has_completed_tour"})
      EXPECT_EQ(op->data.json()[key], sent[key]) << key;
    EXPECT_EQ(s->journal.size(), 1u);
  }
}

// A service copy holding no accounts or categories yet (a new account) leaves
// every seeded record to go up.
TEST(StoreSync, AnEmptyServiceCopyFoldsNothing) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  const std::vector<JournalOp> journal = s->journal;
  EXPECT_EQ(foldIntoServiceRecords(*s, BudgetData{}), 0);
  ASSERT_EQ(s->journal.size(), journal.size());
  for (std::size_t i = 0; i < journal.size(); ++i) EXPECT_EQ(s->journal[i].id, journal[i].id);
  EXPECT_EQ(s->data->categories.size(), 11u);
  EXPECT_EQ(s->data->accounts.size(), 7u);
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
