/*
 * Keeps the journal of changes to a budget data set and the compact form in which an operation
 * holds its record. appendOp drops, merges or appends an operation, depending on what the journal
 * already has for that record and what an upload has taken. OpData stores only the values when a
 * record's keys match a known form, and puts the keys back when text is wanted. Journal entries
 * are read member by member into a JournalOpReading, which finishJournalOp accepts or refuses.
 * Negative ids mark local records, and deletes rely on that.
 */
#include "budget/store.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <span>

#include "base/clock.h"
#include "base/json_stream.h"
#include "budget/defaults.h"

namespace qm::budget {
using qm::base::Json;

// ---- Compact operation data ------------------------------------------------

namespace {

// The record forms whose values alone are kept: the keys in the order the
// record writers give them. A packed text starts with the form's number (1 up).
constexpr std::string_view kAccountKeys[] = {"id", "name", "account_type", "color", "display_order", "mask"};
constexpr std::string_view kCategoryKeys[] = {"id", "name", "color", "hidden", "icon_id"};
constexpr std::string_view kIconKeys[] = {"id", "name", "url", "is_default"};
constexpr std::string_view kTransactionKeys[] = {
    "id",           "start_date",       "end_date",            "amount",    "description",
    "category",     "account",          "transfer_to_account", "is_recurring", "recurring_period",
    "pay_on_business_day", "pay_early", "icon_id",             "is_adjustment", "is_demo"};
constexpr std::string_view kAdjustmentKeys[] = {"id",      "transaction_id", "original_date", "new_date",
                                                "amount",  "is_paid",        "is_deleted",    "is_demo"};
constexpr std::string_view kAnchorKeys[] = {"id", "account_id", "date", "amount", "is_demo"};
constexpr std::string_view kUserKeys[] = {
    "selected_account_id", "default_account_id", "theme_preference", "has_completed_tour", "first_name",
    "last_name",           "email",              "calendar_token",   "two_factor_enabled", "pending_email",
    "is_verified",         "avatar",             "gravatar_hash"};
// packAs matches keys and their order exactly, so a record writer that gains, loses or moves a key
// needs the same change here; until then its text is kept whole, which is still right but longer.
// A form's number is its place in this table plus one, and must stay below the codes that can
// start compact JSON text, the lowest being the quote, 34.
const std::span<const std::string_view> kForms[] = {kAccountKeys,    kCategoryKeys,   kIconKeys, kTransactionKeys,
                                                    kAdjustmentKeys, kAnchorKeys,     kUserKeys};
constexpr std::size_t kFormCount = std::size(kForms);

// The keys under which a record holds ids.
const std::string_view kIdKeys[] = {"id",      "transaction_id",      "account_id",
                                    "icon_id", "selected_account_id", "default_account_id"};

// The end of the plain value (string, number or literal) of compact text at
// `pos`; npos for an object or array.
std::size_t plainValueEnd(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] == '{' || text[pos] == '[') return std::string_view::npos;
  if (text[pos] == '"') {
    for (++pos; pos < text.size(); ++pos) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (text[pos] == '\\') ++pos;
      else if (text[pos] == '"') return pos + 1;
    }
    return std::string_view::npos;
  }
  while (pos < text.size() && text[pos] != ',' && text[pos] != '}') ++pos;
  // A number or literal may also run to the end of the text: the last value of a packed record has
  // no brace after it.
  return pos;
}

// The values of `text` joined by commas, when it is an object of that form.
bool packAs(std::string_view text, std::span<const std::string_view> keys, std::string& out) {
  std::size_t pos = 0;
  bool first = true;
  for (std::string_view key : keys) {
    // The order of the tests matters: each compare starts only where the one before has shown the
    // text to reach, since std::string_view::compare throws when it starts past the end. A text
    // cut short therefore gives false.
    if (pos >= text.size() || text[pos] != (first ? '{' : ',') || text.compare(pos + 1, 1, "\"") != 0 ||
        text.compare(pos + 2, key.size(), key) != 0 || text.compare(pos + 2 + key.size(), 2, "\":") != 0)
      return false;
    // The four are the brace or comma, two quotes and the colon: in {"id":-3 the value starts at 0
    // + 4 + 2 = 6.
    pos += 4 + key.size();
    const std::size_t end = plainValueEnd(text, pos);
    if (end == std::string_view::npos) return false;
    if (!first) out.push_back(',');
    out.append(text.substr(pos, end - pos));
    pos = end;
    first = false;
  }
  return pos + 1 == text.size() && text[pos] == '}';
}

// Value `index` of a packed record's values.
std::string_view packedValue(std::string_view values, std::size_t index) {
  std::size_t pos = 0;
  // Values are walked, not split at commas, since a string may contain one. In -3,"a,b",true index
  // 2 goes from 0 to 3 to 9 and gives true. The index must be below the form's key count.
  for (std::size_t i = 0; i < index; ++i) pos = plainValueEnd(values, pos) + 1;
  return values.substr(pos, plainValueEnd(values, pos) - pos);
}

std::optional<std::int64_t> integerText(std::string_view token) {
  std::int64_t v = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
  // The whole token must be a number: 3.5, null, a quoted "3" and a value beyond 64 bits all give
  // nullopt.
  if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return std::nullopt;
  return v;
}

// The member `key` of an object when it is a JSON integer that fits 64 signed
// bits.
std::optional<std::int64_t> signedMember(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer() || it->is_number_unsigned()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

OpData OpData::fromJson(const Json& value) {
  // Null is held as an empty text, which the readers below test for before they look at the first
  // byte.
  if (value.is_null()) return OpData();
  std::string text;
  qm::base::appendJson(text, value);
  return fromCompactText(std::move(text));
}

OpData OpData::fromCompactText(std::string text) {
  OpData d;
  if (text.size() > 2 && text[0] == '{') {
    std::string values;
    values.reserve(text.size() / 2);
    for (std::size_t f = 0; f < kFormCount; ++f) {
      // Starts over with the form's number, which also clears any values a failed packAs left
      // behind.
      values.assign(1, static_cast<char>(f + 1));
      if (packAs(text, kForms[f], values)) {
        values.shrink_to_fit();
        d.packed_ = std::move(values);
        return d;
      }
    }
  }
  // No form fits, so the text is kept whole. Its first byte later tells the two cases apart.
  d.packed_ = std::move(text);
  return d;
}

Json OpData::json() const {
  if (packed_.empty()) return Json(nullptr);
  return qm::base::parseJson(text());
}

void OpData::appendText(std::string& out) const {
  if (packed_.empty()) {
    out += "null";
    return;
  }
  const auto form = static_cast<unsigned char>(packed_[0]);
  if (form == 0 || form > kFormCount) {
    out += packed_;
    return;
  }
  const std::string_view values = std::string_view(packed_).substr(1);
  std::size_t pos = 0;
  bool first = true;
  // The reverse of packAs: values and keys are walked in step, so -3,"Cash" under the keys id and
  // name comes out as {"id":-3,"name":"Cash" and so on.
  for (std::string_view key : kForms[form - 1]) {
    out += first ? "{\"" : ",\"";
    out += key;
    out += "\":";
    const std::size_t end = plainValueEnd(values, pos);
    out.append(values.substr(pos, end - pos));
    pos = end + 1;
    first = false;
  }
  out += '}';
}

std::string OpData::text() const {
  std::string out;
  appendText(out);
  return out;
}

std::optional<std::int64_t> OpData::integer(std::string_view key) const {
  if (packed_.empty()) return std::nullopt;
  const auto form = static_cast<unsigned char>(packed_[0]);
  if (form == 0 || form > kFormCount) {
    const Json v = json();
    return v.is_object() ? signedMember(v, key) : std::nullopt;
  }
  std::size_t index = 0;
  for (std::string_view k : kForms[form - 1]) {
    // Cuts the one value out of the packed text without building a Json tree.
    if (k == key) return integerText(packedValue(std::string_view(packed_).substr(1), index));
    ++index;
  }
  return std::nullopt;
}

std::int64_t OpData::lowestId() const {
  // Starting from 0 means only negative ids can lower the result; 0 says the data holds none.
  std::int64_t low = 0;
  if (packed_.empty()) return low;
  const auto form = static_cast<unsigned char>(packed_[0]);
  if (form == 0 || form > kFormCount) {
    const Json v = json();
    if (!v.is_object()) return low;
    for (std::string_view key : kIdKeys)
      if (const auto id = signedMember(v, key)) low = std::min(low, *id);
    return low;
  }
  const std::string_view values = std::string_view(packed_).substr(1);
  std::size_t pos = 0;
  for (std::string_view k : kForms[form - 1]) {
    const std::size_t end = plainValueEnd(values, pos);
    // Limited to the id keys, because other members such as amount or display_order may be
    // negative too.
    if (std::find(std::begin(kIdKeys), std::end(kIdKeys), k) != std::end(kIdKeys))
      if (auto id = integerText(values.substr(pos, end - pos))) low = std::min(low, *id);
    pos = end + 1;
  }
  return low;
}

StorePtr newStore(const std::string& folder) {
  auto s = std::make_shared<Store>();
  s->folder = folder;
  s->data = newBudgetData();
  return s;
}

// These words go into the journal and opFromText reads them back, so the two must change together;
// the same holds for entityText and entityFromText.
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

// Matches exactly, case included. An unknown word gives nullopt, and finishJournalOp then refuses
// the whole operation.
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

// Members may come in any order, unknown keys are passed over, and a repeated key overwrites the
// earlier one. A seq or id of the wrong type becomes 0, while a bad op or entity leaves its
// optional empty.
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
    r.op.data = OpData::fromJson(value);
  }
}

// Gives what the data branch above gives, for a caller that already has the member's compact text:
// no Json tree is built, and the caller's string is copied, not emptied.
void readJournalDataText(JournalOpReading& r, std::string& text) {
  r.op.data = text == "null" ? OpData() : OpData::fromCompactText(text);
}

std::optional<JournalOp> finishJournalOp(JournalOpReading& r) {
  if (!r.kind || !r.entity) return std::nullopt;
  r.op.op = *r.kind;
  r.op.entity = *r.entity;
  // Moves the operation out, so a reading can be finished only once.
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
  j["data"] = op.data.json();
  j["at"] = op.at;
  return j;
}

std::int64_t markChanged(Store& s) {
  s.dirty = true;
  return ++s.change_count;
}

// Counts downwards: with next_local at -4 the call returns -4 and leaves -5.
std::int64_t takeLocalId(Store& s) { return s.next_local--; }

std::int64_t nextDisplayOrder(const BudgetData& d) {
  // Starting at -1 gives the first account order 0; orders 0, 4 and 2 give 5.
  std::int64_t high = -1;
  for (const auto& a : d.accounts) high = std::max(high, a.display_order);
  // An order read from a file may already be the largest there is.
  return high == std::numeric_limits<std::int64_t>::max() ? high : high + 1;
}

std::int64_t pendingOpCount(const Store& s) {
  return static_cast<std::int64_t>(s.journal.size());
}

namespace {
// With upload_seq at 12, operations 11 and 12 are out and 13 is not; 0 means no upload is out.
// appendOp neither rewrites nor removes an operation that is out.
bool carriedByUpload(const Store& s, const JournalOp& op) {
  return s.upload_seq > 0 && op.seq <= s.upload_seq;
}

// Whether the data of an operation on `entity` refers by id to a record whose
// create lies in the journal after position `from`. Merged into the operation
// at `from`, the service would meet the reference before the record and could
// not resolve it.
bool refersToLaterCreate(const Store& s, std::size_t from, EntityKind entity, const Json& data) {
  if (!data.is_object()) return false;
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
  // Example: an adjustment's operation sits at position 2 and its new data names transaction -9,
  // created at position 5. The answer is true, so the update is appended behind that create
  // instead of merged at 2.
  for (std::size_t i = from + 1; i < s.journal.size(); ++i) {
    const JournalOp& later = s.journal[i];
    if (later.op != OpKind::Create || later.entity != target) continue;
    for (const char* key : keys)
      if (signedMember(data, key) == later.id) return true;
  }
  return false;
}
}  // namespace

// Every path ends in markChanged, so the store counts a change even when the journal shrinks or
// keeps its length. Data for an update must be the full record, as a merge replaces the old data
// as a whole.
void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, const Json& data) {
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
      // Removes the record's pending updates together with its create; left behind, they would
      // name a record the service never heard of.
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
      // Turns the reverse iterator into a forward index: in a journal of 5, the last operation has
      // rend - it = 5 and so index 4.
      const auto at = static_cast<std::size_t>(s.journal.rend() - it) - 1;
      if (it->op != OpKind::Delete && !carriedByUpload(s, *it) && !refersToLaterCreate(s, at, entity, data)) {
        // The operation keeps its kind and seq, so a pending create stays a create and simply
        // carries the newest data.
        it->data = OpData::fromJson(data);
        it->at = now;
        markChanged(s);
        return;
      }
      // Only the record's latest operation is considered. If it cannot take the update, looking
      // further back would put new data ahead of it, so the update is appended instead.
      break;
    }
  }

  s.journal.push_back(JournalOp{s.next_seq, op, entity, id, OpData::fromJson(data), now});
  ++s.next_seq;
  markChanged(s);
}

void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, JsonRef data) {
  appendOp(s, op, entity, id, data ? *data : Json(nullptr));
}

// The fixed id 0 makes all preference changes one record to appendOp, so repeated changes normally
// collapse into a single pending update.
void journalPrefs(Store& s) {
  appendOp(s, OpKind::Update, EntityKind::Prefs, 0, userToJson(s.data->user));
}

void ensureDefaults(Store& s) {
  BudgetData& d = *s.data;
  auto nextId = [&s]() { return takeLocalId(s); };
  if (d.categories.empty() && d.accounts.empty()) {
    seedDefaults(d, nextId);
    // Both lists were empty before seeding, so everything in them now is new and needs a create.
    for (const auto& c : d.categories)
      appendOp(s, OpKind::Create, EntityKind::Category, c.id, categoryToJson(c));
    for (const auto& a : d.accounts)
      appendOp(s, OpKind::Create, EntityKind::Account, a.id, accountToJson(a));
    markChanged(s);
  } else if (d.icons.empty()) {
    // Only the icons were missing: seedDefaults runs, but no creates are journaled and the store
    // is just marked changed.
    seedDefaults(d, nextId);
    markChanged(s);
  }
}

std::int64_t findTransaction(const Store& s, std::int64_t id) {
  // The BudgetData argument selects the data-set lookup of the same name, so this does not call
  // itself.
  return static_cast<std::int64_t>(qm::budget::findTransaction(*s.data, id));
}

}  // namespace qm::budget
