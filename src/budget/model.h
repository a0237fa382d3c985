#pragma once
// The budget's records and the data set that holds them, with the lookups and
// the data set's JSON form.
//
// Ids are signed 64-bit; 0 means "none" wherever an id refers to another
// record. Optional texts are empty when not set, optional ids 0. Lists keep
// insertion order, which is the JSON order and the tie-break of stable sorts.
// Lookups return an index into their list (std::int64_t) or -1.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "budget/dates.h"

namespace qm::budget {

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
  std::string color;
  std::int64_t display_order = 0;  // -1 = no position (the default when read from JSON)
  std::string mask;

  friend bool operator==(const Account&, const Account&) = default;
};

struct Category {
  std::int64_t id = 0;
  std::string name;
  std::string color;  // empty = the default colour for the name
  bool hidden = false;
  std::int64_t icon_id = 0;

  friend bool operator==(const Category&, const Category&) = default;
};

struct Icon {
  std::int64_t id = 0;
  std::string name;
  std::string url;  // "builtin:<glyph>" or a custom picture's address
  bool is_default = false;

  friend bool operator==(const Icon&, const Icon&) = default;
};

// The flags lie together, in one word: a large budget holds a hundred
// thousand of these.
struct Transaction {
  std::int64_t id = 0;
  Date start_date;
  Date end_date;  // when has_end_date
  double amount = 0;
  std::string description;
  std::string category;
  std::string account;
  std::string transfer_to_account;
  std::string recurring_period;
  std::int64_t icon_id = 0;
  bool has_end_date = false;
  bool is_recurring = false;
  bool pay_on_business_day = false;
  bool pay_early = false;
  bool is_adjustment = false;
  bool is_demo = false;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

// A change to one occurrence of a transaction.
struct TransactionAdjustment {
  std::int64_t id = 0;
  std::int64_t transaction_id = 0;
  Date original_date;
  Date new_date;
  bool has_amount = false;
  double amount = 0;
  bool is_paid = false;
  bool is_deleted = false;
  bool is_demo = false;

  friend bool operator==(const TransactionAdjustment&, const TransactionAdjustment&) = default;
};

// An account's end-of-day balance fixed on a date (the journal's "anchor").
struct RunningTotalAdjustment {
  std::int64_t id = 0;
  std::int64_t account_id = 0;  // 0 = the all-accounts view
  Date date;
  double amount = 0;
  bool is_demo = false;

  friend bool operator==(const RunningTotalAdjustment&, const RunningTotalAdjustment&) = default;
};

struct User {
  std::int64_t selected_account_id = 0;
  std::int64_t default_account_id = 0;
  std::string theme_preference = "system";
  bool has_completed_tour = false;
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string calendar_token;
  bool two_factor_enabled = false;
  std::string pending_email;
  bool is_verified = false;
  std::string avatar;
  std::string gravatar_hash;

  friend bool operator==(const User&, const User&) = default;
};

struct BudgetData {
  std::vector<Account> accounts;
  std::vector<Category> categories;
  std::vector<Icon> icons;
  std::vector<Transaction> transactions;
  std::vector<TransactionAdjustment> transaction_adjustments;
  std::vector<RunningTotalAdjustment> running_total_adjustments;
  User user;
};

using BudgetDataPtr = std::shared_ptr<BudgetData>;

// Empty lists, theme_preference "system".
BudgetDataPtr newBudgetData();

// Linear scans from the start; the index of the first match or -1.
std::int64_t findTransaction(const BudgetData& data, std::int64_t id);
std::int64_t findCategory(const BudgetData& data, std::int64_t id);
std::int64_t findAccount(const BudgetData& data, std::int64_t id);  // id 0: -1
std::int64_t findIcon(const BudgetData& data, std::int64_t id);     // id 0: -1
std::int64_t findAdjustment(const BudgetData& data, std::int64_t id);
// Names match byte for byte.
std::int64_t findCategoryByName(const BudgetData& data, std::string_view name);
std::int64_t findAccountByName(const BudgetData& data, std::string_view name);

bool isTransfer(const Transaction& t);
// Exactly "#" and six hexadecimal digits.
bool isHexColor(std::string_view text);

// The lowest id among the records' own ids and the ids they refer to (0 when
// none is negative): fresh local ids start below it.
std::int64_t lowestIdInData(const BudgetData& d);

// ---- JSON form --------------------------------------------------------------
// Writers always give the same keys in the same order; amounts are JSON floats,
// or the strings "nan", "inf", "-inf" when not finite. Readers accept any JSON
// value and fall back to defaults; they never fail on the shape of the data.

qm::base::Json budgetDataToJson(const BudgetData& data);
qm::base::Json accountToJson(const Account& a);
qm::base::Json categoryToJson(const Category& c);
qm::base::Json iconToJson(const Icon& i);
qm::base::Json transactionToJson(const Transaction& t);
qm::base::Json adjustmentToJson(const TransactionAdjustment& a);
qm::base::Json anchorToJson(const RunningTotalAdjustment& r);
qm::base::Json userToJson(const User& u);
// An amount as the JSON form writes it.
qm::base::Json amountToJson(double amount);

BudgetDataPtr readBudgetData(const qm::base::Json& v);
Account readAccount(const qm::base::Json& v);
Category readCategory(const qm::base::Json& v);
Icon readIcon(const qm::base::Json& v);
Transaction readTransaction(const qm::base::Json& v);
TransactionAdjustment readAdjustment(const qm::base::Json& v);
RunningTotalAdjustment readAnchor(const qm::base::Json& v);
User readUser(const qm::base::Json& v);

// The readers one member at a time, for a data set read without a JSON value
// per record: startRecord, each member in text order (of a repeated key the
// last counts; a text may be moved out of its value), then finishRecord give
// the record the whole-value reader gives.
struct RecordReading {
  bool flag = false;  // transaction: "is_recurring" as read; adjustment: "new_date" read
};
void startRecord(Account& a);
void startRecord(Category& c);
void startRecord(Icon& i);
void startRecord(Transaction& t);
void startRecord(TransactionAdjustment& a);
void startRecord(RunningTotalAdjustment& a);
void startRecord(User& u);
void readMember(Account& a, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(Category& c, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(Icon& i, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(Transaction& t, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(TransactionAdjustment& a, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(RunningTotalAdjustment& a, RecordReading& r, std::string_view key, qm::base::Json& value);
void readMember(User& u, RecordReading& r, std::string_view key, qm::base::Json& value);
void finishRecord(Account& a, const RecordReading& r);
void finishRecord(Category& c, const RecordReading& r);
void finishRecord(Icon& i, const RecordReading& r);
void finishRecord(Transaction& t, const RecordReading& r);
void finishRecord(TransactionAdjustment& a, const RecordReading& r);
void finishRecord(RunningTotalAdjustment& a, const RecordReading& r);
void finishRecord(User& u, const RecordReading& r);

// Field readers: a missing key, or v not being an object, counts as missing.
// jsonInt: a JSON integer that fits 64 signed bits, else 0.
std::int64_t jsonInt(const qm::base::Json& v, std::string_view key);
// jsonText: a JSON string, else empty.
std::string jsonText(const qm::base::Json& v, std::string_view key);
// jsonBool: true/false, an integer (not 0), or "true"/"1"/"on"/"yes" in any ASCII case.
bool jsonBool(const qm::base::Json& v, std::string_view key);
// jsonFloat: a JSON number, or a string that is a decimal number in full or
// "nan", "inf", "-inf" in any case; else def.
double jsonFloat(const qm::base::Json& v, std::string_view key, double def = 0);
// jsonDate: a string tryParseIso accepts (found true), else the all-zero Date.
Date jsonDate(const qm::base::Json& v, std::string_view key, bool* found = nullptr);

}  // namespace qm::budget
