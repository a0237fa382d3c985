/*
 * Converts the budget's records to JSON and back, and finds records by scanning the in-memory
 * lists. Writing has two routes that must yield the same text: the ToJson functions build a tree,
 * while appendBudgetDataMembers appends directly to a string, so a member added to one belongs in
 * the other at the same place, and in readInto. Reading always ends in the readInto overloads,
 * whether readWhole walks a complete value or a caller hands over single members through
 * readMember. Both ways need startRecord first and finishRecord last, with one RecordReading per
 * record carrying what can only be settled at the end.
 */
#include "base/text.h"
#include "budget/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/json_stream.h"
#include "base/numtext.h"
#include "budget/model_text.h"

namespace qm::budget {

namespace {

// The result is a position, so it survives a regrowth of the vector but not an insertion or
// erasure before it.
template <typename T>
std::int64_t findById(const std::vector<T>& list, std::int64_t id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return static_cast<std::int64_t>(i);
  return -1;
}

// An empty name gets no special treatment: it finds the first record whose own name is empty, so a
// caller with an optional text has to test for "not set" itself.
template <typename T>
std::int64_t findByName(const std::vector<T>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<std::int64_t>(i);
  return -1;
}

// Plain ranges keep the test independent of the locale and well defined for negative char values.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

BudgetDataPtr newBudgetData() { return std::make_shared<BudgetData>(); }

std::int64_t findTransaction(const BudgetData& data, std::int64_t id) { return findById(data.transactions, id); }
std::int64_t findCategory(const BudgetData& data, std::int64_t id) { return findById(data.categories, id); }
// A record whose id was missing or malformed is read with id 0. The guard keeps a "none" reference
// from landing on such a record; the transaction, category and adjustment lookups have no guard
// and would return it.
std::int64_t findAccount(const BudgetData& data, std::int64_t id) {
  return id == 0 ? -1 : findById(data.accounts, id);
}
std::int64_t findIcon(const BudgetData& data, std::int64_t id) { return id == 0 ? -1 : findById(data.icons, id); }
std::int64_t findAdjustment(const BudgetData& data, std::int64_t id) {
  return findById(data.transaction_adjustments, id);
}
std::int64_t findCategoryByName(const BudgetData& data, std::string_view name) {
  return findByName(data.categories, name);
}
std::int64_t findAccountByName(const BudgetData& data, std::string_view name) {
  return findByName(data.accounts, name);
}

bool isTransfer(const Transaction& t) { return !t.transfer_to_account.empty(); }

bool isHexColor(std::string_view text) {
  // The size test comes first, so the indexing here and in the loop stays in range. "#1a2B3c"
  // passes, "#fff" fails on its size of 4.
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!isHexDigit(text[i])) return false;
  return true;
}

std::int64_t lowestIdInData(const BudgetData& d) {
  // Starting at 0 means positive ids never count: ids 12 and -3 with a reference to -5 give -5.
  std::int64_t low = 0;
  auto see = [&](std::int64_t id) { low = std::min(low, id); };
  for (const auto& r : d.accounts) see(r.id);
  // References are looked at as well as own ids, because a reference may name a record that is not
  // in the lists; a fresh id equal to it would silently attach the new record to it.
  for (const auto& r : d.categories) see(r.id), see(r.icon_id);
  for (const auto& r : d.icons) see(r.id);
  for (const auto& r : d.transactions) see(r.id), see(r.icon_id);
  for (const auto& r : d.transaction_adjustments) see(r.id), see(r.transaction_id);
  for (const auto& r : d.running_total_adjustments) see(r.id), see(r.account_id);
  see(d.user.selected_account_id);
  see(d.user.default_account_id);
  return low;
}

}  // namespace qm::budget

// ---- JSON form --------------------------------------------------------------

namespace qm::budget {

using qm::base::Json;

namespace {

// Null and the empty string meet again on reading, since textOf turns anything that is not a
// string into an empty one.
Json nullableText(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }
Json nullableId(std::int64_t id) { return id == 0 ? Json(nullptr) : Json(id); }

// The pointer refers into v and is good only while v lives unchanged. A key that is present with
// the value null gives a non-null pointer, which is how a reader can tell it from a missing key.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

// A whole string as a float: a decimal number, or nan/inf with an optional sign
// in any letter case.
bool floatFromText(std::string_view s, double& out) {
  // Only the word test uses the text without its sign. For "-INF" neg becomes true, the body is
  // "INF", the word "inf", and the result is minus infinity; a sign before "nan" is accepted and
  // dropped.
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string word = qm::base::toLowerAscii(body);
  if (word == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (word == "inf") {
    out = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // The full text goes in here, not body, or "-12.5" would lose its sign.
  return qm::base::parseDecimal(s, out);
}

}  // namespace

Json amountToJson(double amount) {
  // JSON has no number for nan or infinity. The string form lets floatOf restore the value, where
  // a null would read back as the default.
  if (std::isfinite(amount)) return Json(amount);
  return Json(qm::base::shortestDouble(amount));  // "nan", "inf", "-inf"
}

Json accountToJson(const Account& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["account_type"] = nullableText(a.account_type);
  j["color"] = nullableText(a.color);
  // 0 is a real position, so nullableId would not do here. Every negative order becomes null and
  // comes back as -1.
  j["display_order"] = a.display_order < 0 ? Json(nullptr) : Json(a.display_order);
  j["mask"] = nullableText(a.mask);
  return j;
}

Json categoryToJson(const Category& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["color"] = nullableText(c.color);
  j["hidden"] = c.hidden;
  j["icon_id"] = nullableId(c.icon_id);
  return j;
}

Json iconToJson(const Icon& i) {
  Json j = Json::object();
  j["id"] = i.id;
  j["name"] = i.name;
  j["url"] = i.url;
  j["is_default"] = i.is_default;
  return j;
}

Json transactionToJson(const Transaction& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["start_date"] = toIso(t.start_date);
  // The flag decides, not the date: whatever end_date holds is left out when has_end_date is
  // false.
  j["end_date"] = t.has_end_date ? Json(toIso(t.end_date)) : Json(nullptr);
  j["amount"] = amountToJson(t.amount);
  j["description"] = t.description;
  j["category"] = nullableText(t.category);
  j["account"] = nullableText(t.account);
  j["transfer_to_account"] = nullableText(t.transfer_to_account);
  j["is_recurring"] = t.is_recurring;
  j["recurring_period"] = nullableText(t.recurring_period);
  j["pay_on_business_day"] = t.pay_on_business_day;
  j["pay_early"] = t.pay_early;
  j["icon_id"] = nullableId(t.icon_id);
  j["is_adjustment"] = t.is_adjustment;
  j["is_demo"] = t.is_demo;
  return j;
}

Json adjustmentToJson(const TransactionAdjustment& a) {
  Json j = Json::object();
  j["id"] = a.id;
  // Unlike the optional references, this id is written as a number even when it is 0.
  j["transaction_id"] = a.transaction_id;
  j["original_date"] = toIso(a.original_date);
  j["new_date"] = toIso(a.new_date);
  // Null means the occurrence has no amount of its own, which differs from an amount of 0; the
  // reader sets has_amount from exactly this distinction.
  j["amount"] = a.has_amount ? amountToJson(a.amount) : Json(nullptr);
  j["is_paid"] = a.is_paid;
  j["is_deleted"] = a.is_deleted;
  j["is_demo"] = a.is_demo;
  return j;
}

Json anchorToJson(const RunningTotalAdjustment& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["account_id"] = nullableId(r.account_id);
  j["date"] = toIso(r.date);
  j["amount"] = amountToJson(r.amount);
  j["is_demo"] = r.is_demo;
  return j;
}

Json userToJson(const User& u) {
  Json j = Json::object();
  j["selected_account_id"] = nullableId(u.selected_account_id);
  j["default_account_id"] = nullableId(u.default_account_id);
  j["theme_preference"] = u.theme_preference;
  j["has_completed_tour"] = u.has_completed_tour;
  j["first_name"] = nullableText(u.first_name);
  j["last_name"] = nullableText(u.last_name);
  j["email"] = u.email;
  j["calendar_token"] = nullableText(u.calendar_token);
  j["two_factor_enabled"] = u.two_factor_enabled;
  j["pending_email"] = nullableText(u.pending_email);
  j["is_verified"] = u.is_verified;
  j["avatar"] = nullableText(u.avatar);
  j["gravatar_hash"] = nullableText(u.gravatar_hash);
  return j;
}

namespace {
template <typename T, typename F>
Json listToJson(const std::vector<T>& list, F write) {
  Json arr = Json::array();
  // The reference reaches the underlying array so that it can be reserved once for the whole list.
  auto& items = arr.get_ref<Json::array_t&>();
  items.reserve(list.size());
  for (const auto& r : list) items.push_back(write(r));
  return arr;
}

// A missing key or a value that is not an array leaves out as it was. Items are never skipped:
// [{"id":3}, 7] gives two records, the second with default values and id 0, so positions match the
// JSON array.
template <typename T, typename F>
void readList(const Json& v, std::string_view key, std::vector<T>& out, F read) {
  const Json* list = member(v, key);
  if (!list || !list->is_array()) return;
  out.reserve(list->size());
  for (const auto& item : *list) out.push_back(read(item));
}
}  // namespace

Json budgetDataToJson(const BudgetData& data) {
  Json j = Json::object();
  j["accounts"] = listToJson(data.accounts, accountToJson);
  j["categories"] = listToJson(data.categories, categoryToJson);
  j["icons"] = listToJson(data.icons, iconToJson);
  j["transactions"] = listToJson(data.transactions, transactionToJson);
  j["transaction_adjustments"] = listToJson(data.transaction_adjustments, adjustmentToJson);
  j["running_total_adjustments"] = listToJson(data.running_total_adjustments, anchorToJson);
  j["user"] = userToJson(data.user);
  return j;
}

// ---- The data set straight to text ------------------------------------------
// The same text as dumpJson(budgetDataToJson(data)) without the tree in between:
// a save writes every record, and building a JSON value per record costs more
// than writing it.
namespace {

using qm::base::appendJsonFloat;
using qm::base::appendJsonInt;
using qm::base::appendJsonString;

// Appends `"key":` after a comma, or after `before` ('{' for an object's first
// member, 0 for nothing).
void key(std::string& out, std::string_view k, char before = ',') {
  if (before) out.push_back(before);
  out.push_back('"');
  // The name is appended without escaping, so pass only names that need none, as the literals
  // below do.
  out.append(k);
  out.append("\":", 2);
}

void boolean(std::string& out, bool b) { out.append(b ? "true" : "false"); }

// The nullable argument has to agree with the tree writer for the same member: true where it uses
// nullableText, false where it assigns the string, which keeps an empty text as "".
void text(std::string& out, const std::string& s, bool nullable) {
  if (nullable && s.empty()) out.append("null");
  else appendJsonString(out, s);
}

void id(std::string& out, std::int64_t v, bool nullable) {
  if (nullable && v == 0) out.append("null");
  else appendJsonInt(out, v);
}

void date(std::string& out, const Date& d) {
  // The ranges guarantee that each computed digit is a single character; a year of 10000 would
  // give '0' + 10, which is no digit. Zero month and day pass, so an all-zero Date is written as
  // "0000-00-00". Other values take the slower toIso route.
  if (d.year >= 0 && d.year <= 9999 && d.month >= 0 && d.month <= 99 && d.day >= 0 && d.day <= 99) {
    const auto y = static_cast<int>(d.year), m = static_cast<int>(d.month), dd = static_cast<int>(d.day);
    // Two quotes and ten characters of date fill the 12 bytes, with no terminating zero, hence the
    // explicit length in the append. For 2024-03-07 the year digits are 2024/1000 = 2, 20%10 = 0,
    // 202%10 = 2 and 2024%10 = 4.
    const char buf[12] = {'"', static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                          static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                          static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                          static_cast<char>('0' + dd / 10), static_cast<char>('0' + dd % 10), '"'};
    out.append(buf, sizeof buf);
  } else {
    appendJsonString(out, toIso(d));
  }
}

// In each writeRecord the opening brace comes from the first key call and the closing one from the
// last line, so a member placed in front must take over the '{' argument.
void writeRecord(std::string& out, const Account& a) {
  key(out, "id", '{'); appendJsonInt(out, a.id);
  key(out, "name"); text(out, a.name, false);
  key(out, "account_type"); text(out, a.account_type, true);
  key(out, "color"); text(out, a.color, true);
  key(out, "display_order");
  // The same rule as in accountToJson: 0 is a position and is written, negative means none.
  if (a.display_order < 0) out.append("null");
  else appendJsonInt(out, a.display_order);
  key(out, "mask"); text(out, a.mask, true);
  out.push_back('}');
}

void writeRecord(std::string& out, const Category& c) {
  key(out, "id", '{'); appendJsonInt(out, c.id);
  key(out, "name"); text(out, c.name, false);
  key(out, "color"); text(out, c.color, true);
  key(out, "hidden"); boolean(out, c.hidden);
  key(out, "icon_id"); id(out, c.icon_id, true);
  out.push_back('}');
}

void writeRecord(std::string& out, const Icon& i) {
  key(out, "id", '{'); appendJsonInt(out, i.id);
  key(out, "name"); text(out, i.name, false);
  key(out, "url"); text(out, i.url, false);
  key(out, "is_default"); boolean(out, i.is_default);
  out.push_back('}');
}

void writeRecord(std::string& out, const Transaction& t) {
  key(out, "id", '{'); appendJsonInt(out, t.id);
  key(out, "start_date"); date(out, t.start_date);
  key(out, "end_date");
  // Tests has_end_date as transactionToJson does; the two must stay in step.
  if (t.has_end_date) date(out, t.end_date);
  else out.append("null");
  key(out, "amount"); appendJsonFloat(out, t.amount);
  key(out, "description"); text(out, t.description, false);
  key(out, "category"); text(out, t.category, true);
  key(out, "account"); text(out, t.account, true);
  key(out, "transfer_to_account"); text(out, t.transfer_to_account, true);
  key(out, "is_recurring"); boolean(out, t.is_recurring);
  key(out, "recurring_period"); text(out, t.recurring_period, true);
  key(out, "pay_on_business_day"); boolean(out, t.pay_on_business_day);
  key(out, "pay_early"); boolean(out, t.pay_early);
  key(out, "icon_id"); id(out, t.icon_id, true);
  key(out, "is_adjustment"); boolean(out, t.is_adjustment);
  key(out, "is_demo"); boolean(out, t.is_demo);
  out.push_back('}');
}

void writeRecord(std::string& out, const TransactionAdjustment& a) {
  key(out, "id", '{'); appendJsonInt(out, a.id);
  key(out, "transaction_id"); appendJsonInt(out, a.transaction_id);
  key(out, "original_date"); date(out, a.original_date);
  key(out, "new_date"); date(out, a.new_date);
  key(out, "amount");
  if (a.has_amount) appendJsonFloat(out, a.amount);
  else out.append("null");
  key(out, "is_paid"); boolean(out, a.is_paid);
  key(out, "is_deleted"); boolean(out, a.is_deleted);
  key(out, "is_demo"); boolean(out, a.is_demo);
  out.push_back('}');
}

void writeRecord(std::string& out, const RunningTotalAdjustment& r) {
  key(out, "id", '{'); appendJsonInt(out, r.id);
  key(out, "account_id"); id(out, r.account_id, true);
  key(out, "date"); date(out, r.date);
  key(out, "amount"); appendJsonFloat(out, r.amount);
  key(out, "is_demo"); boolean(out, r.is_demo);
  out.push_back('}');
}

// A user has no id member, so selected_account_id is the one that opens the object.
void writeRecord(std::string& out, const User& u) {
  key(out, "selected_account_id", '{'); id(out, u.selected_account_id, true);
  key(out, "default_account_id"); id(out, u.default_account_id, true);
  key(out, "theme_preference"); text(out, u.theme_preference, false);
  key(out, "has_completed_tour"); boolean(out, u.has_completed_tour);
  key(out, "first_name"); text(out, u.first_name, true);
  key(out, "last_name"); text(out, u.last_name, true);
  key(out, "email"); text(out, u.email, false);
  key(out, "calendar_token"); text(out, u.calendar_token, true);
  key(out, "two_factor_enabled"); boolean(out, u.two_factor_enabled);
  key(out, "pending_email"); text(out, u.pending_email, true);
  key(out, "is_verified"); boolean(out, u.is_verified);
  key(out, "avatar"); text(out, u.avatar, true);
  key(out, "gravatar_hash"); text(out, u.gravatar_hash, true);
  out.push_back('}');
}

// Writes one named array and offers the text to spill after each record. The callback may empty
// out, so nothing here relies on what was appended before. An empty list never calls it.
template <typename T>
void writeList(std::string& out, std::string_view name, const std::vector<T>& list,
               const std::function<void(std::string&)>& spill, char before = ',') {
  key(out, name, before);
  if (list.empty()) {
    out.append("[]");
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The comma depends on the index, not on the last character of out, which spill may already
    // have taken away.
    if (i > 0) out.push_back(',');
    writeRecord(out, list[i]);
    // Calling an empty std::function throws, so "no spill" has to be tested.
    if (spill) spill(out);
  }
  out.push_back(']');
}

}  // namespace

// Appends the members without the enclosing braces, which the caller supplies, and may put members
// of its own beside them. With a spill, the text after the last record, including the whole user
// object, is still in out on return and has to be handed on by the caller.
void appendBudgetDataMembers(std::string& out, const BudgetData& data,
                             const std::function<void(std::string&)>& spill) {
  // About 330 bytes a transaction; one reservation spares the regrowth copies
  // (a text handed out in pieces keeps the buffer it was given).
  if (!spill) {
    // An estimate, not a limit: longer texts just make the string grow. 1000 transactions, 200
    // adjustments and 50 other records reserve 512 + 340000 + 40000 + 8000 = 388512 bytes beyond
    // the present size.
    out.reserve(out.size() + 512 + 340 * data.transactions.size() + 200 * data.transaction_adjustments.size() +
                160 * (data.accounts.size() + data.categories.size() + data.icons.size() +
                       data.running_total_adjustments.size()));
  }
  // The 0 suppresses the leading comma, as this is the first member; each later list and the user
  // begin with one.
  writeList(out, "accounts", data.accounts, spill, 0);
  writeList(out, "categories", data.categories, spill);
  writeList(out, "icons", data.icons, spill);
  writeList(out, "transactions", data.transactions, spill);
  writeList(out, "transaction_adjustments", data.transaction_adjustments, spill);
  writeList(out, "running_total_adjustments", data.running_total_adjustments, spill);
  key(out, "user"); writeRecord(out, data.user);
}

namespace {

// The field readers on a member's value; null when the member is missing.
std::int64_t intOf(const Json* m) {
  if (!m) return 0;
  // The unsigned case must come first, because is_number_integer is true for unsigned values too
  // and a large one would turn negative when converted. 9223372036854775808, one above the signed
  // maximum, gives 0. Floats and numeric strings also give 0.
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u)
                                                                                      : 0;
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return 0;
}

// A text member's string, moved out of a value the reader may take apart.
template <class J>
std::string textOf(J* m) {
  if (!m || !m->is_string()) return std::string();
  // The choice is made at compile time because a const value cannot hand out a mutable string
  // reference. A const value is copied from and stays whole; a mutable one has its string moved
  // out and should not be read again.
  if constexpr (std::is_const_v<J>) return m->template get_ref<const std::string&>();
  else return std::move(m->template get_ref<std::string&>());
}

// Floats, null, arrays and objects count as false, so 1 is true while 1.0 is not.
bool boolOf(const Json* m) {
  if (!m) return false;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number_unsigned()) return m->get<std::uint64_t>() != 0;
  if (m->is_number_integer()) return m->get<std::int64_t>() != 0;
  if (m->is_string()) {
    const std::string s = qm::base::toLowerAscii(m->get_ref<const std::string&>());
    return s == "true" || s == "1" || s == "on" || s == "yes";
  }
  return false;
}

// The default covers a missing member, null, a boolean and a string that is not a number. Integers
// are converted, so those beyond 2^53 may be rounded.
double floatOf(const Json* m, double def) {
  if (!m) return def;
  if (m->is_number_float()) return m->get<double>();
  if (m->is_number_unsigned()) return static_cast<double>(m->get<std::uint64_t>());
  if (m->is_number_integer()) return static_cast<double>(m->get<std::int64_t>());
  if (m->is_string()) {
    // Parsing goes into a local, so a failed attempt cannot affect the result.
    double d = 0;
    if (floatFromText(m->get_ref<const std::string&>(), d)) return d;
  }
  return def;
}

Date dateOf(const Json* m, bool* found) {
  Date d;
  const bool ok = m && m->is_string() && tryParseIso(m->get_ref<const std::string&>(), d);
  if (found) *found = ok;
  // On failure a fresh Date is returned instead of d, which tryParseIso may have partly filled.
  return ok ? d : Date{};
}

// display_order: a JSON integer that fits 64 signed bits, else none (-1).
std::int64_t orderOf(const Json* m) {
  // An integer too large must be caught before intOf, which would turn it into 0 and so into a
  // valid position.
  if (m && m->is_number_integer() &&
      !(m->is_number_unsigned() &&
        m->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    return intOf(m);
  return -1;
}

// Each record's members applied one by one, in any order: what depends on
// two members waits for the record's end (finishRecord).
template <class J>
void readInto(Account& a, RecordReading&, std::string_view key, J* m) {
  // Keys that match nothing are ignored here and in the other overloads, so unknown members do no
  // harm. A value of the wrong type still assigns the default, overwriting what an earlier
  // duplicate key had set.
  if (key == "id") a.id = intOf(m);
  else if (key == "name") a.name = textOf(m);
  else if (key == "account_type") a.account_type = textOf(m);
  else if (key == "color") a.color = textOf(m);
  else if (key == "display_order") a.display_order = orderOf(m);
  else if (key == "mask") a.mask = textOf(m);
}

template <class J>
void readInto(Category& c, RecordReading&, std::string_view key, J* m) {
  if (key == "id") c.id = intOf(m);
  else if (key == "name") c.name = textOf(m);
  else if (key == "color") c.color = textOf(m);
  else if (key == "hidden") c.hidden = boolOf(m);
  else if (key == "icon_id") c.icon_id = intOf(m);
}

template <class J>
void readInto(Icon& i, RecordReading&, std::string_view key, J* m) {
  if (key == "id") i.id = intOf(m);
  else if (key == "name") i.name = textOf(m);
  else if (key == "url") i.url = textOf(m);
  else if (key == "is_default") i.is_default = boolOf(m);
}

template <class J>
void readInto(Transaction& t, RecordReading& r, std::string_view key, J* m) {
  // The keys by length first: a data set holds mostly transactions.
  switch (key.size()) {
    // A key is compared only under the case of its own length, so a new or renamed member must be
    // filed by its exact character count or it will never be read.
    case 2: if (key == "id") t.id = intOf(m); return;
    case 6: if (key == "amount") t.amount = floatOf(m, 0); return;
    case 7:
      if (key == "account") t.account = textOf(m);
      else if (key == "icon_id") t.icon_id = intOf(m);
      else if (key == "is_demo") t.is_demo = boolOf(m);
      return;
    case 8:
      if (key == "category") t.category = textOf(m);
      else if (key == "end_date") t.end_date = dateOf(m, &t.has_end_date);
      return;
    case 9: if (key == "pay_early") t.pay_early = boolOf(m); return;
    case 10: if (key == "start_date") t.start_date = dateOf(m, nullptr); return;
    case 11: if (key == "description") t.description = textOf(m); return;
    // Held in r.flag and not stored in the record yet, because recurring_period may come later in
    // the text and finishRecord needs both.
    case 12: if (key == "is_recurring") r.flag = boolOf(m); return;
    case 13: if (key == "is_adjustment") t.is_adjustment = boolOf(m); return;
    case 16: if (key == "recurring_period") t.recurring_period = textOf(m); return;
    case 19:
      if (key == "transfer_to_account") t.transfer_to_account = textOf(m);
      else if (key == "pay_on_business_day") t.pay_on_business_day = boolOf(m);
      return;
    default: return;
  }
}

template <class J>
void readInto(TransactionAdjustment& a, RecordReading& r, std::string_view key, J* m) {
  if (key == "id") {
    a.id = intOf(m);
  } else if (key == "transaction_id") {
    a.transaction_id = intOf(m);
  } else if (key == "original_date") {
    a.original_date = dateOf(m, nullptr);
  } else if (key == "new_date") {
    // The flag notes whether a readable date arrived; if not, finishRecord fills in the original
    // date.
    a.new_date = dateOf(m, &r.flag);
  } else if (key == "amount") {
    // Any value but null counts as an amount, and one floatOf cannot read becomes 0. If the key
    // repeats with null, an earlier amount is cleared along with the flag.
    a.has_amount = m && !m->is_null();
    a.amount = a.has_amount ? floatOf(m, 0) : 0;
  } else if (key == "is_paid") {
    a.is_paid = boolOf(m);
  } else if (key == "is_deleted") {
    a.is_deleted = boolOf(m);
  } else if (key == "is_demo") {
    a.is_demo = boolOf(m);
  }
}

template <class J>
void readInto(RunningTotalAdjustment& a, RecordReading&, std::string_view key, J* m) {
  // A null account_id reads as 0, which stands for the all-accounts view, matching what
  // anchorToJson writes.
  if (key == "id") a.id = intOf(m);
  else if (key == "account_id") a.account_id = intOf(m);
  else if (key == "date") a.date = dateOf(m, nullptr);
  else if (key == "amount") a.amount = floatOf(m, 0);
  else if (key == "is_demo") a.is_demo = boolOf(m);
}

template <class J>
void readInto(User& u, RecordReading&, std::string_view key, J* m) {
  // The theme is taken as it comes; finishRecord checks it once all members are in.
  if (key == "selected_account_id") u.selected_account_id = intOf(m);
  else if (key == "default_account_id") u.default_account_id = intOf(m);
  else if (key == "theme_preference") u.theme_preference = textOf(m);
  else if (key == "has_completed_tour") u.has_completed_tour = boolOf(m);
  else if (key == "first_name") u.first_name = textOf(m);
  else if (key == "last_name") u.last_name = textOf(m);
  else if (key == "email") u.email = textOf(m);
  else if (key == "calendar_token") u.calendar_token = textOf(m);
  else if (key == "two_factor_enabled") u.two_factor_enabled = boolOf(m);
  else if (key == "pending_email") u.pending_email = textOf(m);
  else if (key == "is_verified") u.is_verified = boolOf(m);
  else if (key == "avatar") u.avatar = textOf(m);
  else if (key == "gravatar_hash") u.gravatar_hash = textOf(m);
}

// A record read from a whole value: its members applied in turn.
template <class Record>
Record readWhole(const Json& v) {
  // A value that is not an object skips the loop but still passes through start and finish, so the
  // result is a proper default record. The members are const here, so v keeps its texts.
  Record r{};
  startRecord(r);
  RecordReading reading;
  if (v.is_object())
    for (const auto& [key, member] : v.items()) readInto(r, reading, key, &member);
  finishRecord(r, reading);
  return r;
}

}  // namespace

// The struct's own default order of 0 is a real position, so a record without the member must
// start from -1. Assigning a fresh object also lets a caller reuse one variable for many records.
void startRecord(Account& a) { a = Account{}, a.display_order = -1; }
void startRecord(Category& c) { c = Category{}; }
void startRecord(Icon& i) { i = Icon{}; }
void startRecord(Transaction& t) { t = Transaction{}; }
void startRecord(TransactionAdjustment& a) { a = TransactionAdjustment{}; }
void startRecord(RunningTotalAdjustment& a) { a = RunningTotalAdjustment{}; }
void startRecord(User& u) { u = User{}; }

// The value is mutable in these overloads, which selects the moving branch of textOf.
void readMember(Account& r, RecordReading& k, std::string_view key, Json& v) { readInto(r, k, key, &v); }
void readMember(Category& r, RecordReading& k, std::string_view key, Json& v) { readInto(r, k, key, &v); }
void readMember(Icon& r, RecordReading& k, std::string_view key, Json& v) { readInto(r, k, key, &v); }
void readMember(Transaction& r, RecordReading& k, std::string_view key, Json& v) { readInto(r, k, key, &v); }
void readMember(TransactionAdjustment& r, RecordReading& k, std::string_view key, Json& v) {
  readInto(r, k, key, &v);
}
void readMember(RunningTotalAdjustment& r, RecordReading& k, std::string_view key, Json& v) {
  readInto(r, k, key, &v);
}
void readMember(User& r, RecordReading& k, std::string_view key, Json& v) { readInto(r, k, key, &v); }

// The empty overloads are needed: readWhole calls finishRecord for every record type.
void finishRecord(Account&, const RecordReading&) {}
void finishRecord(Category&, const RecordReading&) {}
void finishRecord(Icon&, const RecordReading&) {}
// A transaction recurs only with both the flag and a period: is_recurring true with a null
// recurring_period ends up false. A missing is_recurring leaves the flag at its initial false.
void finishRecord(Transaction& t, const RecordReading& r) { t.is_recurring = r.flag && !t.recurring_period.empty(); }
void finishRecord(TransactionAdjustment& a, const RecordReading& r) {
  // Without a readable new_date the occurrence stays where it was, so original 2024-05-10 gives
  // new 2024-05-10. This waits for the end because new_date may stand before original_date in the
  // text.
  if (!r.flag) a.new_date = a.original_date;
}
void finishRecord(RunningTotalAdjustment&, const RecordReading&) {}
void finishRecord(User& u, const RecordReading&) {
  const std::string& theme = u.theme_preference;
  // The match is exact, so "Dark" or an empty text becomes "system" too.
  if (theme != "light" && theme != "dark" && theme != "system") u.theme_preference = "system";
}

// These single-field readers share their conversions with the record readers, so a change to intOf
// or its siblings alters both.
std::int64_t jsonInt(const Json& v, std::string_view key) { return intOf(member(v, key)); }
std::string jsonText(const Json& v, std::string_view key) { return textOf(member(v, key)); }
bool jsonBool(const Json& v, std::string_view key) { return boolOf(member(v, key)); }
double jsonFloat(const Json& v, std::string_view key, double def) { return floatOf(member(v, key), def); }
Date jsonDate(const Json& v, std::string_view key, bool* found) { return dateOf(member(v, key), found); }

Account readAccount(const Json& v) { return readWhole<Account>(v); }
Category readCategory(const Json& v) { return readWhole<Category>(v); }
Icon readIcon(const Json& v) { return readWhole<Icon>(v); }
Transaction readTransaction(const Json& v) { return readWhole<Transaction>(v); }
TransactionAdjustment readAdjustment(const Json& v) { return readWhole<TransactionAdjustment>(v); }
RunningTotalAdjustment readAnchor(const Json& v) { return readWhole<RunningTotalAdjustment>(v); }
User readUser(const Json& v) { return readWhole<User>(v); }

// Never returns a null pointer: a v that is not an object gives an empty data set. Records are
// taken as read, without checking for duplicate ids or for references to records that do not
// exist.
BudgetDataPtr readBudgetData(const Json& v) {
  BudgetDataPtr data = newBudgetData();
  readList(v, "accounts", data->accounts, readAccount);
  readList(v, "categories", data->categories, readCategory);
  readList(v, "icons", data->icons, readIcon);
  readList(v, "transactions", data->transactions, readTransaction);
  readList(v, "transaction_adjustments", data->transaction_adjustments, readAdjustment);
  readList(v, "running_total_adjustments", data->running_total_adjustments, readAnchor);
  // Without a user object the defaults from newBudgetData stay in place.
  if (const Json* user = member(v, "user"); user && user->is_object()) data->user = readUser(*user);
  return data;
}

}  // namespace qm::budget
