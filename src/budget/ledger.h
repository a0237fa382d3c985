#pragma once
// The ledger: read-only figures over a BudgetData. The plain functions cache
// nothing between calls; every call computes fresh values owned by the caller,
// and "today" is handed in. The screens, which ask for the same figures every
// frame, use the forms that take a LedgerCache (section 2).
//
// Sections: 1. balances (ledger.cpp)  2. range views and month statistics
// (ledger_views.cpp)  3. search (ledger_search.cpp)  4. report tables
// (ledger_reports.cpp)
//
// Account view: an account id; an id that names no account (0 included) is the
// all-accounts view, whose name is empty. A view sees the transactions drawn on
// its account and the transfers into it (the all-accounts view sees all); a
// transfer counts negated for its destination and as 0 for all accounts.
//
// Anchors (running-total adjustments) fix a view's end-of-day balance. When a
// view has two anchors on one day, the first in list order counts, in every
// figure alike.
//
// Sums run unrounded; every balance and total handed out is rounded to cents,
// except balanceAt, which the callers round.
//
// A range view's entries point at an immutable record of their transaction
// (ShownTransaction) made by the call (or kept by the cache, one per transaction),
// with its colour text; the day that lists them holds that owner, once for all
// its entries. A month grid
// of a large budget has tens of thousands of entries per frame: a copy each, or
// a shared reference each, would cost more than all the arithmetic together.
// An entry taken out of its day is kept with the owner (KeptEntry). Search hits
// point into the copies their search kept.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "budget/dates.h"
#include "budget/model.h"

namespace qm::budget {

// ============================================================================
// 1. Balances
// ============================================================================

// The id when an account has it, else none (the all-accounts view).
std::optional<std::int64_t> validAccountId(const BudgetData& data, std::int64_t id);
// The account's name; empty when no account has the id.
std::string accountName(const BudgetData& data, std::int64_t id);
// The name is the transaction's account or its transfer destination.
bool involvesAccount(const Transaction& t, std::string_view name);
// The amount as the view with that account name sees it.
double signedAmountFor(const Transaction& t, double amount, std::string_view name);
// The view's balance at the end of the date, unrounded.
double balanceAt(const BudgetData& data, const Date& date, std::int64_t accountId);

struct NowAndMonthEnd {
  double now = 0;        // rounded balance at the date
  double month_end = 0;  // rounded balance at the last day of its month
};
NowAndMonthEnd balanceNowAndMonthEnd(const BudgetData& data, std::int64_t accountId, const Date& date);

// ============================================================================
// 2. Range views and month statistics
// ============================================================================

// Where a range view's own records keep their texts (see ShownTransaction):
// each description once, its size in front, and the texts many records share
// (category names with their colours, account names, rules) once each.
struct ShownTexts {
  const unsigned char* descriptions = nullptr;  // each: its size (7 bits a byte, low first), then its bytes
  const std::string_view* names = nullptr;      // a category's colour follows its name

  std::string_view description(std::uint32_t at) const {
    const unsigned char* p = descriptions + at;
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = *p++;
      size |= std::size_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    return {reinterpret_cast<const char*>(p), size};
  }
};

// A listed transaction as the range views show it: every field of the
// transaction, read through the accessors, and its colour text. A month grid
// lists thousands, mostly written into fresh memory, so a record is kept to
// 48 bytes in one of two forms:
// - viewing: it reads a Transaction that outlives it (a whole copy its owner
//   keeps), the colour viewed beside it;
// - compact: the texts are places in the owner's ShownTexts, each date's
//   fields packed into 32 bits, the flags bits. Only a transaction whose every field fits is
//   kept so; any other is copied whole and viewed.
// Either way every field reads back whole and exact.
struct ShownTransaction {
  std::int64_t id = 0;
  double amount = 0;

  std::string_view description() const {
    return compact() ? texts()->description(packed.description) : whole()->description;
  }
  std::string_view category() const { return compact() ? texts()->names[packed.category] : whole()->category; }
  // Empty when the category is unknown.
  std::string_view categoryColor() const { return compact() ? texts()->names[packed.category + 1u] : color; }
  std::string_view account() const { return compact() ? texts()->names[packed.account] : whole()->account; }
  std::string_view transferToAccount() const {
    return compact() ? texts()->names[packed.transfer] : whole()->transfer_to_account;
  }
  std::string_view recurringPeriod() const {
    return compact() ? texts()->names[packed.rule] : whole()->recurring_period;
  }
  Date startDate() const;
  Date endDate() const;
  std::int64_t iconId() const { return compact() ? packed_icon : whole()->icon_id; }
  bool hasEndDate() const { return compact() ? (bits & kHasEndDate) != 0 : whole()->has_end_date; }
  bool isRecurring() const { return compact() ? (bits & kIsRecurring) != 0 : whole()->is_recurring; }
  bool payOnBusinessDay() const {
    return compact() ? (bits & kPayOnBusinessDay) != 0 : whole()->pay_on_business_day;
  }
  bool payEarly() const { return compact() ? (bits & kPayEarly) != 0 : whole()->pay_early; }
  bool isAdjustment() const { return compact() ? (bits & kIsAdjustment) != 0 : whole()->is_adjustment; }
  bool isDemo() const { return compact() ? (bits & kIsDemo) != 0 : whole()->is_demo; }

  // The form's parts; read through the accessors above.
  struct Packed {
    std::uint32_t description = 0;  // in texts()->descriptions
    std::uint16_t category = 0, account = 0, transfer = 0, rule = 0;  // in texts()->names
    std::int32_t start_day = 0;  // the date's fields, packed
  };
  enum : std::uint8_t {
    kHasEndDate = 1,
    kIsRecurring = 2,
    kPayOnBusinessDay = 4,
    kPayEarly = 8,
    kIsAdjustment = 16,
    kIsDemo = 32,
    kCompact = 128,
  };
  const void* source = nullptr;  // the viewed Transaction, or the compact form's ShownTexts
  union {
    std::string_view color;  // viewing
    Packed packed;           // compact
  };
  std::int32_t packed_end_day = 0;  // compact: the end date's fields, packed
  std::int16_t packed_icon = 0;
  std::uint8_t bits = 0;

  ShownTransaction() : color() {}
  bool compact() const { return (bits & kCompact) != 0; }
  const Transaction* whole() const { return static_cast<const Transaction*>(source); }
  const ShownTexts* texts() const { return static_cast<const ShownTexts*>(source); }
};
static_assert(sizeof(ShownTransaction) == 48);
// Views `t` and `color`, which must outlive the record.
ShownTransaction shownTransaction(const Transaction& t, std::string_view color);
// The transaction the record shows, copied out.
Transaction fullTransaction(const ShownTransaction& t);
bool isTransfer(const ShownTransaction& t);

// What an occurrence holds of its own instead of taking from its transaction:
// an adjustment (and the amount it gives), a date that is no calendar date,
// or a day number beyond 32 bits. Few occurrences have any (a month grid of a
// large budget: a few dozen of some twenty thousand), so entries keep them
// aside, with their record.
struct OccurrenceFields {
  std::int64_t day_number = 0;
  double amount = 0;  // negated for a transfer's destination
  std::int64_t adjustment_id = 0;
  KeptFields kept_date;
  const ShownTransaction* transaction = nullptr;
};

// One occurrence as one account view sees it. Trivially copied and freed; its
// transaction and own fields live as long as its day's owner. Kept small (16
// bytes): a month grid writes tens of thousands per frame, mostly into fresh
// memory. It points at its record, or at its own fields, which point at it.
struct LedgerEntry {
  // Never null in a day.
  const ShownTransaction* transaction() const {
    return has_own ? static_cast<const OccurrenceFields*>(ref)->transaction
                   : static_cast<const ShownTransaction*>(ref);
  }
  // Null: the occurrence is the transaction's own on day `day`, unadjusted.
  const OccurrenceFields* own() const { return has_own ? static_cast<const OccurrenceFields*>(ref) : nullptr; }
  // The entry shows `t`, with no fields of its own.
  void setTransaction(const ShownTransaction* t) {
    ref = t;
    has_own = false;
  }
  // The entry takes these fields, and the record they hold.
  void setOwn(const OccurrenceFields* fields) {
    ref = fields;
    has_own = true;
  }

  const void* ref = nullptr;  // a ShownTransaction, or OccurrenceFields when has_own
  std::int32_t day = 0;  // the occurrence's day (daysFromCivil) when it has no own fields
  bool is_paid = false;
  bool incoming = false;   // the view is the transfer's destination
  bool uncounted = false;  // a transfer in the all-accounts view: sums count it as 0
  bool has_own = false;

  // The transaction's amount, negated in the same case as `amount`.
  double transactionAmount() const { return incoming ? -transaction()->amount : transaction()->amount; }
  // The occurrence's amount, negated for a transfer's destination.
  double amount() const { return has_own ? own()->amount : transactionAmount(); }
  // What sums use.
  double viewAmount() const { return uncounted ? 0 : amount(); }
  std::int64_t adjustmentId() const { return has_own ? own()->adjustment_id : 0; }
  std::int64_t dayNumber() const { return has_own ? own()->day_number : day; }
  // The occurrence's own date fields when its date is no calendar date.
  KeptFields keptDate() const { return has_own ? own()->kept_date : KeptFields{}; }
  // The occurrence's date as it stands, which addresses it (see
  // originalDateOf), also when it is no calendar date.
  Date date() const { return dateWithFields(dayNumber(), keptDate()); }
};
static_assert(sizeof(LedgerEntry) == 16);

struct DayEntry {
  Date date;
  std::int64_t day = 0;  // day of the month
  bool is_today = false;
  bool in_month = false;  // set by monthGridDays only
  std::vector<LedgerEntry> entries;
  // Keeps the entries' transactions and colour texts; copied with the day.
  std::shared_ptr<const void> owner;
  double start_balance = 0;
  double income = 0;
  double expenses = 0;  // positive
  double net = 0;
  double balance = 0;  // end of day, the anchor applied
  bool has_anchor = false;
  double computed_balance = 0;  // end of day from the transactions alone
};

// An entry taken out of its day, with what keeps its transaction alive.
struct KeptEntry : LedgerEntry {
  std::shared_ptr<const void> owner;
};
KeptEntry keepEntry(const DayEntry& day, const LedgerEntry& entry);

struct RangeView {
  Date from, to;
  std::int64_t account_id = 0;  // 0 for all accounts
  double opening = 0;           // balance at the end of the day before from
  std::vector<DayEntry> days;
  double income = 0, expenses = 0, net = 0;
};

struct BalancePoint {
  Date date;
  double balance = 0;
};

struct MonthStats {
  double opening = 0, closing = 0;
  bool has_current = false;
  double current = 0;
  double minimum = 0, maximum = 0, average = 0;
  double income = 0, expenses = 0, net = 0;
  double income_to_date = 0, expenses_to_date = 0;
  bool has_ratio = false;
  double ratio = 0;  // expenses to date over the range's expenses, 4 decimals
};

struct AccountBalance {
  Account account;
  double balance = 0;
  double month_end_balance = 0;
  bool needs_opening_balance = false;  // the account has no anchor at all
  bool is_default = false;
};

struct MonthGrid {
  Date first;  // always a Sunday
  std::int64_t rows = 5;
};

// Lower-cased (ASCII) category name to colour text.
using CategoryColors = std::unordered_map<std::string, std::string>;

RangeView buildRange(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                     const Date& today);
DayEntry buildDay(const BudgetData& data, const Date& date, std::int64_t accountId, const Date& today);
std::vector<BalancePoint> balanceSeries(const BudgetData& data, const Date& from, const Date& to,
                                        std::int64_t accountId, const Date& today);
MonthStats monthStats(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                      const Date& today);
// Every account, sorted by display_order (unset last), then by name ignoring
// ASCII case.
std::vector<AccountBalance> accountBalances(const BudgetData& data, const Date& date);
// The accounts in the order of accountBalances (no balance is computed).
std::vector<Account> accountChoices(const BudgetData& data);
MonthGrid monthGrid(std::int64_t year, std::int64_t month);
// Rows of 7 days, Sunday first.
std::vector<std::vector<DayEntry>> monthGridDays(const BudgetData& data, std::int64_t year, std::int64_t month,
                                                 std::int64_t accountId, const Date& today);
// The month screen's figures from one pass over the transactions: the grid
// of monthGridDays and the monthStats of the whole month, the same values as
// those two calls give.
struct MonthView {
  std::vector<std::vector<DayEntry>> rows;
  MonthStats stats;
};
MonthView monthView(const BudgetData& data, std::int64_t year, std::int64_t month, std::int64_t accountId,
                    const Date& today);

// What the ledger prepares from a data set, kept between calls: the screens
// ask for the same figures every frame. The cache prepares the data set again
// whenever its identity, its change count (the store's change_count) or where
// its lists of transactions and adjustments lie differs from the last call,
// and reads it only inside its calls. What it hands out never points into the
// data set: each transaction is kept as a record of its own (compact, see
// ShownTransaction), so a change missed by the count gives figures one change
// old, never a read of freed data.
// Results are kept for the last arguments (month views for the last two) and
// handed out shared. No data set (null) counts as an empty one. One cache
// serves one thread; the screens of one window share one.
//
// The records, the prepared data and the month views are refilled in place
// when nobody else holds them, so the frame after a change reuses their memory
// instead of taking fresh pages (each costs tens of microseconds on a busy
// machine). A refresh over as many transactions compares each with its record
// and makes, prepares and colours again only those that differ. Month views
// also keep what walking each transaction's series over the last two months
// shown gave, and walk again only the transactions whose record or
// adjustments changed.
struct PreparedLedger;
struct LedgerScratch;
struct LedgerTexts;
// What the cache keeps of the data set last seen. Its month views' entries
// point at the records, which the views keep alive.
struct LedgerCopy {
  BudgetData data;  // every list but the transactions, which stay empty
  std::vector<ShownTransaction> shown;  // per transaction, its texts in `texts`
  std::shared_ptr<LedgerTexts> texts;
  // Where the data set's lists lay: the prepared data points into them.
  const Transaction* seen_transactions = nullptr;
  const TransactionAdjustment* seen_adjustments = nullptr;
  bool complete = false;  // the last refresh ran to its end
};
// A month view a cache keeps, with its arguments; `current` false once the
// data set changed (the view is then only storage to refill).
struct KeptMonthView {
  std::shared_ptr<MonthView> view;
  bool current = false;
  std::int64_t year = 0, month = 0, account = 0;
  Date today;
  std::uint64_t used = 0;  // when last asked for; the older of the two is refilled
};
struct LedgerCache {
  std::weak_ptr<const BudgetData> source;
  std::int64_t change_count = 0;
  std::shared_ptr<LedgerCopy> copy;
  std::shared_ptr<PreparedLedger> prepared;
  std::shared_ptr<LedgerScratch> scratch;
  // The last two month views asked for: a screen that shows two months at
  // once (the calendar and its balance panel) shares one cache, and neither
  // month is made again each frame for the other.
  KeptMonthView views[2];
  std::uint64_t view_clock = 0;
  // The last account balances and their date.
  std::shared_ptr<const std::vector<AccountBalance>> balances;
  Date balances_date;
};
std::shared_ptr<const MonthView> monthView(LedgerCache& cache, const std::shared_ptr<const BudgetData>& data,
                                           std::int64_t changeCount, std::int64_t year, std::int64_t month,
                                           std::int64_t accountId, const Date& today);
std::shared_ptr<const std::vector<AccountBalance>> accountBalances(LedgerCache& cache,
                                                                   const std::shared_ptr<const BudgetData>& data,
                                                                   std::int64_t changeCount, const Date& date);
// balanceNowAndMonthEnd over the cache's prepared data (nothing is kept).
NowAndMonthEnd balanceNowAndMonthEnd(LedgerCache& cache, const std::shared_ptr<const BudgetData>& data,
                                     std::int64_t changeCount, std::int64_t accountId, const Date& date);

CategoryColors categoryColors(const BudgetData& data);
// Empty text when the lower-cased name is absent.
std::string categoryColorFor(const CategoryColors& colors, std::string_view name);

// ============================================================================
// 3. Search
// ============================================================================

struct SearchQuery {
  std::string text;  // trimmed and lower-cased; ignored below 2 bytes
  std::int64_t account_id = 0;
  std::string category;  // exact; empty = any
  bool has_min = false, has_max = false;
  double min = 0, max = 0;
  std::int64_t paid = 0;     // 0 any, 1 paid only, 2 unpaid only
  std::int64_t changed = 0;  // 0 any, 1 amount changed only, 2 unchanged only
  Date from, to;
};

// What a search hit keeps aside: an adjusted occurrence's adjustment, or a
// date that is not the calendar date of a 32-bit day number (30 February as
// read from a file).
struct SearchHitFields {
  std::int64_t adjustment_id = 0;
  Date date;
};

// One matching occurrence, in 32 bytes: a search over every date of a large
// budget has hundreds of thousands. Its transaction's record (compact, with
// its texts, in place of a whole copy of the transaction) and its own fields
// live in what the search kept for its hits (SearchResults::kept), which must
// outlive them.
struct SearchHit {
  const ShownTransaction* transaction = nullptr;  // never null
  double amount = 0;                         // negated for the view's incoming transfer
  const SearchHitFields* own = nullptr;      // null: no adjustment, and the date is that of `day`
  std::int32_t day = 0;                      // the date's day number when it fits
  bool day_aside = false;                    // it does not: own->date holds the date
  bool incoming = false;                     // the view is the transfer's destination
  bool is_paid = false;

  std::int64_t adjustmentId() const { return own ? own->adjustment_id : 0; }
  Date date() const { return own ? own->date : civilFromDays(day); }
  std::int64_t dayNumber() const { return day_aside ? daysFromCivil(own->date) : day; }
  // The transaction's amount, negated in the same case as `amount`.
  double transactionAmount() const { return incoming ? -transaction->amount : transaction->amount; }
};
static_assert(sizeof(SearchHit) == 32);

// A search's hits, nearest to today first, and what they point into.
struct SearchResults {
  std::vector<SearchHit> hits;
  std::shared_ptr<const void> kept;

  std::size_t size() const { return hits.size(); }
  bool empty() const { return hits.empty(); }
  const SearchHit& operator[](std::size_t i) const { return hits[i]; }
  std::vector<SearchHit>::const_iterator begin() const { return hits.begin(); }
  std::vector<SearchHit>::const_iterator end() const { return hits.end(); }
};

// Matching occurrences, nearest to today first.
SearchResults searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today);
// The same into `hits`, whose storage is reused, and `kept`, which the hits
// then point into.
void searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today,
                        std::vector<SearchHit>& hits, std::shared_ptr<const void>& kept);
// -1, 0 or 1: the smaller distance from today first, then the earlier date.
int byDistanceFromToday(const SearchHit& a, const SearchHit& b, const Date& today);

// ============================================================================
// 4. Report tables
// ============================================================================

// What a register row stands for; the balance rows carry their label.
enum class RegisterRowKind : std::uint8_t { occurrence, starting, adjustment, closing };

// A register row shares its transaction with every other row of it, as the
// range views' entries do: a year's register of a large budget has some
// 200 000 rows, and copying four texts into each cost more than the rest of
// the report together.
struct RegisterRow {
  std::shared_ptr<const Transaction> transaction;  // null for the balance rows
  Date date;
  RegisterRowKind kind = RegisterRowKind::occurrence;
  bool has_amount = false;
  bool amount_changed = false;
  bool is_balance_row = false;
  // 0 start, 1 occurrences, 2 adjustment (it fixes the day's end balance), 3
  // closing; one byte, beside the flags, keeps the row at 80 bytes
  std::int8_t sequence = 0;
  double amount = 0;
  double transaction_amount = 0;
  double balance = 0;  // running balance after the row, rounded
  double anchor_amount = 0;

  // The transaction's texts. A balance row's description is its label
  // ("Starting Balance", "Balance Adjustment", "Closing Balance"); its other
  // texts, and every text of a row without a transaction, are empty.
  const std::string& description() const;
  const std::string& category() const;
  const std::string& account() const;
  const std::string& transfer_to_account() const;
};
static_assert(sizeof(RegisterRow) == 80);

// A register as its callers read it: rows by index or in order. The report's
// register keeps each occurrence in a few bytes and makes a row only when one
// is asked for (a year's register of a large budget has some 200 000 rows, and
// writing them all into fresh memory cost more than the rest of the report);
// rows handed in whole (push_back, a list) are kept as they are. A row made on
// demand is the same row every time, down to its running balance.
struct RegisterStore;
struct RegisterRows {
  // The rows in order, each made as it is reached.
  struct iterator {
    using value_type = RegisterRow;
    using reference = RegisterRow;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    const RegisterRows* list = nullptr;
    std::size_t at = 0;
    double running = 0;        // the balance after the row before, unrounded
    std::size_t anchorsBefore = 0;  // the store's adjustment rows before `at`

    RegisterRow operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at == b.at; }
  };

  RegisterRows() = default;
  RegisterRows(std::vector<RegisterRow> whole) : rows(std::move(whole)) {}
  RegisterRows(std::initializer_list<RegisterRow> whole) : rows(whole) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Rows are read only: a row handed out is a copy (changing one means
  // forming the rows first, which undoes what the compact form saves).
  RegisterRow operator[](std::size_t i) const;
  RegisterRow front() const { return (*this)[0]; }
  RegisterRow back() const { return (*this)[size() - 1]; }
  iterator begin() const;
  iterator end() const;
  // Appends a row; a compact register is made whole first.
  void push_back(RegisterRow row);
  void assign(std::size_t count, const RegisterRow& row) {
    store.reset();
    rows.assign(count, row);
  }
  void clear();
  // Every row, made whole.
  std::vector<RegisterRow> formed() const;

  // Set: the rows are made from it; else `rows` are the register.
  std::shared_ptr<const RegisterStore> store;
  std::vector<RegisterRow> rows;
};

struct CategoryTotal {
  double income = 0;
  double expenses = 0;  // positive
  std::int64_t count = 0;
};

// Totals by key, keys in the order of first insertion.
struct CategoryTotals {
  std::vector<std::pair<std::string, CategoryTotal>> entries;
  std::unordered_map<std::string, std::size_t> index;

  const CategoryTotal* find(std::string_view key) const;
  std::size_t size() const { return entries.size(); }
};

struct RecurringRow {
  // Never null. Shared with the register's copy of the data set where the
  // report lists the transaction: a report copies each transaction once.
  std::shared_ptr<const Transaction> transaction;
  std::int64_t occurrence_count = -1;  // -1: no end date
  double total = 0;
};

std::vector<Category> sortedCategories(const BudgetData& data);
// -1, 0 or 1 by name, ignoring ASCII case.
int byCategoryName(const Category& a, const Category& b);
std::vector<RegisterRow> registerReport(const BudgetData& data, const Date& from, const Date& to,
                                        std::int64_t accountId);
// The working lists of reportFigures, kept by its caller between calls so that
// a recomputation reuses their memory.
struct ReportScratch;
// A report's figures over one range from one pass over the data set: what
// monthStats, balanceSeries and registerReport give for the same arguments.
// `series` is refilled in place and `rows` made from what `scratch` keeps (its
// memory reused once no register holds it); `scratch` is made when null.
void reportFigures(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                   const Date& today, MonthStats& stats, std::vector<BalancePoint>& series,
                   RegisterRows& rows, std::shared_ptr<ReportScratch>& scratch);
// -1, 0 or 1 by date, then sequence.
int byDateAndSequence(const RegisterRow& a, const RegisterRow& b);
CategoryTotals totalsByCategory(const std::vector<RegisterRow>& rows, bool byAccount);
CategoryTotals totalsByCategory(const RegisterRows& rows, bool byAccount);
// Both totals of the rows from one pass: totalsByCategory by category and by
// account. (`scratch` is no longer needed: rows made by reportFigures find
// their transaction's entries by its place.)
void registerTotals(const RegisterRows& rows, CategoryTotals& byCategory, CategoryTotals& byAccount,
                    const ReportScratch* scratch = nullptr);
// Each calendar month's net of the register's occurrence rows, unrounded,
// added in row order, by (year, month).
std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, double>> registerMonthNets(const RegisterRows& rows);
// The lowest and the highest of a column's figures. A money text grows with
// the figure's size, so the widest text of a column is one of these two.
struct FigureRange {
  double low = 0, high = 0;
  bool any = false;
  void add(double v) {
    if (!any || v < low) low = v;
    if (!any || v > high) high = v;
    any = true;
  }
};
// The ranges of a register's two money columns: the amounts of the rows that
// are not balance rows, and every row's running balance.
struct RegisterFigures {
  FigureRange amounts, balances;
};
RegisterFigures registerFigures(const RegisterRows& rows);
std::vector<RecurringRow> recurringSummary(const BudgetData& data, const Date& start);
// The same over what `scratch` prepared for this very data set in the last
// reportFigures call (the data set unchanged since), sharing its register's
// copies; prepared afresh when it holds none for it.
std::vector<RecurringRow> recurringSummary(const BudgetData& data, const Date& start, const ReportScratch* scratch);

}  // namespace qm::budget
