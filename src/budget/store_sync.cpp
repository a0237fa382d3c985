// The store's side of the sync exchange: the upload, the id mapping, the
// acknowledgement, adopting the service's data set, and handing a budget made
// on this device over to an account.
#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/errors.h"
#include "budget/defaults.h"
#include "budget/store.h"

namespace qm::budget {
using qm::base::Json;

Json uploadPayload(const Store& s) {
  Json out = Json::array();
  for (const auto& op : s.journal) {
    Json j = Json::object();
    j["seq"] = op.seq;
    j["op"] = opText(op.op);
    j["entity"] = entityText(op.entity);
    j["id"] = op.id;
    Json data = op.data.json();
    if ((op.entity == EntityKind::Transaction || op.entity == EntityKind::Category) &&
        data.is_object()) {
      auto it = data.find("icon_id");
      if (it != data.end() && it->is_number_integer()) {
        const std::int64_t iconId = it->get<std::int64_t>();
        const Icon* named = nullptr;
        for (const auto& icon : s.data->icons)
          if (icon.id == iconId) named = &icon;
        if (named) data["icon_name"] = named->name;
      }
    }
    j["data"] = std::move(data);
    out.push_back(std::move(j));
  }
  return out;
}

std::int64_t beginUpload(Store& s) {
  std::int64_t high = 0;
  for (const auto& op : s.journal) high = std::max(high, op.seq);
  s.upload_seq = high;
  return high;
}

void endUpload(Store& s) { s.upload_seq = 0; }

void dropAcknowledged(Store& s, std::int64_t seq) {
  std::erase_if(s.journal, [&](const JournalOp& op) { return op.seq <= seq; });
  s.upload_seq = 0;
  markChanged(s);
}

IdMap idMap(const IdPairs& pairs) {
  IdMap map;
  map.reserve(pairs.size());
  for (const auto& [from, to] : pairs) map.emplace(from, to);  // a later pair of one id is not taken
  return map;
}

std::int64_t mappedId(const IdMap& map, std::int64_t id) {
  const auto it = map.find(id);
  return it == map.end() ? id : it->second;
}

namespace {

// The journal's data for the operations of `entity` with the integer fields
// `keys` mapped. Data are shared with whoever built them, so a changed value is
// a new copy.
void remapJournalReferences(Store& s, EntityKind entity, std::initializer_list<const char*> keys,
                            const IdMap& map) {
  for (auto& op : s.journal) {
    if (op.entity != entity || !op.data) continue;
    std::optional<Json> copy;
    for (const char* key : keys) {
      const std::optional<std::int64_t> id = op.data.integer(key);
      if (!id) continue;
      const std::int64_t to = mappedId(map, *id);
      if (to == *id) continue;
      if (!copy) copy = op.data.json();
      (*copy)[key] = to;
    }
    if (copy) op.data = OpData::fromJson(*copy);
  }
}

}  // namespace

void remapIds(Store& s, EntityKind kind, const IdPairs& pairs) {
  if (!pairs.empty()) remapIdsFromMap(s, kind, idMap(pairs));
}

void remapIdsFromMap(Store& s, EntityKind kind, const IdMap& map) {
  if (map.empty()) return;
  const auto mapped = [&map](std::int64_t id) { return mappedId(map, id); };
  BudgetData& d = *s.data;
  switch (kind) {
    case EntityKind::Transaction:
      for (auto& t : d.transactions) t.id = mapped(t.id);
      for (auto& a : d.transaction_adjustments) a.transaction_id = mapped(a.transaction_id);
      remapJournalReferences(s, EntityKind::Adjustment, {"transaction_id"}, map);
      break;
    case EntityKind::Adjustment:
      for (auto& a : d.transaction_adjustments) a.id = mapped(a.id);
      break;
    case EntityKind::Anchor:
      for (auto& r : d.running_total_adjustments) r.id = mapped(r.id);
      break;
    case EntityKind::Account:
      for (auto& a : d.accounts) a.id = mapped(a.id);
      for (auto& r : d.running_total_adjustments) r.account_id = mapped(r.account_id);
      d.user.selected_account_id = mapped(d.user.selected_account_id);
      d.user.default_account_id = mapped(d.user.default_account_id);
      remapJournalReferences(s, EntityKind::Anchor, {"account_id"}, map);
      remapJournalReferences(s, EntityKind::Prefs, {"selected_account_id", "default_account_id"}, map);
      break;
    case EntityKind::Category:
      for (auto& c : d.categories) c.id = mapped(c.id);
      break;
    case EntityKind::Prefs:
      break;
  }
  for (auto& op : s.journal)
    if (op.entity == kind) op.id = mapped(op.id);
  markChanged(s);
}

void adoptServerData(Store& s, BudgetDataPtr data, const std::string& etag) {
  if (const std::string problem = dataRangeProblem(*data); !problem.empty())
    throw qm::base::ValueError("the service's copy of the budget cannot be taken: " + problem);
  s.data = std::move(data);
  s.etag = etag;
  s.last_sync = qm::base::nowSeconds();
  // The service may hand back local ids (its copy of a budget made here);
  // the next record made here must not take one of them.
  restoreCounters(s);
  markChanged(s);
}

void rekeyToLocalIds(Store& s) {
  BudgetData& d = *s.data;
  // Fresh ids start below every id in use, so they cannot meet a local id that
  // a record already carries. Ids near the bottom of the 64-bit range leave no
  // room below them: refused before anything changes.
  const std::int64_t low = std::min(lowestIdInData(d), s.next_local + 1);
  if (low < std::numeric_limits<std::int64_t>::min() / 2)
    throw qm::base::RangeError("the budget's ids are out of range");
  std::int64_t counter = low - 1;
  s.journal.clear();
  s.next_seq = 1;
  s.upload_seq = 0;

  IdMap accountIds, transactionIds;
  for (auto& a : d.accounts)
    if (a.id > 0) accountIds.emplace(a.id, counter), a.id = counter--;
  for (auto& c : d.categories)
    if (c.id > 0) c.id = counter--;
  for (auto& t : d.transactions)
    if (t.id > 0) transactionIds.emplace(t.id, counter), t.id = counter--;
  for (auto& a : d.transaction_adjustments)
    if (a.id > 0) a.id = counter--;
  for (auto& r : d.running_total_adjustments)
    if (r.id > 0) r.id = counter--;

  // Only references that held a service id are rewritten: a local id already
  // present cannot be an old id, since fresh ids lie below every id in use.
  for (auto& a : d.transaction_adjustments)
    if (a.transaction_id > 0) a.transaction_id = mappedId(transactionIds, a.transaction_id);
  for (auto& r : d.running_total_adjustments)
    if (r.account_id > 0) r.account_id = mappedId(accountIds, r.account_id);
  if (d.user.selected_account_id > 0)
    d.user.selected_account_id = mappedId(accountIds, d.user.selected_account_id);
  if (d.user.default_account_id > 0)
    d.user.default_account_id = mappedId(accountIds, d.user.default_account_id);

  s.next_local = counter;

  for (const auto& a : d.accounts)
    appendOp(s, OpKind::Create, EntityKind::Account, a.id, accountToJson(a));
  for (const auto& c : d.categories)
    appendOp(s, OpKind::Create, EntityKind::Category, c.id, categoryToJson(c));
  for (const auto& t : d.transactions)
    appendOp(s, OpKind::Create, EntityKind::Transaction, t.id, transactionToJson(t));
  for (const auto& a : d.transaction_adjustments)
    appendOp(s, OpKind::Create, EntityKind::Adjustment, a.id, adjustmentToJson(a));
  for (const auto& r : d.running_total_adjustments)
    appendOp(s, OpKind::Create, EntityKind::Anchor, r.id, anchorToJson(r));
  journalPrefs(s);

  s.etag.clear();
  markChanged(s);
}

bool wantsFirstLook(const Store& s) {
  return s.etag.empty() && !s.heard_from_service &&
         std::any_of(s.journal.begin(), s.journal.end(), [](const JournalOp& op) {
           return op.op == OpKind::Create && op.id < 0 &&
                  (op.entity == EntityKind::Category || op.entity == EntityKind::Account);
         });
}

namespace {

Json withoutId(Json record) {
  record.erase("id");
  return record;
}

// Folds the pending creates of one kind; `toJson` gives a record's journal
// form, `inUse` whether anything here refers to a record.
template <class Record, class ToJson, class InUse>
std::int64_t foldKind(Store& s, EntityKind kind, std::vector<Record>& mine, const std::vector<Record>& theirs,
                      const std::vector<Record>& seeded, ToJson toJson, InUse inUse) {
  IdPairs pairs;
  std::vector<std::int64_t> taken;
  std::vector<std::int64_t> changed;  // service ids whose record here wins
  std::vector<std::int64_t> superseded;
  for (const JournalOp& op : s.journal) {
    if (op.op != OpKind::Create || op.entity != kind || op.id >= 0) continue;
    auto here = std::find_if(mine.begin(), mine.end(), [&](const Record& r) { return r.id == op.id; });
    if (here == mine.end()) continue;
    const Json ours = withoutId(toJson(*here));
    const auto pristine = std::find_if(seeded.begin(), seeded.end(),
                                       [&](const Record& r) { return r.name == here->name; });
    const bool unchangedHere = pristine != seeded.end() && withoutId(toJson(*pristine)) == ours;
    const auto there = std::find_if(theirs.begin(), theirs.end(), [&](const Record& r) {
      return r.name == here->name && std::find(taken.begin(), taken.end(), r.id) == taken.end();
    });
    if (there == theirs.end()) {
      // The account's records of this kind were seeded elsewhere and this
      // default is not among them (renamed or removed there): the account's
      // own take its place, unless something here uses it.
      if (unchangedHere && !theirs.empty() && !inUse(*here)) superseded.push_back(here->id);
      continue;
    }
    // A record here already carrying that id would meet the folded one.
    if (std::any_of(mine.begin(), mine.end(), [&](const Record& r) { return r.id == there->id; })) continue;
    taken.push_back(there->id);
    pairs.emplace_back(op.id, there->id);
    if (!unchangedHere && withoutId(toJson(*there)) != ours) changed.push_back(there->id);
  }
  for (const std::int64_t id : superseded) {
    std::erase_if(mine, [&](const Record& r) { return r.id == id; });
    appendOp(s, OpKind::Delete, kind, id, JsonRef());  // erases its pending create
  }
  if (pairs.empty()) return static_cast<std::int64_t>(superseded.size());
  remapIds(s, kind, pairs);
  for (auto it = s.journal.begin(); it != s.journal.end();) {
    const bool folded = it->op == OpKind::Create && it->entity == kind &&
                        std::find(taken.begin(), taken.end(), it->id) != taken.end();
    if (!folded) {
      ++it;
    } else if (std::find(changed.begin(), changed.end(), it->id) != changed.end()) {
      const auto here = std::find_if(mine.begin(), mine.end(), [&](const Record& r) { return r.id == it->id; });
      it->op = OpKind::Update;
      it->data = OpData::fromJson(toJson(*here));
      ++it;
    } else {
      it = s.journal.erase(it);
    }
  }
  return static_cast<std::int64_t>(pairs.size() + superseded.size());
}

// The preferences a user chooses; the rest of the record is the profile.
constexpr const char* kPreferenceKeys[] = {"selected_account_id", "default_account_id", "theme_preference",
                                           "has_completed_tour"};

// Signing in journals the whole preferences record, so a budget that has not
// heard from the service holds a fresh budget's value wherever its user chose
// nothing: there the service's value stands, and an update left with nothing
// chosen here goes. Returns how many updates changed or went.
std::int64_t foldPrefs(Store& s, const User& service) {
  const Json fresh = userToJson(User());
  const Json theirs = userToJson(service);
  // Each preference of `user` still at a fresh budget's value takes the
  // service's; true when one chosen here is left.
  const auto takeTheirs = [&](Json& user) {
    bool own = false;
    for (const char* key : kPreferenceKeys) {
      if (!user.contains(key)) continue;
      if (user[key] == fresh[key]) user[key] = theirs[key];
      own = own || user[key] != theirs[key];
    }
    return own;
  };
  std::int64_t folded = 0;
  for (auto it = s.journal.begin(); it != s.journal.end();) {
    if (it->entity != EntityKind::Prefs || it->op != OpKind::Update || !it->data) {
      ++it;
      continue;
    }
    const Json before = it->data.json();
    if (!before.is_object()) {
      ++it;
      continue;
    }
    Json data = before;
    const bool own = takeTheirs(data);
    if (data == before) {
      ++it;
    } else if (!own) {
      it = s.journal.erase(it);
      ++folded;
    } else {
      it->data = OpData::fromJson(data);
      ++it;
      ++folded;
    }
  }
  if (folded == 0) return 0;
  Json mine = userToJson(s.data->user);
  takeTheirs(mine);
  s.data->user = readUser(mine);
  markChanged(s);
  return folded;
}

}  // namespace

std::int64_t foldIntoServiceRecords(Store& s, const BudgetData& service) {
  BudgetData seeded;
  std::int64_t next = 0;
  seedDefaults(seeded, [&next] { return --next; });
  BudgetData& d = *s.data;
  auto categoryInUse = [&d](const Category& c) {
    return std::any_of(d.transactions.begin(), d.transactions.end(),
                       [&](const Transaction& t) { return t.category == c.name; });
  };
  auto accountInUse = [&d](const Account& a) {
    return d.user.selected_account_id == a.id || d.user.default_account_id == a.id ||
           std::any_of(d.transactions.begin(), d.transactions.end(),
                       [&](const Transaction& t) { return t.account == a.name || t.transfer_to_account == a.name; }) ||
           std::any_of(d.running_total_adjustments.begin(), d.running_total_adjustments.end(),
                       [&](const RunningTotalAdjustment& r) { return r.account_id == a.id; });
  };
  const std::int64_t records =
      foldKind(s, EntityKind::Category, d.categories, service.categories, seeded.categories,
               [](const Category& c) { return categoryToJson(c); }, categoryInUse) +
      foldKind(s, EntityKind::Account, d.accounts, service.accounts, seeded.accounts,
               [](const Account& a) { return accountToJson(a); }, accountInUse);
  // After the accounts, so a preference naming a folded one names it by the
  // service's id.
  return records + foldPrefs(s, service.user);
}

bool hasUserData(const Store& s) {
  const BudgetData& d = *s.data;
  return std::any_of(d.transactions.begin(), d.transactions.end(),
                     [](const Transaction& t) { return !t.is_demo; }) ||
         std::any_of(d.running_total_adjustments.begin(), d.running_total_adjustments.end(),
                     [](const RunningTotalAdjustment& r) { return !r.is_demo; });
}

bool hasDemoData(const Store& s) {
  const BudgetData& d = *s.data;
  return std::any_of(d.transactions.begin(), d.transactions.end(),
                     [](const Transaction& t) { return t.is_demo; });
}

void removeDemoData(Store& s) {
  std::vector<std::int64_t> ids;
  for (const auto& t : s.data->transactions)
    if (t.is_demo) ids.push_back(t.id);
  for (std::int64_t id : ids) deleteTransaction(s, id);

  auto& adjustments = s.data->transaction_adjustments;
  for (std::size_t i = 0; i < adjustments.size();) {
    if (adjustments[i].is_demo) {
      const std::int64_t id = adjustments[i].id;
      appendOp(s, OpKind::Delete, EntityKind::Adjustment, id, JsonRef());
      adjustments.erase(adjustments.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  auto& anchors = s.data->running_total_adjustments;
  for (std::size_t i = 0; i < anchors.size();) {
    if (anchors[i].is_demo) {
      const std::int64_t id = anchors[i].id;
      appendOp(s, OpKind::Delete, EntityKind::Anchor, id, JsonRef());
      anchors.erase(anchors.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace qm::budget
