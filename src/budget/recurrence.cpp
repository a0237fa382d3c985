#include "budget/recurrence.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "base/checked.h"
#include "base/errors.h"

// Invariants of the prepared series (section 3):
// - Candidate 0 is start_date; candidate k + 1 is the rule's step from
//   candidate k. Candidates strictly increase for every closed-form kind (those
//   rules always advance), so "the first candidate on or after day t" is a
//   search over k, and the set of candidates whose shifted day lies in a window
//   is one run of indices, because the business-day shift never reorders days.
// - Closed forms are used only for a valid start date and steps small enough
//   that no arithmetic near the 64-bit edge happens; anything else walks.
// - Any OverflowError inside a closed form makes the caller redo the window by
//   walking, which ends the series where the walk's own arithmetic overflows.

namespace qm::budget {

using qm::base::checkedAdd;
using qm::base::checkedMul;
using qm::base::checkedSub;
using qm::base::OverflowError;

namespace {

constexpr std::int64_t kCandidateLimit = 20000;  // indices 0..20000: 20001 candidates
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// Positive a and b.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Optionally signed decimal integer, the whole text; false for anything else,
// including a value outside the 64-bit range.
bool readInt(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const int digit = s[i] - '0';
    if (__builtin_mul_overflow(v, 10, &v)) return false;
    if (__builtin_sub_overflow(v, digit, &v)) return false;  // accumulate negated: reaches INT64_MIN
  }
  if (!neg) {
    if (v == std::numeric_limits<std::int64_t>::min()) return false;
    v = -v;
  }
  out = v;
  return true;
}

std::int64_t intOr1(std::string_view s) {
  std::int64_t v = 1;
  return readInt(s, v) ? v : 1;
}

// The first four parts of a rule text and how many parts it has (counted up to
// five; parts beyond the fourth are never read).
struct RuleParts {
  std::string_view part[4];
  int count = 0;
};

RuleParts splitRule(std::string_view text) {
  RuleParts p;
  std::size_t pos = 0;
  while (p.count < 5) {
    const std::size_t cut = text.find('_', pos);
    const std::string_view piece = text.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
    if (p.count < 4) p.part[p.count] = piece;
    ++p.count;
    if (cut == std::string_view::npos) break;
    pos = cut + 1;
  }
  return p;
}

enum Form : std::uint8_t { Stuck, NthDays, NthWeeks, NthMonths, NthYears, DomEvery, DomMonth, SpecEvery, SpecMonth };

struct Rule {
  std::uint8_t form = Stuck;
  std::int64_t n = 1;  // N of nth
  bool dayLast = false;
  std::int64_t dayValue = 1;
  std::int64_t month = 0;  // M of the once-a-year forms
  int weekday = -1;
  std::int64_t ordinal = 1;  // 1..5, or -1 for last
};

Rule readRule(std::string_view text) {
  Rule r;
  if (text.empty()) return r;
  const RuleParts p = splitRule(text);
  const std::string_view first = p.part[0];
  if (first == "nth") {
    if (p.count < 3) return r;
    r.n = intOr1(p.part[1]);
    const std::string_view unit = p.part[2];
    if (unit == "days") r.form = NthDays;
    else if (unit == "weeks") r.form = NthWeeks;
    else if (unit == "months") r.form = NthMonths;
    else if (unit == "years") r.form = NthYears;
    return r;
  }
  if (first == "dom") {
    const std::string_view dayText = p.count >= 2 ? p.part[1] : std::string_view("1");
    const std::string_view monthText = p.count >= 3 ? p.part[2] : std::string_view("every");
    r.dayLast = dayText == "last";
    if (!r.dayLast) r.dayValue = intOr1(dayText);
    if (monthText == "every") {
      r.form = DomEvery;
      return r;
    }
    const std::int64_t m = intOr1(monthText);
    if (m < 1 || m > 12) return r;
    r.form = DomMonth;
    r.month = m;
    return r;
  }
  if (first == "specific") {
    if (p.count < 4) return r;
    r.weekday = weekdayIndex(p.part[2]);
    if (r.weekday < 0) return r;
    if (p.part[3] == "every") {
      r.form = SpecEvery;
    } else {
      const std::int64_t m = intOr1(p.part[3]);
      if (m < 1 || m > 12) return r;
      r.form = SpecMonth;
      r.month = m;
    }
    if (p.part[1] == "last") {
      r.ordinal = -1;
    } else {
      r.ordinal = std::clamp<std::int64_t>(intOr1(p.part[1]), 1, 5);
    }
    return r;
  }
  return r;
}

std::int64_t resolveDay(bool last, std::int64_t value, std::int64_t year, std::int64_t month) {
  const std::int64_t length = daysInMonth(year, month);
  if (last) return length;
  return std::clamp<std::int64_t>(value, 1, length);
}

Date stepRule(const Rule& r, const Date& current) {
  switch (r.form) {
    case NthDays:
      return addDays(current, r.n);
    case NthWeeks:
      return addDays(current, checkedMul(7, r.n));
    case NthMonths:
      return addMonths(current, r.n);
    case NthYears:
      return addYears(current, r.n);
    case DomEvery: {
      const Date target = addMonths(Date{current.year, current.month, 1}, 1);
      return Date{target.year, target.month, resolveDay(r.dayLast, r.dayValue, target.year, target.month)};
    }
    case DomMonth: {
      Date d{current.year, r.month, resolveDay(r.dayLast, r.dayValue, current.year, r.month)};
      if (daysFromCivil(d) <= daysFromCivil(current)) {
        const std::int64_t y = checkedAdd(current.year, 1);
        d = Date{y, r.month, resolveDay(r.dayLast, r.dayValue, y, r.month)};
      }
      return d;
    }
    case SpecEvery: {
      const Date base = addMonths(current, 1);
      return nthWeekdayOfMonth(base.year, base.month, r.weekday, r.ordinal);
    }
    case SpecMonth: {
      const Date base = addMonths(current, 1);
      const std::int64_t y = r.month < base.month ? checkedAdd(base.year, 1) : base.year;
      return nthWeekdayOfMonth(y, r.month, r.weekday, r.ordinal);
    }
    default:
      return current;
  }
}

Rule ruleOf(const Series& s) {
  Rule r;
  r.form = s.ruleForm;
  r.n = s.step;
  r.dayLast = s.dayLast;
  r.dayValue = s.dayValue;
  r.month = s.month;
  r.weekday = s.weekdayNo;
  r.ordinal = s.ordinalNo;
  return r;
}

// Day number of d, false when it does not fit.
bool dayNumber(const Date& d, std::int64_t& out) {
  try {
    out = daysFromCivil(d);
    return true;
  } catch (const OverflowError&) {
    return false;
  }
}

int weekdayOfDay(std::int64_t dn) { return static_cast<int>((floorMod(dn, 7) + 3) % 7); }

std::int64_t shiftDay(const Series& s, std::int64_t dn) {
  if (!s.shift) return dn;
  const int wd = weekdayOfDay(dn);
  if (wd == 5) return s.early ? dn - 1 : dn + 2;
  if (wd == 6) return s.early ? dn - 2 : dn + 1;
  return dn;
}

std::int64_t civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  return daysFromCivil(Date{year, month, day});
}

// The n-th (n >= 1, unclamped) or last (n < 0) weekday w of the month.
std::int64_t nthWeekdayDay(std::int64_t year, std::int64_t month, int w, std::int64_t n) {
  const std::int64_t first = civil(year, month, 1);
  if (n < 0) {
    const std::int64_t last = first + daysInMonth(year, month) - 1;
    return last - floorMod(weekdayOfDay(last) - w, 7);
  }
  return first + floorMod(w - weekdayOfDay(first), 7) + (n - 1) * 7;
}

std::int64_t candidateDay(const Series& s, std::int64_t k) {
  if (k == 0) return s.start;
  switch (s.kind) {
    case Series::Kind::Days:
      return checkedAdd(s.start, checkedMul(k, s.step));
    case Series::Kind::Months: {
      const std::int64_t mi = checkedAdd(s.base, checkedMul(k, s.step));
      std::int64_t day = s.startDay;
      if (k >= s.j30) day = std::min<std::int64_t>(day, 30);
      if (k >= s.j29) day = std::min<std::int64_t>(day, 29);
      if (k >= s.j28) day = std::min<std::int64_t>(day, 28);
      return civil(floorDiv(mi, 12), floorMod(mi, 12) + 1, day);
    }
    case Series::Kind::Years: {
      const std::int64_t y = checkedAdd(s.base, checkedMul(k, s.step));
      const std::int64_t day = k >= s.j28 ? std::min<std::int64_t>(s.startDay, 28) : s.startDay;
      return civil(y, s.transaction->start_date.month, day);
    }
    case Series::Kind::DomEvery: {
      const std::int64_t mi = checkedAdd(s.base, k);
      const std::int64_t y = floorDiv(mi, 12), m = floorMod(mi, 12) + 1;
      return civil(y, m, resolveDay(s.dayLast, s.dayValue, y, m));
    }
    case Series::Kind::DomYearly: {
      const std::int64_t y = checkedAdd(s.base, k - 1);
      return civil(y, s.month, resolveDay(s.dayLast, s.dayValue, y, s.month));
    }
    case Series::Kind::SpecificEvery: {
      const std::int64_t mi = checkedAdd(s.base, k);
      return nthWeekdayDay(floorDiv(mi, 12), floorMod(mi, 12) + 1, s.weekdayNo, s.ordinalNo);
    }
    case Series::Kind::SpecificYearly:
      return nthWeekdayDay(checkedAdd(s.base, k - 1), s.month, s.weekdayNo, s.ordinalNo);
    default:
      return s.start;
  }
}

// Smallest k in 0..cap with candidate k on or after day t; cap + 1 when none.
std::int64_t firstAtOrAfter(const Series& s, std::int64_t t, std::int64_t cap) {
  if (s.start >= t) return 0;
  std::int64_t k = 1;
  switch (s.kind) {
    case Series::Kind::Days:
      k = ceilDiv(checkedSub(t, s.start), s.step);
      break;
    case Series::Kind::Months:
    case Series::Kind::DomEvery:
    case Series::Kind::SpecificEvery: {
      const Date d = civilFromDays(t);
      const std::int64_t months = checkedSub(checkedAdd(checkedMul(d.year, 12), d.month - 1), s.base);
      k = s.kind == Series::Kind::Months ? ceilDiv(std::max<std::int64_t>(months, 1), s.step) : months;
      break;
    }
    case Series::Kind::Years: {
      const std::int64_t years = checkedSub(civilFromDays(t).year, s.base);
      k = ceilDiv(std::max<std::int64_t>(years, 1), s.step);
      break;
    }
    case Series::Kind::DomYearly:
    case Series::Kind::SpecificYearly:
      k = checkedAdd(checkedSub(civilFromDays(t).year, s.base), 1);
      break;
    default:
      break;
  }
  k = std::clamp<std::int64_t>(k, 1, cap + 1);
  while (k > 1 && candidateDay(s, k - 1) >= t) --k;
  while (k <= cap && candidateDay(s, k) < t) ++k;
  return k;
}

// Months between the sticky clamps of a monthly series begun after day 28.
void monthlyClamps(Series& s, std::int64_t startMonth0) {
  s.j30 = s.j29 = s.j28 = kNever;
  const std::int64_t stepMod = s.step % 12;
  for (std::int64_t j = 1; j <= 12; ++j) {
    const std::int64_t mo = (startMonth0 + j * stepMod) % 12;
    const bool thirty = mo == 3 || mo == 5 || mo == 8 || mo == 10;
    if ((thirty || mo == 1) && s.j30 == kNever) s.j30 = j;
    if (mo == 1 && s.j29 == kNever) s.j29 = j;
  }
  if (s.j29 == kNever) return;
  const std::int64_t period = 12 / std::gcd<std::int64_t>(stepMod, 12);
  // Leap years repeat every 400 years, so 400 visits of February settle it.
  for (std::int64_t t = 0; t < 400; ++t) {
    const std::int64_t j = s.j29 + t * period;
    if (!isLeapYear(floorDiv(s.base + j * s.step, 12))) {
      s.j28 = j;
      return;
    }
  }
}

template <class Emit>
void walkCandidates(const Series& s, std::int64_t fromDn, std::int64_t toDn,
                    const std::vector<std::int64_t>& suppressed, Emit emit) {
  const Transaction& t = *s.transaction;
  const Rule rule = ruleOf(s);
  try {
    const std::int64_t stopAfter = checkedAdd(toDn, 2);
    std::int64_t endDn = 0;
    if (t.has_end_date) endDn = daysFromCivil(t.end_date);
    Date current = t.start_date;
    std::int64_t currentDn = daysFromCivil(current);
    for (std::int64_t count = 0;;) {
      if (currentDn > stopAfter) break;
      const Date shifted = shiftToBusinessDay(t, current);
      const std::int64_t shiftedDn = daysFromCivil(shifted);
      if (fromDn <= shiftedDn && shiftedDn <= toDn &&
          std::find(suppressed.begin(), suppressed.end(), shiftedDn) == suppressed.end()) {
        emit(shifted);
      }
      const Date next = stepRule(rule, current);
      const std::int64_t nextDn = daysFromCivil(next);
      if (nextDn <= currentDn) break;
      current = next;
      currentDn = nextDn;
      if (t.has_end_date && endDn < currentDn) break;
      if (++count >= kCandidateLimit + 1) break;
    }
  } catch (const OverflowError&) {
    // The series ends where its dates leave the representable range.
  }
}

// Closed-form listing of the candidates whose shifted day lies in the window.
template <class Emit>
void listCandidates(const Series& s, std::int64_t fromDn, std::int64_t toDn,
                    const std::vector<std::int64_t>& suppressed, Emit emit) {
  const std::int64_t stopAfter = checkedAdd(toDn, 2);
  for (std::int64_t k = firstAtOrAfter(s, checkedSub(fromDn, 2), s.limit); k <= s.limit; ++k) {
    const std::int64_t c = candidateDay(s, k);
    if (c > stopAfter) break;
    const std::int64_t sh = shiftDay(s, c);
    if (fromDn <= sh && sh <= toDn && std::find(suppressed.begin(), suppressed.end(), sh) == suppressed.end()) {
      emit(civilFromDays(sh));
    }
  }
}

// Number of candidates whose shifted day lies in [lo, hi].
std::int64_t countCandidates(const Series& s, std::int64_t lo, std::int64_t hi) {
  if (lo > hi) return 0;
  std::int64_t first = checkedSub(lo, 2), last = checkedAdd(hi, 2);
  while (shiftDay(s, first) < lo) ++first;
  while (shiftDay(s, last) > hi) --last;
  if (first > last) return 0;
  const std::int64_t a = firstAtOrAfter(s, first, s.limit);
  const std::int64_t b = firstAtOrAfter(s, checkedAdd(last, 1), s.limit) - 1;
  return b >= a ? b - a + 1 : 0;
}

bool isClosedForm(const Series& s) { return s.kind != Series::Kind::OneOff && s.kind != Series::Kind::Walk; }

struct Window {
  std::int64_t from = 0, to = 0;
  bool ok = false;
};

Window windowOf(const Date& from, const Date& to) {
  Window w;
  w.ok = dayNumber(from, w.from) && dayNumber(to, w.to);
  return w;
}

bool inWindow(const Window& w, const Date& d) {
  std::int64_t dn;
  return dayNumber(d, dn) && w.from <= dn && dn <= w.to;
}

// Original days of the transaction's adjustments (deleted or not): the
// generated occurrences they replace.
std::vector<std::int64_t> suppressedDays(std::span<const TransactionAdjustment* const> adjustments) {
  std::vector<std::int64_t> days;
  days.reserve(adjustments.size());
  for (const TransactionAdjustment* a : adjustments) {
    std::int64_t dn;
    if (dayNumber(a->original_date, dn)) days.push_back(dn);
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

}  // namespace

// ============================================================================
// 1. Rule steps
// ============================================================================

Date nextOccurrence(const Transaction& t, const Date& date) { return stepRule(readRule(t.recurring_period), date); }

Date resolveMonthDay(std::string_view dayText, std::int64_t year, std::int64_t month) {
  const bool last = dayText == "last";
  return Date{year, month, resolveDay(last, last ? 1 : intOr1(dayText), year, month)};
}

int weekdayIndex(std::string_view name) {
  static constexpr std::string_view kNames[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                                 "friday", "saturday", "sunday"};
  for (int i = 0; i < 7; ++i) {
    if (name == kNames[i]) return i;
  }
  return -1;
}

Date shiftToBusinessDay(const Transaction& t, const Date& date) {
  if (!t.pay_on_business_day) return date;
  const int wd = weekday(date);
  if (wd == 5) return addDays(date, t.pay_early ? -1 : 2);
  if (wd == 6) return addDays(date, t.pay_early ? -2 : 1);
  return date;
}

// ============================================================================
// 2. Occurrences
// ============================================================================

std::vector<Occurrence> occurrencesBetween(const Transaction& t,
                                           const std::vector<TransactionAdjustment>& adjustments,
                                           const Date& from, const Date& to) {
  std::vector<const TransactionAdjustment*> own;
  for (const TransactionAdjustment& a : adjustments) {
    if (a.transaction_id == t.id) own.push_back(&a);
  }
  std::vector<Occurrence> out;
  appendOccurrences(prepareSeries(t), own, from, to, out);
  return out;
}

std::vector<Occurrence> occurrencesWithAdjustments(const BudgetData& data, const Transaction& t,
                                                   const Date& from, const Date& to) {
  return occurrencesBetween(t, data.transaction_adjustments, from, to);
}

int byOccurrenceDate(const Occurrence& a, const Occurrence& b) { return cmpDate(a.date, b.date); }

// ============================================================================
// 3. Prepared series
// ============================================================================

Series prepareSeries(const Transaction& t) {
  Series s;
  s.transaction = &t;
  s.shift = t.pay_on_business_day;
  s.early = t.pay_early;
  s.startOk = dayNumber(t.start_date, s.start);
  if (!t.is_recurring) {
    s.kind = Series::Kind::OneOff;
    return s;
  }
  const Rule r = readRule(t.recurring_period);
  s.ruleForm = r.form;
  s.step = r.n;
  s.dayLast = r.dayLast;
  s.dayValue = r.dayValue;
  s.month = r.month;
  s.weekdayNo = r.weekday;
  s.ordinalNo = r.ordinal;
  s.kind = Series::Kind::Walk;
  s.limit = kCandidateLimit;
  // Years far outside any budget keep to the walk, which handles the edge of
  // the 64-bit range step by step.
  const Date& d = t.start_date;
  if (!s.startOk || !isValidDate(d) || d.year < -1000000 || d.year > 1000000) return s;
  Series c = s;
  try {
    const std::int64_t startMonth = d.year * 12 + d.month - 1;
    switch (r.form) {
      case NthDays:
      case NthWeeks:
        if (r.n <= 0 || r.n > 100000000) return s;
        c.kind = Series::Kind::Days;
        c.step = r.form == NthWeeks ? 7 * r.n : r.n;
        break;
      case NthMonths:
        if (r.n <= 0 || r.n > 1000000) return s;
        c.kind = Series::Kind::Months;
        c.base = startMonth;
        c.startDay = d.day;
        c.j30 = c.j29 = c.j28 = kNever;
        if (d.day > 28) monthlyClamps(c, d.month - 1);
        break;
      case NthYears:
        if (r.n <= 0 || r.n > 100000) return s;
        c.kind = Series::Kind::Years;
        c.base = d.year;
        c.startDay = d.day;
        c.j28 = kNever;
        if (d.month == 2 && d.day == 29) {
          for (std::int64_t j = 1; j <= 400; ++j) {
            if (!isLeapYear(d.year + j * r.n)) {
              c.j28 = j;
              break;
            }
          }
        }
        break;
      case DomEvery:
        c.kind = Series::Kind::DomEvery;
        c.base = startMonth;
        break;
      case DomMonth:
        c.kind = Series::Kind::DomYearly;
        c.base = stepRule(r, d).year;
        break;
      case SpecEvery:
        // A fifth weekday may fall in the next month, and the step after it then
        // skips a month; such series walk.
        if (r.ordinal == 5) return s;
        c.kind = Series::Kind::SpecificEvery;
        c.base = startMonth;
        break;
      case SpecMonth: {
        const Date base = addMonths(d, 1);
        c.kind = Series::Kind::SpecificYearly;
        c.base = r.month < base.month ? base.year + 1 : base.year;
        break;
      }
      default:
        return s;
    }
    if (t.has_end_date) {
      const std::int64_t end = daysFromCivil(t.end_date);
      c.limit = std::max<std::int64_t>(0, firstAtOrAfter(c, checkedAdd(end, 1), kCandidateLimit) - 1);
    }
  } catch (const OverflowError&) {
    return s;
  }
  return c;
}

std::int64_t seriesCandidate(const Series& s, std::int64_t k) { return candidateDay(s, k); }

void appendOccurrences(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                       const Date& from, const Date& to, std::vector<Occurrence>& out) {
  const Transaction& t = *s.transaction;
  const Window w = windowOf(from, to);
  if (!w.ok) return;
  const std::size_t first = out.size();
  for (const TransactionAdjustment* a : adjustments) {
    if (a->is_deleted || !inWindow(w, a->new_date)) continue;
    out.push_back(Occurrence{a->new_date, a->is_paid, a->has_amount ? a->amount : t.amount, a->id});
  }
  const std::size_t adjusted = out.size() - first;
  const std::vector<std::int64_t> suppressed = suppressedDays(adjustments);
  if (s.kind == Series::Kind::OneOff) {
    if (s.startOk && w.from <= s.start && s.start <= w.to &&
        !std::binary_search(suppressed.begin(), suppressed.end(), s.start)) {
      out.push_back(Occurrence{t.start_date, false, t.amount, 0});
    }
  } else if (w.from <= w.to) {
    auto emit = [&](const Date& d) { out.push_back(Occurrence{d, false, t.amount, 0}); };
    bool walked = !isClosedForm(s);
    if (!walked) {
      try {
        listCandidates(s, w.from, w.to, suppressed, emit);
      } catch (const OverflowError&) {
        out.resize(first + adjusted);
        walked = true;
      }
    }
    if (walked) walkCandidates(s, w.from, w.to, suppressed, emit);
  }
  if (adjusted > 0 && out.size() - first > 1) {
    // Every date here lies in the window, so its day number fits.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const Occurrence& a, const Occurrence& b) { return byOccurrenceDate(a, b) < 0; });
  }
}

double occurrenceSum(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                     const Date& from, const Date& to) {
  const Transaction& t = *s.transaction;
  const Window w = windowOf(from, to);
  if (!w.ok) return 0;
  double sum = 0;
  for (const TransactionAdjustment* a : adjustments) {
    if (a->is_deleted || !inWindow(w, a->new_date)) continue;
    sum += a->has_amount ? a->amount : t.amount;
  }
  if (w.from > w.to) return sum;
  std::int64_t count = 0;
  if (s.kind == Series::Kind::OneOff) {
    if (s.startOk && w.from <= s.start && s.start <= w.to) {
      count = 1;
      for (const TransactionAdjustment* a : adjustments) {
        std::int64_t dn;
        if (dayNumber(a->original_date, dn) && dn == s.start) count = 0;
      }
    }
    return count > 0 ? sum + t.amount : sum;
  }
  const std::vector<std::int64_t> suppressed = suppressedDays(adjustments);
  bool walked = !isClosedForm(s);
  if (!walked) {
    try {
      count = countCandidates(s, w.from, w.to);
      for (std::int64_t day : suppressed) {
        if (w.from <= day && day <= w.to) count -= countCandidates(s, day, day);
      }
    } catch (const OverflowError&) {
      walked = true;
    }
  }
  if (walked) {
    count = 0;
    walkCandidates(s, w.from, w.to, suppressed, [&](const Date&) { ++count; });
  }
  // Nothing counted adds nothing, even when the amount is not a number.
  return count > 0 ? sum + static_cast<double>(count) * t.amount : sum;
}

// ============================================================================
// 4. The editor's form of a rule and its description
// ============================================================================

RecurrenceForm parseRecurrenceForm(std::string_view rule) {
  RecurrenceForm form;
  if (rule.empty()) return form;
  const RuleParts p = splitRule(rule);
  const std::string_view first = p.part[0];
  if (first == "nth") {
    form.kind = 1;
    if (p.count >= 2) {
      form.interval = intOr1(p.part[1]);
      if (form.interval <= 0) form.interval = 1;
    }
    if (p.count >= 3) {
      const std::string_view unit = p.part[2];
      if (unit == "days" || unit == "weeks" || unit == "months" || unit == "years") form.unit = unit;
    }
  } else if (first == "dom") {
    form.kind = 2;
    if (p.count >= 2) form.day = p.part[1];
    if (p.count >= 3) form.month = p.part[2];
  } else if (first == "specific") {
    form.kind = 3;
    if (p.count >= 2) form.ordinal = p.part[1];
    if (p.count >= 3) form.weekday = p.part[2];
    if (p.count >= 4) form.month = p.part[3];
  }
  return form;
}

std::string recurrenceRuleText(const RecurrenceForm& form) {
  switch (form.kind) {
    case 0:
      return "";
    case 1:
      return "nth_" + std::to_string(form.interval) + "_" + form.unit;
    case 2:
      return "dom_" + form.day + "_" + form.month;
    default:
      return "specific_" + form.ordinal + "_" + form.weekday + "_" + form.month;
  }
}

std::string monthLabel(std::string_view month) {
  std::int64_t m = 0;
  if (month.empty() || month == "every" || !readInt(month, m) || m < 1 || m > 12) return "every month";
  return monthName(Date{2000, m, 1});
}

std::string describeRecurrence(std::string_view rule) {
  if (rule.empty()) return "Repeats";
  const RecurrenceForm form = parseRecurrenceForm(rule);
  switch (form.kind) {
    case 0:
      return "Repeats";
    case 1: {
      std::string unit = form.unit;
      if (!unit.empty() && unit.back() == 's') unit.pop_back();
      if (form.interval == 1) return "Every " + unit;
      return "Every " + std::to_string(form.interval) + " " + unit + "s";
    }
    case 2:
      if (form.day == "last") return "The last day of " + monthLabel(form.month);
      return "The " + ordinal(intOr1(form.day)) + " of " + monthLabel(form.month);
    default: {
      const std::string nth = form.ordinal == "last" ? std::string("last") : ordinal(intOr1(form.ordinal));
      std::string day = form.weekday;
      if (!day.empty() && day[0] >= 'a' && day[0] <= 'z') day[0] = static_cast<char>(day[0] - 'a' + 'A');
      return "The " + nth + " " + day + " of " + monthLabel(form.month);
    }
  }
}

}  // namespace qm::budget
