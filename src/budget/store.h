#pragma once
// The open budget: its folder on disk, the data set in memory and the journal of
// changes made on this device that the service has not yet taken. The validated
// changes below are the only code that alters a store's data set, and each one
// journals every record it creates, changes or deletes.
//
// Sections: store and journal - saving and opening - checking a data set -
// sync operations - transaction and occurrence changes - category, account,
// balance and preference changes - merging.
//
// Invariants the journal keeps:
//  - sequence numbers rise along the journal (a rebuilt journal restarts at 1);
//  - while an upload is out (upload_seq > 0), the operations with seq <=
//    upload_seq belong to the service: nothing coalesces into them or erases
//    them, so the acknowledgement that drops them never takes a later change
//    with it;
//  - next_local lies below every negative id of the data set and the journal,
//    and next_seq above every journaled seq.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "budget/dates.h"
#include "budget/model.h"

namespace qm::budget {

// ---------------------------------------------------------------------------
// Store and journal
// ---------------------------------------------------------------------------

enum class OpKind : std::uint8_t { Create = 0, Update = 1, Delete = 2 };
enum class EntityKind : std::uint8_t {
  Transaction = 0,
  Adjustment = 1,
  Anchor = 2,
  Account = 3,
  Category = 4,
  Prefs = 5,
};

// A JSON value handed to appendOp; null (or an empty reference) is none.
using JsonRef = std::shared_ptr<const qm::base::Json>;

// An operation's data, kept compact: the JSON text the journal file holds for
// it, and for a record of one of the data set's forms (its keys in the
// writer's order, every value plain) only the values, the keys being known.
// A large budget's journal holds every record once more, as a JSON value each
// several times the size of the record. Never changed once made; code that
// needs another form works on a copy.
class OpData {
 public:
  OpData() = default;  // none
  // Null gives none.
  static OpData fromJson(const qm::base::Json& value);
  // `text` is the compact text dumpJson writes for a value that is not null.
  static OpData fromCompactText(std::string text);

  explicit operator bool() const { return !packed_.empty(); }
  // The value; null for none.
  qm::base::Json json() const;
  // Appends the compact text dumpJson writes for json() ("null" for none).
  void appendText(std::string& out) const;
  std::string text() const;
  // The member `key` when the value is an object holding a JSON integer that
  // fits 64 signed bits there.
  std::optional<std::int64_t> integer(std::string_view key) const;
  // The lowest of the integers under the keys that hold record ids, and 0.
  std::int64_t lowestId() const;
  // The bytes of text it keeps.
  std::size_t keptBytes() const { return packed_.size(); }

  friend bool operator==(const OpData&, const OpData&) = default;

 private:
  std::string packed_;  // empty: none; a first byte below 8: a record form's values
};

struct JournalOp {
  std::int64_t seq = 0;
  OpKind op = OpKind::Delete;
  EntityKind entity = EntityKind::Prefs;
  std::int64_t id = 0;  // 0 for prefs
  OpData data;          // the record after the change; none for deletes
  double at = 0;        // Unix seconds of the last change
};

struct Store {
  std::string folder;  // empty: never written
  BudgetDataPtr data;
  std::vector<JournalOp> journal;  // oldest first
  std::int64_t next_local = -1;
  std::int64_t next_seq = 1;
  bool dirty = false;
  double last_sync = 0;
  std::string etag;
  std::int64_t change_count = 0;
  // Highest seq carried by the upload that is out, 0 when none. Not saved: an
  // upload does not outlive the process.
  std::int64_t upload_seq = 0;
  // A sync answer was applied since the store was opened. Not saved.
  bool heard_from_service = false;
};
using StorePtr = std::shared_ptr<Store>;

StorePtr newStore(const std::string& folder);

const char* opText(OpKind op);
const char* entityText(EntityKind entity);
std::optional<OpKind> opFromText(std::string_view text);
std::optional<EntityKind> entityFromText(std::string_view text);

// One journal entry as read from journal.json or the wire. An entry that is not
// an object, or whose "op" or "entity" is missing or unknown, gives nothing:
// reading it as some other operation would send a delete or another record's
// data to the service.
std::optional<JournalOp> readJournalOp(const qm::base::Json& value);
// The same, one member at a time, for a journal read without a JSON value
// per entry: each member in text order (of a repeated key the last counts),
// then finishJournalOp.
struct JournalOpReading {
  JournalOp op;
  std::optional<OpKind> kind;
  std::optional<EntityKind> entity;
};
void readJournalMember(JournalOpReading& r, std::string_view key, qm::base::Json value);
// "data" given as the compact text of its value.
void readJournalDataText(JournalOpReading& r, std::string& text);
std::optional<JournalOp> finishJournalOp(JournalOpReading& r);
qm::base::Json journalOpToJson(const JournalOp& op);

// Sets dirty and counts the change; returns the new change_count.
std::int64_t markChanged(Store& s);
std::int64_t takeLocalId(Store& s);
// The display order after every account's.
std::int64_t nextDisplayOrder(const BudgetData& d);
std::int64_t pendingOpCount(const Store& s);

// Journals a change with the coalescing rules: a delete of a local record whose
// create is still pending erases the record's operations; an update merges into
// the record's latest operation when that is a pending create or update, unless
// its data refers to a record whose create comes later in the journal;
// anything else is appended.
// Operations of an upload that is out are never merged into or erased.
void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, JsonRef data);
void appendOp(Store& s, OpKind op, EntityKind entity, std::int64_t id, const qm::base::Json& data);
// An update of the preferences with the whole User record.
void journalPrefs(Store& s);

// Seeds a budget that has no categories and no accounts (journaling them), or
// only the icons of one that has none.
void ensureDefaults(Store& s);

std::int64_t findTransaction(const Store& s, std::int64_t id);

// ---------------------------------------------------------------------------
// Saving and opening
// ---------------------------------------------------------------------------

// Opens a budget folder; missing files give an empty budget. A file that cannot
// be read or is not JSON fails with an error naming the file; the file is left
// as it is. After a save that was cut short, the data set that belongs with
// journal.json is read from data.json.tmp.
StorePtr openStore(const std::string& folder);
// The store openStore makes of a folder holding these texts as data.json and
// journal.json, without the folder: for checks that what a save writes reads back.
StorePtr openStoreFromTexts(const std::string& dataText, const std::string& journalText);
// Which of a budget folder's files keep openStore from reading it: the data
// set (data.json, or data.json.tmp after a save cut short) or the journal.
struct BudgetFolderDamage {
  bool data = false;
  bool journal = false;
};
BudgetFolderDamage inspectBudgetFolder(const std::string& folder);
// Removes the temporaries of a save cut short that the store, just opened
// from its folder and not yet changed, did not read: a save with nothing
// changed writes nothing, so no save would remove them. A data.json.tmp the
// open read its data set from stays for the next save to move into place.
void removeUnreadTemporaries(const Store& s);

// Writes data.json and journal.json so that a crash at any moment leaves a
// readable pair that belongs together: both are written to ".tmp" files and
// flushed to disk, then journal.json is moved into place, then data.json.
// Writes nothing unless the store is dirty: changed since it was opened or
// last saved, or opened from a save that was cut short.
// Clears dirty on success; on failure the store is unchanged and the error
// (qm::base::IoError) passes to the caller.
void saveStore(Store& s);

// The compact texts saveStore writes.
std::string dataFileText(const Store& s);
std::string journalFileText(const Store& s);

// ---------------------------------------------------------------------------
// Checking a data set
// ---------------------------------------------------------------------------
// A data set is taken from a budget file or from the service only when it
// keeps to the same rules. Each check gives what is wrong in plain words (the
// caller says where the data came from), or "" when nothing is.

// Sequence numbers and ids at the very ends of the 64-bit range leave no room
// for the next one; no budget reaches them honestly.
inline constexpr std::int64_t kHighestSeq = std::numeric_limits<std::int64_t>::max() / 2;
inline constexpr std::int64_t kLowestId = std::numeric_limits<std::int64_t>::min() / 2;
inline constexpr const char* kOutOfRange = "a number in it is out of range";

// The data set's lists, in the order of its JSON form.
extern const char* const kDataSetLists[6];
std::string notAListProblem(std::string_view key);
std::string notARecordProblem(std::string_view key);
extern const char* const kHoldsNoBudget;

// The JSON value: an object holding some part of a budget (a list, "user" or
// "meta"), whose lists are lists of records. A list may be missing; read as
// blank records or an empty list, the rest would replace the user's records.
std::string dataShapeProblem(const qm::base::Json& value);
// Every id and reference at or above kLowestId.
std::string dataRangeProblem(const BudgetData& d);
// Two accounts, categories, transactions, adjustments or anchors with one id:
// a change to one would land on the other.
std::string duplicateIdProblem(const BudgetData& d);
// A record of the JSON value's lists whose "id" is missing or no JSON integer
// within 64 bits ("7", 1.5, 2^53 written as a float): read, it would get id 0,
// by which no change can find it.
std::string recordIdProblem(const qm::base::Json& value);
// The lowest id among the journal's ids and references (0 when none is lower).
std::int64_t lowestIdInJournal(const std::vector<JournalOp>& journal);
// next_seq above every journaled seq, next_local below every negative id of
// the data set and the journal (whose lowest id the caller may know already).
void restoreCounters(Store& s);
void restoreCounters(Store& s, std::int64_t lowestJournalId);

// ---------------------------------------------------------------------------
// Sync operations
// ---------------------------------------------------------------------------

// The journal as sent: no "at", data deep-copied, "icon_name" added beside the
// "icon_id" of transactions and categories.
qm::base::Json uploadPayload(const Store& s);
// Marks every pending operation as carried by the upload now being sent and
// returns the highest seq (0 for an empty journal).
std::int64_t beginUpload(Store& s);
// The upload's reply or failure has been applied: its operations are ordinary
// pending operations again (dropAcknowledged also ends it).
void endUpload(Store& s);
// Drops every operation with seq <= the given one and ends the upload.
void dropAcknowledged(Store& s, std::int64_t seq);
// A mapping of ids as pairs { from, to }, and the same as a map looked up in
// constant time: the first pair naming an id wins, and an id no pair names
// maps to itself. A first sync maps every record of a large budget at once.
using IdPairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
using IdMap = std::unordered_map<std::int64_t, std::int64_t>;
IdMap idMap(const IdPairs& pairs);
std::int64_t mappedId(const IdMap& map, std::int64_t id);
// Maps local ids of one entity kind to service ids: in the records, in the
// references to them (also inside the journal's data, on copies) and in the
// journal's ids.
void remapIds(Store& s, EntityKind kind, const IdPairs& pairs);
void remapIdsFromMap(Store& s, EntityKind kind, const IdMap& map);
// Takes the service's data set, then restores the counters. A data set out of
// range fails with a ValueError and changes nothing: saved, it would not open.
void adoptServerData(Store& s, BudgetDataPtr data, const std::string& etag);
// Gives every record with a service id a fresh local id below all ids in use
// and journals the whole budget as new.
void rekeyToLocalIds(Store& s);
// A budget that has never taken the service's copy (no etag), with creates of
// categories or accounts pending: a second device's freshly seeded account
// budget, or a budget whose first upload never got its answer. Its first sync
// looks at the service's copy before sending them, so records the service
// already holds under the same name are not made a second time.
bool wantsFirstLook(const Store& s);
// Folds each pending create of a category or account into the record of the
// same kind and exact name of the service's copy: the
// local id becomes the service's in the data set and the journal, and the
// create goes, or becomes an update when the record here holds changes of its
// own (neither the service's version nor the seeded default of that name).
// A service record takes at most one local record. A seeded default still as
// seeded that finds no record of its name, where the service's copy holds
// records of its kind, goes without a trace unless something here uses it:
// the account's budget was seeded elsewhere and renamed or removed it there.
// A pending preferences update takes the service's value for each preference
// still at a fresh budget's value, and goes when none chosen here is left.
// Returns how many records or updates folded or went.
std::int64_t foldIntoServiceRecords(Store& s, const BudgetData& service);
bool hasUserData(const Store& s);
bool hasDemoData(const Store& s);
void removeDemoData(Store& s);

// ---------------------------------------------------------------------------
// Transaction and occurrence changes
// ---------------------------------------------------------------------------

struct StoreResult {
  bool ok = false;
  std::string error;
};

struct CreateResult {
  bool ok = false;
  std::string error;
  std::int64_t id = 0;
};

struct SplitResult {
  bool ok = false;
  std::string error;
  bool split = false;
  std::int64_t id = 0;
};

// A transfer is stored as money leaving its account; returns the refusal or "".
std::string checkTransfer(Transaction& t);
CreateResult addTransaction(Store& s, const Transaction& t);
// A refused update changes nothing (a refused split may have used a local id).
CreateResult updateTransaction(Store& s, std::int64_t id, const Transaction& edited,
                               bool thisAndFollowing, const Date& occurrence,
                               bool occurrenceGiven);
SplitResult splitSeries(Store& s, std::int64_t index, const Transaction& edited,
                        const Date& occurrence, const Date& newStart, bool startChanged);
bool deleteTransaction(Store& s, std::int64_t id);
std::int64_t duplicateTransaction(Store& s, std::int64_t id, const Date& date, bool useDate);
// Returns the id of the adjustment that holds the move (the caller keeps it to
// address that occurrence later), 0 when the transaction does not exist.
std::int64_t moveOccurrence(Store& s, std::int64_t transactionId, const Date& originalDate,
                            const Date& newDate, std::int64_t adjustmentId);
bool setOccurrencePaid(Store& s, std::int64_t transactionId, const Date& originalDate,
                       bool paid, std::int64_t adjustmentId);
bool setOccurrenceAmount(Store& s, std::int64_t transactionId, const Date& originalDate,
                         double amount, bool set, std::int64_t adjustmentId);
bool deleteOccurrence(Store& s, std::int64_t transactionId, const Date& originalDate,
                      std::int64_t adjustmentId);
Date originalDateOf(const Store& s, const Date& date, std::int64_t adjustmentId);
// Creates the occurrence's adjustment or replaces the existing one whole.
std::int64_t upsertAdjustment(Store& s, const TransactionAdjustment& adj);

// ---------------------------------------------------------------------------
// Category, account, balance and preference changes
// ---------------------------------------------------------------------------

CreateResult createCategory(Store& s, const std::string& name, const std::string& color,
                            std::int64_t iconId);
StoreResult updateCategory(Store& s, std::int64_t id, const std::string& name,
                           const std::string& color, std::int64_t iconId, bool hidden);
bool deleteCategory(Store& s, std::int64_t id);
CreateResult createAccount(Store& s, const std::string& name, const std::string& type);
StoreResult updateAccount(Store& s, std::int64_t id, const std::string& name,
                          const std::string& type);
bool deleteAccount(Store& s, std::int64_t id);
void setSelectedAccount(Store& s, std::int64_t id);
void setDefaultAccount(Store& s, std::int64_t id);
void setBalanceOn(Store& s, const Date& date, double amount, std::int64_t accountId);
bool removeBalanceOn(Store& s, const Date& date, std::int64_t accountId);
void setBalances(Store& s, const std::vector<std::pair<std::int64_t, double>>& balances,
                 const Date& date);
void setTheme(Store& s, const std::string& theme);
void setTourCompleted(Store& s, bool completed);

// ---------------------------------------------------------------------------
// Merging
// ---------------------------------------------------------------------------

struct MergeResult {
  std::int64_t transactions_added = 0;
  std::int64_t anchors_set = 0;
  std::int64_t accounts_added = 0;
  std::int64_t categories_added = 0;
};

// Adds another budget's records to the store; the other data set is only read.
MergeResult mergeBudgetData(Store& s, const BudgetData& other);

}  // namespace qm::budget
