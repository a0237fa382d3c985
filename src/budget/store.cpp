#include "budget/store.h"

#include <algorithm>
#include <limits>
#include <span>

#include "base/clock.h"
#include "budget/defaults.h"

namespace qm::budget {
using qm::base::Json;

StorePtr newStore(const std::string& folder) {
  auto s = std::make_shared<Store>();
  s->folder = folder;
  s->data = newBudgetData();
  return s;
}

const char* opText(OpKind op) {
  switch (op) {
    case OpKind::Create: return "create";
    case OpKind::Update: return "update";
    case OpKind::Delete: return "delete";
  }
  return "delete";
}

const char* entityText(EntityKind entity) {
  switch (entity) {
    case EntityKind::Transaction: return "transaction";
    case EntityKind::Adjustment: return "adjustment";
    case EntityKind::Anchor: return "anchor";
    case EntityKind::Account: return "account";
    case EntityKind::Category: return "category";
    case EntityKind::Prefs: return "prefs";
  }
  return "prefs";
}

std::optional<OpKind> opFromText(std::string_view text) {
  if (text == "create") return OpKind::Create;
  if (text == "update") return OpKind::Update;
  if (text == "delete") return OpKind::Delete;
  return std::nullopt;
}

std::optional<EntityKind> entityFromText(std::string_view text) {
  if (text == "transaction") return EntityKind::Transaction;
  if (text == "adjustment") return EntityKind::Adjustment;
  if (text == "anchor") return EntityKind::Anchor;
  if (text == "account") return EntityKind::Account;
  if (text == "category") return EntityKind::Category;
  if (text == "prefs") return EntityKind::Prefs;
  return std::nullopt;
}

void readJournalMember(JournalOpReading& r, std::string_view key, Json value) {
  auto integer = [&] { return value.is_number_integer() ? value.get<std::int64_t>() : 0; };
  auto text = [&]() -> std::string_view {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
  };
  if (key == "seq") {
    r.op.seq = integer();
  } else if (key == "id") {
    r.op.id = integer();
  } else if (key == "op") {
    r.kind = opFromText(text());
  } else if (key == "entity") {
    r.entity = entityFromText(text());
  } else if (key == "at") {
    // An unsigned integer beyond int64 is still a number of seconds.
    r.op.at = value.is_number() ? value.get<double>() : 0;
  } else if (key == "data") {
    if (value.is_null()) r.op.data.reset();
    else r.op.data = std::make_shared<const Json>(std::move(value));
  }
}

std::optional<JournalOp> finishJournalOp(JournalOpReading& r) {
  if (!r.kind || !r.entity) return std::nullopt;
  r.op.op = *r.kind;
  r.op.entity = *r.entity;
  return std::move(r.op);
}

std::optional<JournalOp> readJournalOp(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  JournalOpReading r;
  for (const auto& [key, member] : value.items()) readJournalMember(r, key, member);
  return finishJournalOp(r);
}

Json journalOpToJson(const JournalOp& op) {
  Json j = Json::object();
  j["seq"] = op.seq;
  j["op"] = opText(op.op);
  j["entity"] = entityText(op.entity);
  j["id"] = op.id;
  j["data"] = op.data ? *op.data : Json(nullptr);
  j["at"] = op.at;
  return j;
}

std::int64_t markChanged(Store& s) {
  s.dirty = true;
  return ++s.change_count;
}

std::int64_t takeLocalId(Store& s) { return s.next_local--; }

std::int64_t nextDisplayOrder(const BudgetData& d) {
  std::int64_t high = -1;
  for (const auto& a : d.accounts) high = std::max(high, a.display_order);
  // An order read from a file may already be the largest there is.
  return high == std::numeric_limits<std::int64_t>::max() ? high : high + 1;
}

std::int64_t pendingOpCount(const Store& s) {
  return static_cast<std::int64_t>(s.journal.size());
}

namespace {
bool carriedByUpload(const Store& s, const JournalOp& op) {
  return s.upload_seq > 0 && op.seq <= s.upload_seq;
}

// Whether the data of an operation on `entity` refers by id to a record whose
// create lies in the journal after position `from`. Merged into the operation
// at `from`, the service would meet the reference before the record and could
// not resolve it.
bool refersToLaterCreate(const Store& s, std::size_t from, EntityKind entity, const JsonRef& data) {
  if (!data || !data->is_object()) return false;
  static const char* const kTransactionKeys[] = {"transaction_id"};
  static const char* const kAccountKeys[] = {"account_id", "selected_account_id", "default_account_id"};
  std::span<const char* const> keys;
  EntityKind target;
  switch (entity) {
    case EntityKind::Adjustment: keys = kTransactionKeys, target = EntityKind::Transaction; break;
    case EntityKind::Anchor:
    case EntityKind::Prefs: keys = kAccountKeys, target = EntityKind::Account; break;
    default: return false;
  }
  for (std::size_t i = from + 1; i < s.journal.size(); ++i) {
    const JournalOp& later = s.journal[i];
    if (later.op != OpKind::Create || later.entity != target) continue;
    for (const char* key : keys) {
      const auto it = data->find(key);
      if (it != data->end() && it->is_number_integer() && !it->is_number_unsigned() &&
          it->get<std::int64_t>() == later.id)
        return true;
    }
  }
  return false;
}
}  // namespace

void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, JsonRef data) {
  const double now = qm::base::nowSeconds();
  auto same = [&](const JournalOp& o) { return o.entity == entity && o.id == id; };

  // A local record whose create has not left this device: the service never
  // needs to hear of it. A create already out with an upload must be followed by
  // the delete, or the record comes back when the service answers.
  if (op == OpKind::Delete && id < 0) {
    const bool pendingCreate = std::any_of(s.journal.begin(), s.journal.end(), [&](auto& o) {
      return same(o) && o.op == OpKind::Create && !carriedByUpload(s, o);
    });
    if (pendingCreate) {
      std::erase_if(s.journal, [&](auto& o) { return same(o) && !carriedByUpload(s, o); });
      markChanged(s);
      return;
    }
  }

  // An update merges into the record's latest operation when that is a pending
  // create or update. Normally the record has only one; after an upload that
  // failed it can have two (one appended while the other was out), and merging
  // into the earlier would let the later one's older data win.
  if (op == OpKind::Update) {
    for (auto it = s.journal.rbegin(); it != s.journal.rend(); ++it) {
      if (!same(*it)) continue;
      const auto at = static_cast<std::size_t>(s.journal.rend() - it) - 1;
      if (it->op != OpKind::Delete && !carriedByUpload(s, *it) && !refersToLaterCreate(s, at, entity, data)) {
        it->data = std::move(data);
        it->at = now;
        markChanged(s);
        return;
      }
      break;
    }
  }

  s.journal.push_back(JournalOp{s.next_seq, op, entity, id, std::move(data), now});
  ++s.next_seq;
  markChanged(s);
}

void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, Json data) {
  appendOp(s, op, entity, id,
           data.is_null() ? JsonRef() : std::make_shared<const Json>(std::move(data)));
}

void journalPrefs(Store& s) {
  appendOp(s, OpKind::Update, EntityKind::Prefs, 0, userToJson(s.data->user));
}

void ensureDefaults(Store& s) {
  BudgetData& d = *s.data;
  auto nextId = [&s]() { return takeLocalId(s); };
  if (d.categories.empty() && d.accounts.empty()) {
    seedDefaults(d, nextId);
    for (const auto& c : d.categories)
      appendOp(s, OpKind::Create, EntityKind::Category, c.id, categoryToJson(c));
    for (const auto& a : d.accounts)
      appendOp(s, OpKind::Create, EntityKind::Account, a.id, accountToJson(a));
    markChanged(s);
  } else if (d.icons.empty()) {
    seedDefaults(d, nextId);
    markChanged(s);
  }
}

std::int64_t findTransaction(const Store& s, std::int64_t id) {
  return static_cast<std::int64_t>(qm::budget::findTransaction(*s.data, id));
}

}  // namespace qm::budget
