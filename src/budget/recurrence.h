#pragma once
// Recurrence rules and the occurrences they give a transaction in a window of
// days.
//
// Rule texts, cut at "_": "nth_<N>_<days|weeks|months|years>",
// "dom[_<day|last>[_<month|every>]]", "specific_<n|last>_<weekday>_<month|every>".
// A malformed rule never fails: it stops advancing, so the series has only its
// start date.
//
// Sections: 1. rule steps  2. occurrences  3. prepared series (for the ledger)
//           4. the editor's form of a rule and its description
//
// The prepared series exists because the ledger asks the same transactions for
// many windows per frame. It reads the rule once and jumps straight to the
// candidate a window needs instead of walking from the start date, and gives
// exactly the candidates the walk would give: the sticky day clamp of monthly
// and yearly steps, the end date and the 20 001-candidate budget included.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/rounding.h"
#include "budget/dates.h"
#include "budget/model.h"

namespace qm::budget {

// ============================================================================
// 1. Rule steps
// ============================================================================

// The date after `date` under the transaction's recurring_period; `date` itself
// when the rule cannot produce a later one. Raises qm::base::OverflowError when
// the date arithmetic leaves the 64-bit range.
Date nextOccurrence(const Transaction& t, const Date& date);

// The day named by "last" or a number (clamped to 1..month length; unreadable
// text counts as 1) in that month.
Date resolveMonthDay(std::string_view dayText, std::int64_t year, std::int64_t month);

// 0 for "monday" up to 6 for "sunday"; -1 for any other text (case counts).
int weekdayIndex(std::string_view name);

// A Saturday or Sunday moved to the Friday before (pay_early) or the Monday
// after, when the transaction pays on business days.
Date shiftToBusinessDay(const Transaction& t, const Date& date);

// ============================================================================
// 2. Occurrences
// ============================================================================

struct Occurrence {
  Date date;
  bool is_paid = false;
  double amount = 0;
  std::int64_t adjustment_id = 0;  // 0: straight from the transaction
};

// The transaction's occurrences in [from, to], both ends included, sorted by
// date (stable: on one day adjusted occurrences first, in list order). Only
// adjustments whose transaction_id is the transaction's id are considered. An
// overflow while the series is walked ends the series; nothing is thrown.
std::vector<Occurrence> occurrencesBetween(const Transaction& t,
                                           const std::vector<TransactionAdjustment>& adjustments,
                                           const Date& from, const Date& to);

// occurrencesBetween with the data set's adjustments of this transaction, in
// the data set's order.
std::vector<Occurrence> occurrencesWithAdjustments(const BudgetData& data, const Transaction& t,
                                                   const Date& from, const Date& to);

// An occurrence by its day number (see dayNumber), for listings that do not
// need the calendar date.
struct DayOccurrence {
  std::int64_t day = 0;
  double amount = 0;
  std::int64_t adjustment_id = 0;  // 0: straight from the transaction
  bool is_paid = false;
  KeptFields date;  // the date's own fields when it is no calendar date
};
static_assert(sizeof(DayOccurrence) == 32);

// -1, 0 or 1 by date.
int byOccurrenceDate(const Occurrence& a, const Occurrence& b);

// ============================================================================
// 3. Prepared series
// ============================================================================

// One transaction's rule read once. Candidate k is the k-th date of the
// unshifted walk (0 = start_date); the walk reaches candidate k when k is at
// most `limit` (the candidate budget) and, past the start, candidate k falls
// on or before `endDay` (the end date: where it falls is worked out only by
// the windows it reaches into). Day numbers throughout.
struct Series {
  enum class Kind : std::uint8_t {
    OneOff,          // not recurring: start_date only, never shifted
    Walk,            // stepped one candidate at a time from the start
    Days,            // candidate k = start + k * step days
    Months,          // start month + k * step months, day clamped and sticky
    Years,           // start year + k * step years, 29 Feb sticky
    DomEvery,        // k >= 1: day of the month k months after the start's
    DomYearly,       // k >= 1: day of month `month` in year base + k - 1
    SpecificEvery,   // k >= 1: n-th weekday of the month k months on (n <= 4 or last)
    SpecificYearly,  // k >= 1: n-th weekday of month `month` in year base + k - 1
    SpecificFifth,   // 5th weekday every month: stepped, the month after a spill skipped
  };
  // Laid out small: a ledger call prepares one per transaction.
  Transaction const* transaction = nullptr;
  std::int64_t start = 0;  // day number of start_date (valid when startOk)
  std::int64_t step = 1;   // N of an nth rule; days per step for Days
  std::int64_t base = 0;   // month index (year*12 + month-1) or year of candidate 1;
                           // SpecificFifth: the month index candidate 1 aims at
  double amount = 0;        // the transaction's amount
  // The end date's day number, never before the start (which always counts);
  // the largest day number for none.
  std::int64_t endDay = INT64_MAX;
  // From `limit` to `startDay` the fields lie in one block of 16 bytes, which
  // the rule memo keeps ready for each rule text (recurrence.cpp) and a series
  // takes whole.
  std::int16_t limit = 0;  // last candidate index the candidate budget allows (at most 20 000)
  std::int16_t j30 = 0, j29 = 0, j28 = 0;  // Months, Years: first steps clamping the day to 30, 29, 28
  Kind kind = Kind::OneOff;
  std::uint8_t ruleForm = 0;  // see recurrence.cpp
  bool dayLast = false;
  std::int8_t dayValue = 1;  // day of a dom rule, kept within 0..32 (clamped per month anyway)
  std::int8_t month = 0;     // 1..12 of the once-a-year forms
  std::int8_t weekdayNo = -1;
  std::int8_t ordinalNo = 1;  // 1..5, or -1 for last
  std::int8_t startDay = 1;   // start_date's day of the month
  std::int8_t startMonth = 1;  // and its month (Years: kept here, not read through `transaction`)
  bool transfer = false;  // the transaction is a transfer
  bool startOk = false;
  bool shift = false, early = false;
};

// Reads the transaction's rule; the transaction must outlive the series.
Series prepareSeries(const Transaction& t);
// The same into `out`, which a caller preparing one series per transaction
// keeps (no copy of the result).
void prepareSeriesInto(Series& out, const Transaction& t);

// Appends the occurrences in [from, to] in the order occurrencesBetween gives
// them. `adjustments` are this transaction's own, in data-set order.
void appendOccurrences(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                       const Date& from, const Date& to, std::vector<Occurrence>& out);

// The sum of the amounts of those occurrences, unrounded, without listing
// them.
double occurrenceSum(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                     const Date& from, const Date& to);

// A window of day numbers [from, to] prepared once for many series: the
// calendar fields of the days the jumps aim at are computed here, not per
// series.
struct SeriesWindow {
  struct Point {
    std::int64_t day = 0, month = 0, year = 0;  // month: year * 12 + month - 1
  };
  std::int64_t from = 0, to = 0;
  bool near = false;  // both ends close enough for the closed forms
  Point list;         // from - 2: the first unshifted day that can land inside
  // Per business-day mode (none, forward, early): the first unshifted day that
  // lands inside, and the day after the last one.
  Point first[3], after[3];
};
SeriesWindow prepareWindow(std::int64_t fromDay, std::int64_t toDay);

// appendOccurrences over a prepared window. `days`, when given, receives each
// listed occurrence's day number, in step with `out`.
void appendOccurrencesIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                         const SeriesWindow& window, std::vector<Occurrence>& out,
                         std::vector<std::int64_t>* days = nullptr);
// The same listing by day numbers.
void appendOccurrencesIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                         const SeriesWindow& window, std::vector<DayOccurrence>& out);
// What an occurrence sum added up, so a caller can tell whether adding the
// same amounts one by one in another order could round to another cent.
struct SumTally {
  std::int64_t terms = 0;  // amounts added
  double magnitude = 0;    // the sum of their absolute values
  bool wholeCents = true;  // every amount added is a whole number of cents
  // While every amount is a whole number of cents below 10^15, their exact
  // sum in cents (a sum of whole cents has one right answer whatever the order).
  bool exact = true;
  __int128 cents = 0;
  // Kept inline: a month view adds every series' amount and merges every
  // series' tally. The common case (an exact tally, whole cents below 10^15)
  // is settled here; every other goes through addOther.
  [[gnu::always_inline]] void add(double amount, std::int64_t times) {
    // exact implies wholeCents; the bound keeps out infinities and NaN.
    std::int64_t whole;
    if (exact && times >= 0 && std::fabs(amount) < 1e15 && centsOf(amount, whole)) {
      terms += times;
      magnitude += std::fabs(amount) * static_cast<double>(times);
      cents += static_cast<__int128>(whole) * times;
      return;
    }
    addOther(amount, times);
  }
  // An amount below 10^15 in whole cents: amount * 100 rounded half away from
  // zero, when that divides back to the amount. Where the processor converts
  // to a whole number in one instruction, the conversion is taken when it
  // lies nearer than a half (so it is that same number); a product halfway
  // between two is left to addOther, which rounds it away from zero.
  [[gnu::always_inline]] static bool centsOf(double amount, std::int64_t& out) {
    const double product = amount * 100;
#if defined(__SSE2__) && defined(__x86_64__)
    const std::int64_t nearest = _mm_cvtsd_si64(_mm_set_sd(product));
    const double rounded = static_cast<double>(nearest);
    if (!(std::fabs(product - rounded) < 0.5) || rounded / 100 != amount) return false;
    out = nearest;
#else
    const double rounded = base::roundHalfAway(product);
    if (rounded / 100 != amount) return false;
    out = static_cast<std::int64_t>(rounded);
#endif
    return true;
  }
  void addOther(double amount, std::int64_t times);
  // Adds another tally's amounts, negated when sign < 0.
  void merge(const SumTally& other, int sign) {
    terms += other.terms;
    magnitude += other.magnitude;
    wholeCents = wholeCents && other.wholeCents;
    exact = exact && other.exact;
    if (exact) cents += sign < 0 ? -other.cents : other.cents;
  }
  // The exact sum as the nearest double, when it is known and fits.
  bool exactSum(double& out) const;
};
// occurrenceSum over a prepared window; the tally, when given, is added to.
double occurrenceSumIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                       const SeriesWindow& window, SumTally* tally = nullptr);

// occurrenceSumIn over `sumWindow` and appendOccurrencesIn over `listWindow`,
// the same figures and list as those two calls; where the list window begins
// the day after the sum window ends (a balance and the range after it), one
// walk of the series serves both.
double sumAndAppendIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                      const SeriesWindow& sumWindow, const SeriesWindow& listWindow, SumTally* tally,
                      std::vector<Occurrence>& out, std::vector<std::int64_t>* days = nullptr);
// The same listing by day numbers.
double sumAndAppendIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                      const SeriesWindow& sumWindow, const SeriesWindow& listWindow, SumTally* tally,
                      std::vector<DayOccurrence>& out);

// Days from `first` on, `step` apart, `count` of them (0: none), each an
// occurrence of the series' own amount with nothing of its own: an
// unadjusted daily series' listing, told in three numbers instead of one
// occurrence a day.
struct DayRun {
  std::int64_t first = 0, step = 1, count = 0;
};

// prepareSeriesInto(local, t) and then sumAndAppendIn over it: the same sum,
// tally and list. A one-off with no adjustments is settled from its start
// alone, `local` left as it was: a ledger call meets thousands of them. With
// `run`, a listing that is a DayRun goes there and nothing is appended; its
// count is 0 otherwise.
double prepareSumAndAppend(Series& local, const Transaction& t,
                           std::span<const TransactionAdjustment* const> adjustments, const SeriesWindow& sumWindow,
                           const SeriesWindow& listWindow, SumTally* tally, std::vector<DayOccurrence>& out,
                           DayRun* run = nullptr);

// Candidate dates of the walk by index, for tests of the closed forms.
std::int64_t seriesCandidate(const Series& s, std::int64_t k);

// ============================================================================
// 4. The editor's form of a rule and its description
// ============================================================================

// The transaction form's repeat fields. Texts hold what was typed or chosen and
// are not checked here.
struct RecurrenceForm {
  std::uint8_t kind = 0;  // 0 none, 1 every N units, 2 a day of the month, 3 a weekday of the month
  std::int64_t interval = 1;
  std::string unit = "months";  // days, weeks, months, years
  std::string day = "1";        // a day number or "last"
  std::string ordinal = "1";    // 1..5 or "last"
  std::string weekday = "monday";
  std::string month = "every";  // "every" or "1".."12"
};

RecurrenceForm parseRecurrenceForm(std::string_view rule);
// The fields joined as they stand; a rule read and written back comes out
// normalised ("nth" becomes "nth_1_months").
std::string recurrenceRuleText(const RecurrenceForm& form);
// "Every 2 weeks", "The 15th of every month", "The last Friday of March";
// "Repeats" for no rule or one this form cannot read.
std::string describeRecurrence(std::string_view rule);
// The month's English name, or "every month" for "every" and anything that is
// not a month number 1..12.
std::string monthLabel(std::string_view month);

}  // namespace qm::budget
