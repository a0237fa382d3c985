#pragma once
// Bank statements in OFX: reading a statement into import rows, finding the
// recurring series among them, scoring them against the budget's transactions,
// turning the reviewed rows into transactions, and writing planned
// transactions as an OFX 2.2 statement. None of it touches the application
// context or the file system.
//
// Sections: 1. reader  2. recurring series  3. duplicate scoring  4. commit
//           5. writer
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/import_review.h"
#include "budget/dates.h"
#include "budget/model.h"

namespace qm::app {
struct AppContext;
}

namespace qm::exchange {

using app::ImportCounts;
using app::ImportRow;
using budget::Date;

// ============================================================================
// 1. Reader
// ============================================================================

// The rows of every STMTTRN block of an OFX statement in SGML (OFX 1, end tags
// optional) or XML form (OFX 2), sorted by posting date (stable). Degrades,
// never fails: a block without a readable DTPOSTED is left out, a block whose
// TRNAMT is missing or does not read (or reads as infinite) gives a row of
// amount 0 that says why in import_error and is not selected, and a text with
// nothing readable gives no rows. NAME, MEMO and FITID are decoded from the
// character set the header declares (declaredCharset) and come out cleaned
// (cleanOutsideText).
std::vector<ImportRow> parseOfx(std::string_view text);

// The largest statement file the import reads. Reading one holds the text and
// the rows (some 460 bytes each) at once: about 4.9 times the file for blocks
// of 130 bytes as banks write them, 11.2 times for blocks of the five elements
// alone. A year of a busy account is well below a tenth of it.
inline constexpr std::size_t kLargestStatementBytes = std::size_t{64} << 20;

// The calendar date of an OFX date-time (YYYYMMDD followed by anything, no
// time-zone conversion); false when the first eight characters are no date.
bool parseOfxDate(std::string_view text, Date& out);

// &amp; &lt; &gt; &quot; &apos; decoded once each, left to right.
std::string decodeOfxEntities(std::string_view text);

// ============================================================================
// 2. Recurring series
// ============================================================================

struct RecurringPeriod {
  std::int64_t min_days = 0, max_days = 0;  // bounds on the mean interval, inclusive
  std::string_view key;                     // recurrence rule
  std::string_view label;
};

// Searched in this order.
inline constexpr std::array<RecurringPeriod, 7> recurringPeriods{{
    {6, 8, "nth_1_weeks", "Weekly"},
    {13, 15, "nth_2_weeks", "Every 2 weeks"},
    {28, 32, "nth_1_months", "Monthly"},
    {58, 65, "nth_2_months", "Every 2 months"},
    {85, 95, "nth_3_months", "Quarterly"},
    {175, 190, "nth_6_months", "Every 6 months"},
    {355, 375, "nth_1_years", "Yearly"},
}};

// The upper-cased words of letters of a description, digits dropped, joined by
// single spaces: "POS 1234 COFFEE-HOUSE #12" gives "POS COFFEE HOUSE".
std::string payeeKey(std::string_view description);

// Marks the rows of each series (same payee key, amounts within 15 %, a
// regular interval matching a period): group_id from 0 up, period, rule,
// in_series and recurring. Rows that cannot be imported (import_error) take
// no part. Adds, removes and reorders no rows.
void detectRecurring(std::vector<ImportRow>& rows);

// ============================================================================
// 3. Duplicate scoring
// ============================================================================

// Ratcliff-Obershelp matching characters of a[aBegin, aEnd) and b[bBegin, bEnd)
// over bytes, as difflib counts them (ends excluded; ranges are clamped to the
// texts). Pending ranges are kept in a list, so no input deepens the stack.
// A chain of splits on one side reads the grid once: repetitive texts, which
// split some hundred times, cost a small multiple of |a| |b| (see
// ofx_duplicates.cpp).
std::int64_t matchingChars(std::string_view a, std::string_view b, std::size_t aBegin, std::size_t aEnd,
                           std::size_t bBegin, std::size_t bEnd);

// 2 M / (|a| + |b|) over bytes; 1 for two empty texts. Equal to difflib's
// SequenceMatcher(None, a, b, autojunk=False).ratio() on bytes.
double similarityRatio(std::string_view a, std::string_view b);

// The grid cells (pairs of a byte of a and a byte of b) the last
// matchingChars or similarityRatio of this thread read or tabled.
std::int64_t matchingCellsForTesting();

// Descriptions are compared up to this many bytes: enough for any NAME and
// MEMO a bank writes (32 and 255 bytes), and it bounds the work of one pair.
inline constexpr std::size_t kComparedDescriptionBytes = 1024;

// Scores every row against every transaction of the budget (description,
// amount, dates of the occurrences near the row) and marks the rows scoring
// 0.45 or more as "possible_duplicate", 0.75 or more as "duplicate" (then
// unselected), with the matched transaction. Rows that cannot be imported
// are not scored.
void markDuplicates(std::vector<ImportRow>& rows, const budget::BudgetData& data);

// Rows that cannot be imported count in the total only.
ImportCounts importCounts(const std::vector<ImportRow>& rows);

// ============================================================================
// 4. Commit
// ============================================================================

struct CommitResult {
  std::vector<budget::Transaction> transactions;  // in row order
  std::int64_t created = 0;
  std::int64_t skipped = 0;  // rows not selected, or that cannot be imported
  std::int64_t merged = 0;   // recurring rows folded into an earlier row of their series
};

// One transaction per selected row, except that the selected recurring rows of
// one series give a single recurring transaction at the first of them.
CommitResult commitImport(const std::vector<ImportRow>& rows);

// "8 transactions imported · 4 occurrences merged into recurring transactions
// · 3 skipped"; the last two parts only when not zero.
std::string importSummary(std::int64_t imported, std::int64_t merged, std::int64_t skipped);

// Commits the import page's rows into the open budget (each through the
// store's validated, journaled addition), saves the budget, and leaves the
// summary and the completion stage in the review.
void confirmImport(app::AppContext& c);

// ============================================================================
// 5. Writer
// ============================================================================

struct OfxExportRow {
  Date date;
  double amount = 0;
  std::string name;
  // The transaction's id and the occurrence's original day: stable across
  // exports, so a reader that skips FITIDs it has seen drops no new row.
  std::string fitid;
};

// One row per occurrence of every transaction in [from, to], by date (stable),
// with unique FITIDs. The statement is of all accounts, where a transfer moves
// no money: transfers are left out, as the all-accounts report leaves them.
std::vector<OfxExportRow> ofxExportRows(const budget::BudgetData& data, const Date& from, const Date& to);

// The statement as OFX 2.2 XML, lines joined by "\n". An empty stamp is
// written as 20000101000000. LEDGERBAL, which readers require, is the
// all-accounts balance at the end of `to`, as the calendar shows it.
std::string exportOfx(const budget::BudgetData& data, const Date& from, const Date& to,
                      std::string_view serverStamp);

// & < > as their entities: all element text needs, and quotes written as
// entities are dropped by some readers.
std::string escapeXml(std::string_view text);

// The export card's range before the user sets one: the first day of today's
// month to the last day of the month three months later.
struct OfxRange {
  Date from, to;
};
OfxRange ofxDefaultRange(const Date& today);

// The export card's body, drawn into the current layout (the account page
// gives it its card and title): the range, defaulted on first show and kept
// in order, and "Download OFX", which asks where to save.
void drawOfxExportSection(app::AppContext& c);

// Saves the statement of the context's export range at the path, stamped with
// the current time in UTC, and tells the outcome in a toast.
void exportOfxFile(app::AppContext& c, const std::string& path);

}  // namespace qm::exchange
