#include "budget/recurrence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>

#include "base/checked.h"
#include "base/emplace.h"
#include "base/errors.h"
#include "base/rounding.h"
#include "budget/money.h"

// Invariants of the prepared series (section 3):
// - Candidate 0 is start_date; candidate k + 1 is the rule's step from
//   candidate k. Candidates strictly increase for every closed-form kind (those
//   rules always advance), so "the first candidate on or after day t" is a
//   search over k, and the set of candidates whose shifted day lies in a window
//   is one run of indices, because the business-day shift never reorders days.
// - Closed forms are used only for a valid start date and steps small enough
//   that no arithmetic near the 64-bit edge happens; anything else walks.
// - A fifth weekday has no closed form (a spill into the next month makes the
//   following step skip a month), so that kind steps by cheap day arithmetic,
//   and over whole years by a table: the rest of a year's walk depends only on
//   the weekday of 1 January, leap or not, the weekday and the month it stands
//   at.
// - Any OverflowError inside a closed form makes the caller redo the window by
//   walking, which ends the series where the walk's own arithmetic overflows.
// - A window's jump targets (calendar fields of its first and last days under
//   each business-day mode) are computed once per window, not per series.

namespace qm::budget {

using qm::base::checkedAdd;
using qm::base::checkedMul;
using qm::base::checkedSub;
using qm::base::OverflowError;

using qm::base::floorDiv;
using qm::base::floorMod;

namespace {

constexpr std::size_t kInsertionSorted = 64;  // adjusted listings up to this long sort in place
constexpr std::int64_t kCandidateLimit = 20000;  // indices 0..20000: 20001 candidates
constexpr std::int16_t kNever = std::numeric_limits<std::int16_t>::max();  // beyond the candidate budget
// Positive a and b.
// Steps of 1 (most rules) skip the division.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  if (b == 1) return a;
  return a / b + (a % b != 0 ? 1 : 0);
}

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
    // Rule texts are a few bytes long: a plain scan beats a library search.
    std::size_t cut = pos;
    while (cut < text.size() && text[cut] != '_') ++cut;
    if (cut == text.size()) cut = std::string_view::npos;
    const std::string_view field = text.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
    if (p.count < 4) p.part[p.count] = field;
    ++p.count;
    if (cut == std::string_view::npos) break;
    pos = cut + 1;
  }
  return p;
}

enum Form : std::uint8_t { Stuck, NthDays, NthWeeks, NthMonths, NthYears, DomEvery, DomMonth, SpecEvery, SpecMonth };

// Laid out small: the rule memo keeps hundreds. Besides the rule itself it
// holds what a prepared series takes from the rule alone (its kind and step
// from a valid start), so that preparing one per transaction does not work
// them out again.
struct Rule {
  std::int64_t n = 1;     // N of nth
  std::int64_t step = 1;  // the series' step: N, or 7 N days for weeks
  std::uint8_t form = Stuck;
  bool dayLast = false;
  std::int8_t dayValue = 1;  // kept within 0..32: a month's day is clamped to 1..its length anyway
  std::int8_t month = 0;     // M of the once-a-year forms
  std::int8_t weekday = -1;
  std::int8_t ordinal = 1;  // 1..5, or -1 for last
  Series::Kind kind = Series::Kind::Walk;
};
static_assert(sizeof(Rule) == 24);

std::int8_t dayWithin(std::int64_t day) { return static_cast<std::int8_t>(std::clamp<std::int64_t>(day, 0, 32)); }

// The kind and step of a series of the rule from a valid start: a closed form
// where the steps are small enough for unchecked arithmetic, else the walk.
void shapeRule(Rule& r) {
  r.step = r.n;
  switch (r.form) {
    case NthDays:
    case NthWeeks:
      if (r.n > 0 && r.n <= 1000000) {
        r.kind = Series::Kind::Days;
        if (r.form == NthWeeks) r.step = 7 * r.n;
      }
      break;
    case NthMonths:
      if (r.n > 0 && r.n <= 1000000) r.kind = Series::Kind::Months;
      break;
    case NthYears:
      if (r.n > 0 && r.n <= 100000) r.kind = Series::Kind::Years;
      break;
    case DomEvery:
      r.kind = Series::Kind::DomEvery;
      break;
    case DomMonth:
      r.kind = Series::Kind::DomYearly;
      break;
    case SpecEvery:
      r.kind = r.ordinal == 5 ? Series::Kind::SpecificFifth : Series::Kind::SpecificEvery;
      break;
    case SpecMonth:
      r.kind = Series::Kind::SpecificYearly;
      break;
    default:
      break;
  }
}

// Any rule text, part by part.
Rule readRuleParts(std::string_view text) {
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
    if (!r.dayLast) r.dayValue = dayWithin(intOr1(dayText));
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

// The rule texts the editor writes, read in one pass: "nth_N_unit",
// "dom_D_every", "dom_D_M", "specific_O_weekday_every|M" with N, D, M, O plain
// digits (up to six) or "last" where a day or an ordinal may be. Anything else
// (signs, other parts, months out of range, parts beyond these) gives false and
// is left to readRuleParts; what is read here is what readRuleParts reads.
struct QuickText {
  std::string_view text;
  std::size_t at = 0;

  bool word(std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  // Plain digits up to the next '_' or the end.
  bool number(std::int64_t& out) {
    std::size_t i = at;
    std::int64_t v = 0;
    while (i < text.size() && i - at < 6 && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    if (i == at || (i < text.size() && text[i] != '_')) return false;
    at = i;
    out = v;
    return true;
  }
  bool cut() { return at < text.size() && text[at++] == '_'; }
  bool atEnd() const { return at == text.size(); }
  // The rest of the text up to the next '_' or the end.
  std::string_view field() {
    std::size_t i = at;
    while (i < text.size() && text[i] != '_') ++i;
    const std::string_view f = text.substr(at, i - at);
    at = i;
    return f;
  }
};

bool readRuleQuick(std::string_view text, Rule& r) {
  QuickText q{text};
  if (q.word("nth_")) {
    std::int64_t n;
    if (!q.number(n) || !q.cut()) return false;
    const std::string_view unit = q.field();
    if (!q.atEnd()) return false;
    if (unit == "days") r.form = NthDays;
    else if (unit == "weeks") r.form = NthWeeks;
    else if (unit == "months") r.form = NthMonths;
    else if (unit == "years") r.form = NthYears;
    else return false;
    r.n = n;
    return true;
  }
  if (q.word("dom_")) {
    bool last = false;
    std::int64_t day = 1;
    if (q.word("last")) last = true;
    else if (!q.number(day)) return false;
    if (!q.cut()) return false;
    std::int64_t m = 0;
    if (!q.word("every") && (!q.number(m) || m < 1 || m > 12)) return false;
    if (!q.atEnd()) return false;
    r.dayLast = last;
    if (!last) r.dayValue = dayWithin(day);
    r.form = m == 0 ? DomEvery : DomMonth;
    r.month = m;
    return true;
  }
  if (q.word("specific_")) {
    std::int64_t ordinal = -1;
    if (!q.word("last") && !q.number(ordinal)) return false;
    if (!q.cut()) return false;
    const int weekday = weekdayIndex(q.field());
    if (weekday < 0 || !q.cut()) return false;
    std::int64_t m = 0;
    if (!q.word("every") && (!q.number(m) || m < 1 || m > 12)) return false;
    if (!q.atEnd()) return false;
    r.weekday = weekday;
    r.form = m == 0 ? SpecEvery : SpecMonth;
    r.month = m;
    r.ordinal = ordinal < 0 ? -1 : std::clamp<std::int64_t>(ordinal, 1, 5);
    return true;
  }
  return false;
}

Rule readRuleOnce(std::string_view text) {
  Rule r;
  if (!readRuleQuick(text, r)) r = readRuleParts(text);
  shapeRule(r);
  return r;
}

// What a series takes from its rule alone, made once per rule text: its step
// and the block of Series fields from `limit` to `startDay` as a series of the
// rule begins from a start the closed forms take (the fields a start sets left
// as they begin). Preparing a series copies it whole instead of deriving each
// field again.
constexpr std::size_t kShapeBlock = offsetof(Series, startDay) + 1 - offsetof(Series, limit);
static_assert(kShapeBlock == 16, "the rule's fields of a series lie in one block");
struct RuleShape {
  std::int64_t step = 1;
  unsigned char block[kShapeBlock] = {};
};
static_assert(sizeof(RuleShape) == 24);

void putShape(Series& s, const RuleShape& shape) {
  s.step = shape.step;
  std::memcpy(&s.limit, shape.block, kShapeBlock);
}

RuleShape shapeOf(const Rule& r) {
  Series s;
  s.limit = kCandidateLimit;
  s.j30 = s.j29 = s.j28 = 0;
  if (r.kind == Series::Kind::Months) s.j30 = s.j29 = s.j28 = kNever;
  if (r.kind == Series::Kind::Years) s.j28 = kNever;
  s.kind = r.kind;
  s.ruleForm = r.form;
  s.dayLast = r.dayLast;
  s.dayValue = r.dayValue;
  s.month = r.month;
  s.weekdayNo = r.weekday;
  s.ordinalNo = r.ordinal;
  s.startDay = 1;
  RuleShape shape;
  shape.step = r.step;  // N, or 7 N days for a weekly closed form
  std::memcpy(shape.block, &s.limit, kShapeBlock);
  return shape;
}

// The shape of no rule: a one-off.
RuleShape oneOffShape() {
  Rule r;
  r.kind = Series::Kind::OneOff;
  RuleShape shape = shapeOf(r);
  Series s;
  putShape(s, shape);
  s.limit = 0;
  std::memcpy(shape.block, &s.limit, kShapeBlock);
  return shape;
}

// Made once: most budgets have many one-offs, each of which takes it whole.
const RuleShape kOneOffShape = oneOffShape();

[[gnu::noinline]] RuleShape readShapeOnce(std::string_view text) { return shapeOf(readRuleOnce(text)); }

// Rules read lately, by their text: a ledger reads the same few hundred rule
// texts (a day of each month of the year, weekdays of the month ...) for
// thousands of transactions, in no particular order. A text may sit in either
// of two sets of two slots, both picked by a hash of its first, middle and
// last eight bytes, and goes where there is room, moving a text already there
// to its other set when that has room: with one set per text (even of two
// ways) a budget's ~500 texts crowded some sets and kept pushing each other
// out, and they fill most of the 512 slots. A slot answers only for the very
// same text, so a clash costs a reading, never a wrong rule. A slot is one
// cache line; the memo lives in every thread's static storage, which a
// thread's stack must hold, so it stays at 32 KiB.
struct RuleMemo {
  static constexpr std::size_t kRoom = 32, kSets = 256;
  struct Slot {
    std::uint32_t size = kRoom + 1;  // no text fits: empty
    char text[kRoom] = {};
    RuleShape shape;
  };
  Slot slot[kSets][2];
};
static_assert(sizeof(RuleMemo::Slot) == 64);
static_assert(sizeof(RuleMemo) <= 32 * 1024);

[[gnu::always_inline]] inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The hash of a text of 8 to 32 bytes by its first, middle and last eight
// bytes (which hold the words the comparison below reads).
[[gnu::always_inline]] inline std::uint64_t ruleHash(std::uint64_t head, std::uint64_t middle, std::uint64_t tail,
                                                     std::size_t n) {
  return (head * 0x9E3779B97F4A7C15u) ^ (middle * 0xC2B2AE3D27D4EB4Fu) ^ (tail * 0x165667B19E3779F9u) ^ n;
}

[[gnu::always_inline]] inline std::uint64_t ruleHash(const char* p, std::size_t n) {
  return ruleHash(loadWord(p), loadWord(p + (n - 8) / 2), loadWord(p + n - 8), n);
}

// A text's two sets, from the top bits of the hash and of the hash times an
// odd number: only top bits of a product hear every byte of the words. Lower
// bits (bits 32 and 48 on, as the sets were once picked) miss the words'
// last bytes, so that texts differing there ("dom_12_3", "dom_12_4") fell
// into a few dozen of the sets and a few hundred texts were read again on
// every call.
static_assert(RuleMemo::kSets == 256);
[[gnu::always_inline]] inline std::size_t firstSet(std::uint64_t hash) { return hash >> 56; }
[[gnu::always_inline]] inline std::size_t secondSet(std::uint64_t hash) { return (hash * 0xD6E8FEB86659FD93u) >> 56; }

const RuleShape& readShapeInto(std::string_view text, std::uint64_t hash);

// The thread's memo. Made at compile time: the thread's copy is reached
// without a check that it was made.
[[gnu::always_inline]] inline RuleMemo& ruleMemo() {
  constinit thread_local RuleMemo memo;
  return memo;
}

// The rule's shape, from the memo where the text is there. The reference
// holds until the next call on this thread.
[[gnu::always_inline]] inline const RuleShape& readShape(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 8 || n > RuleMemo::kRoom) {
    thread_local RuleShape spare;
    spare = readShapeOnce(text);
    return spare;
  }
  const char* b = text.data();
  const std::uint64_t head = loadWord(b), tail = loadWord(b + n - 8);
  const std::uint64_t h = ruleHash(head, loadWord(b + (n - 8) / 2), tail, n);
  RuleMemo& memo = ruleMemo();
  RuleMemo::Slot* first = memo.slot[firstSet(h)];
  RuleMemo::Slot* second = memo.slot[secondSet(h)];
  // 8 to 32 bytes: compared by the words at both ends (and the two inside
  // them past 16 bytes), which cover the text, in place of a library call.
  const auto same = [&](const RuleMemo::Slot& slot) {
    if (slot.size != n) return false;
    const char* a = slot.text;
    std::uint64_t differ = (loadWord(a) ^ head) | (loadWord(a + n - 8) ^ tail);
    if (n > 16) differ |= (loadWord(a + 8) ^ loadWord(b + 8)) | (loadWord(a + n - 16) ^ loadWord(b + n - 16));
    return differ == 0;
  };
  if (same(first[0])) return first[0].shape;
  if (same(first[1])) return first[1].shape;
  if (same(second[0])) return second[0].shape;
  if (same(second[1])) return second[1].shape;
  return readShapeInto(text, h);
}

// A text the memo does not hold, read into an empty slot of its two sets;
// when all four are taken, into one whose text can move to an empty slot of
// its own other set, else in place of the one read longest ago of its first
// set.
[[gnu::noinline]] const RuleShape& readShapeInto(std::string_view text, std::uint64_t hash) {
  RuleMemo& memo = ruleMemo();
  const std::size_t n = text.size();
  const std::size_t sets[2] = {firstSet(hash), secondSet(hash)};
  RuleMemo::Slot* empty = nullptr;
  for (const std::size_t set : sets) {
    for (RuleMemo::Slot& slot : memo.slot[set]) {
      if (!empty && slot.size > RuleMemo::kRoom) empty = &slot;
    }
  }
  for (std::size_t i = 0; !empty && i < 2; ++i) {
    for (RuleMemo::Slot& slot : memo.slot[sets[i]]) {
      const std::uint64_t its = ruleHash(slot.text, slot.size);
      const std::size_t there = firstSet(its) == sets[i] ? secondSet(its) : firstSet(its);
      if (there == sets[i]) continue;
      for (RuleMemo::Slot& to : memo.slot[there]) {
        if (to.size > RuleMemo::kRoom) {
          to = slot;
          empty = &slot;
          break;
        }
      }
      if (empty) break;
    }
  }
  if (!empty) {
    RuleMemo::Slot* first = memo.slot[sets[0]];
    first[1] = first[0];
    empty = &first[0];
  }
  RuleMemo::Slot& slot = *empty;
  slot.shape = readShapeOnce(text);
  slot.size = static_cast<std::uint32_t>(n);
  std::memcpy(slot.text, text.data(), n);
  return slot.shape;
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
  // A weekly rule's series steps by days: seven to each of the rule's weeks.
  r.n = s.kind == Series::Kind::Days && s.ruleForm == NthWeeks ? s.step / 7 : s.step;
  r.dayLast = s.dayLast;
  r.dayValue = s.dayValue;
  r.month = s.month;
  r.weekday = s.weekdayNo;
  r.ordinal = s.ordinalNo;
  return r;
}

Rule readRule(std::string_view text) {
  Series s;
  putShape(s, readShape(text));
  return ruleOf(s);
}

// m is 1..12 at every call. The year of the era and the shifted month are
// never negative, so their divisions are taken unsigned.
constexpr std::int64_t eraDays(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::uint64_t yoe = static_cast<std::uint64_t>(y - era * 400);
  const std::uint64_t shifted = static_cast<std::uint64_t>(m > 2 ? m - 3 : m + 9);
  const std::int64_t doy = static_cast<std::int64_t>((153 * shifted + 2) / 5) + d - 1;
  const std::int64_t doe = static_cast<std::int64_t>(yoe * 365 + yoe / 4 - yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

// The day number of 1 January of each year a budget lives in, so that the
// closed forms, which turn months into days for every candidate, take a
// lookup and an add instead of the era arithmetic; years outside take that.
constexpr std::int64_t kTableFirstYear = 1800, kTableYears = 600;
struct YearStarts {
  std::int32_t day[kTableYears + 1] = {};
  // Days before the first of each month, common and leap years.
  std::int16_t before[2][13] = {};
  constexpr YearStarts() {
    for (std::int64_t i = 0; i <= kTableYears; ++i) {
      day[i] = static_cast<std::int32_t>(eraDays(kTableFirstYear + i, 1, 1));
    }
    constexpr std::int16_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int leap = 0; leap < 2; ++leap) {
      for (int m = 0; m < 12; ++m) before[leap][m + 1] = static_cast<std::int16_t>(before[leap][m] + kLength[m] + (m == 1 ? leap : 0));
    }
  }
};
constexpr YearStarts kYearStarts;

inline std::int64_t fastDays(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::uint64_t i = static_cast<std::uint64_t>(y - kTableFirstYear);
  if (i < static_cast<std::uint64_t>(kTableYears)) {
    const std::int32_t* at = kYearStarts.day + i;
    const int leap = at[1] - at[0] - 365;
    return at[0] + kYearStarts.before[leap][m - 1] + d - 1;
  }
  return eraDays(y, m, d);
}

bool dayNumberOutside(const Date& d, std::int64_t& out);

// Day number of d, false when it does not fit. Asked for every transaction's
// dates: the common case is kept inline, the rest is a call.
[[gnu::always_inline]] inline bool dayNumber(const Date& d, std::int64_t& out) {
  const bool dayNear = d.day > -1000000000 && d.day < 1000000000;
  // The years of the table (a budget's) take its lookup: every transaction's
  // start and end are turned into day numbers per call.
  if (static_cast<std::uint64_t>(d.month - 1) < 12 && static_cast<std::uint64_t>(d.year - kTableFirstYear) < kTableYears &&
      dayNear) {
    const std::int32_t* at = kYearStarts.day + (d.year - kTableFirstYear);
    out = at[0] + kYearStarts.before[at[1] - at[0] - 365][d.month - 1] + d.day - 1;
    return true;
  }
  // Years 1..999 999 with a month in range: fastDays with the year's shift
  // never negative, so its divisions need no sign handling.
  if (static_cast<std::uint64_t>(d.month - 1) < 12 && static_cast<std::uint64_t>(d.year - 1) < 999999 && dayNear) {
    const std::uint64_t y = static_cast<std::uint64_t>(d.year - (d.month <= 2 ? 1 : 0));
    const std::uint64_t era = y / 400, yoe = y % 400;
    const std::int64_t doy = static_cast<std::int64_t>((153 * static_cast<std::uint64_t>(d.month > 2 ? d.month - 3 : d.month + 9) + 2) / 5) + d.day - 1;
    out = static_cast<std::int64_t>(era * 146097 + yoe * 365 + yoe / 4 - yoe / 100) + doy - 719468;
    return true;
  }
  return dayNumberOutside(d, out);
}

bool dayNumberOutside(const Date& d, std::int64_t& out) {
  // Ordinary dates skip the checked arithmetic; it gives the same number.
  if (d.month >= 1 && d.month <= 12 && d.year > -1000000000 && d.year < 1000000000 && d.day > -1000000000 &&
      d.day < 1000000000) {
    out = fastDays(d.year, d.month, d.day);
    return true;
  }
  try {
    out = daysFromCivil(d);
    return true;
  } catch (const OverflowError&) {
    return false;
  }
}

// Both are asked once per listed occurrence: kept inline.
[[gnu::always_inline]] inline int weekdayOfDay(std::int64_t dn) {
  // Day numbers from -7 * 2^60 on, shifted by that multiple of seven, are
  // never negative: one unsigned remainder instead of a floored one.
  constexpr std::uint64_t kShift = std::uint64_t{7} << 60;
  if (dn >= -static_cast<std::int64_t>(kShift)) {
    return static_cast<int>((static_cast<std::uint64_t>(dn) + kShift + 3) % 7);
  }
  return static_cast<int>((floorMod(dn, 7) + 3) % 7);
}

[[gnu::always_inline]] inline std::int64_t shiftDay(const Series& s, std::int64_t dn) {
  if (!s.shift) return dn;
  const int wd = weekdayOfDay(dn);
  if (wd == 5) return s.early ? dn - 1 : dn + 2;
  if (wd == 6) return s.early ? dn - 2 : dn + 1;
  return dn;
}

// Unchecked calendar arithmetic for the closed forms. A prepared series starts
// within a million years of today and takes at most 20 000 bounded steps, so
// every year it reaches stays within about 2e9 and nothing here can overflow.
inline void fastCivil(std::int64_t n, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  if (n >= kYearStarts.day[0] && n < kYearStarts.day[kTableYears]) {
    // The year from the mean year's length is at most one short (the leap
    // days from 1800 on never run ahead of the mean; checked for every day of
    // the table); the month from 32-day steps at most one short.
    std::int64_t i = (n - kYearStarts.day[0]) * 400 / 146097;
    if (kYearStarts.day[i + 1] <= n) ++i;
    const std::int64_t doy = n - kYearStarts.day[i];
    const std::int16_t* before = kYearStarts.before[kYearStarts.day[i + 1] - kYearStarts.day[i] - 365];
    std::int64_t mo = doy / 32;
    while (before[mo + 1] <= doy) ++mo;
    y = kTableFirstYear + i;
    m = mo + 1;
    d = doy - before[mo] + 1;
    return;
  }
  const std::int64_t z = n + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

inline bool fastLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 1 for a leap year, else 0: the table's years by its lengths.
inline int leapOf(std::int64_t y) {
  const std::uint64_t i = static_cast<std::uint64_t>(y - kTableFirstYear);
  if (i < static_cast<std::uint64_t>(kTableYears)) return kYearStarts.day[i + 1] - kYearStarts.day[i] - 365;
  return fastLeap(y) ? 1 : 0;
}

inline std::int64_t fastMonthLength(std::int64_t y, std::int64_t m) {
  static constexpr std::int8_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && fastLeap(y) ? 29 : kLength[m - 1];
}

// Calendar fields of ascending day numbers: a listing's days lie close
// together, so each is counted on from the last instead of converted afresh.
struct CivilCursor {
  std::int64_t dn = 0, y = 0, m = 0, d = 0;
  bool set = false;

  Date at(std::int64_t n) {
    if (set && n >= dn && n - dn <= 62) {
      d += n - dn;
      for (std::int64_t length = fastMonthLength(y, m); d > length; length = fastMonthLength(y, m)) {
        d -= length;
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
    } else {
      fastCivil(n, y, m, d);
      set = true;
    }
    dn = n;
    return Date{y, m, d};
  }
};

// The n-th (n >= 1, unclamped) or last (n < 0) weekday w of the month.
inline std::int64_t nthWeekdayDay(std::int64_t year, std::int64_t month, int w, std::int64_t n) {
  const std::int64_t first = fastDays(year, month, 1);
  if (n < 0) {
    const std::int64_t last = first + fastMonthLength(year, month) - 1;
    return last - floorMod(weekdayOfDay(last) - w, 7);
  }
  return first + floorMod(w - weekdayOfDay(first), 7) + (n - 1) * 7;
}

// Month index mi (year * 12 + month - 1): its first day's number and length.
struct MonthSpan {
  std::int64_t first, length;
};

[[gnu::noinline]] MonthSpan monthSpanOutside(std::int64_t mi) {
  const std::int64_t y = floorDiv(mi, 12), m = floorMod(mi, 12) + 1;
  return {fastDays(y, m, 1), fastMonthLength(y, m)};
}

// The day number of the first of each month of the table's years (and of
// the month after them): the closed forms turn a month index into a day for
// every candidate they look at.
struct MonthStarts {
  std::int32_t day[kTableYears * 12 + 1] = {};
  constexpr MonthStarts() {
    for (std::int64_t i = 0; i <= kTableYears * 12; ++i) {
      day[i] = static_cast<std::int32_t>(eraDays(kTableFirstYear + i / 12, i % 12 + 1, 1));
    }
  }
};
constexpr MonthStarts kMonthStarts;

[[gnu::always_inline]] inline MonthSpan monthSpan(std::int64_t mi) {
  const std::uint64_t i = static_cast<std::uint64_t>(mi - kTableFirstYear * 12);
  if (i < static_cast<std::uint64_t>(kTableYears * 12)) {
    const std::int32_t* at = kMonthStarts.day + i;
    return {at[0], at[1] - at[0]};
  }
  return monthSpanOutside(mi);
}

// The day number of a calendar date of the month table's years, looked up;
// false for any other date (another year, or no such day).
[[gnu::always_inline]] inline bool tableDay(const Date& d, std::int64_t& out) {
  const std::uint64_t month0 = static_cast<std::uint64_t>(d.month - 1);
  const std::uint64_t year0 = static_cast<std::uint64_t>(d.year - kTableFirstYear);
  if (month0 < 12 && year0 < static_cast<std::uint64_t>(kTableYears)) {
    const std::int32_t* first = kMonthStarts.day + year0 * 12 + month0;
    if (static_cast<std::uint64_t>(d.day - 1) < static_cast<std::uint64_t>(first[1] - first[0])) {
      out = first[0] + d.day - 1;
      return true;
    }
  }
  return false;
}

// (a - b) mod 7 for weekdays a and b (0..6).
[[gnu::always_inline]] inline int weekdaysFrom(int a, int b) {
  const int d = a - b + 7;
  return d >= 7 ? d - 7 : d;
}

// nthWeekdayDay on a month already looked up.
[[gnu::always_inline]] inline std::int64_t nthWeekdayIn(const MonthSpan& m, int w, std::int64_t n) {
  if (n < 0) {
    const std::int64_t last = m.first + m.length - 1;
    return last - weekdaysFrom(weekdayOfDay(last), w);
  }
  return m.first + weekdaysFrom(w, weekdayOfDay(m.first)) + (n - 1) * 7;
}

// Candidate k >= 1 of a series of kind K.
template <Series::Kind K>
[[gnu::always_inline]] inline std::int64_t kindDay(const Series& s, std::int64_t k) {
  using enum Series::Kind;
  if constexpr (K == Days) {
    return s.start + k * s.step;
  } else if constexpr (K == Months) {
    std::int64_t day = s.startDay;
    // Only a start after the 28th is ever clamped.
    if (day > 28) {
      if (k >= s.j30) day = std::min<std::int64_t>(day, 30);
      if (k >= s.j29) day = std::min<std::int64_t>(day, 29);
      if (k >= s.j28) day = std::min<std::int64_t>(day, 28);
    }
    return monthSpan(s.base + k * s.step).first + day - 1;
  } else if constexpr (K == Years) {
    const std::int64_t day = k >= s.j28 ? std::min<std::int64_t>(s.startDay, 28) : s.startDay;
    return monthSpan((s.base + k * s.step) * 12 + s.startMonth - 1).first + day - 1;
  } else if constexpr (K == DomEvery || K == DomYearly) {
    const MonthSpan m = monthSpan(K == DomEvery ? s.base + k : (s.base + k - 1) * 12 + s.month - 1);
    return m.first + (s.dayLast ? m.length : std::clamp<std::int64_t>(s.dayValue, 1, m.length)) - 1;
  } else {
    static_assert(K == SpecificEvery || K == SpecificYearly);
    const MonthSpan m = monthSpan(K == SpecificEvery ? s.base + k : (s.base + k - 1) * 12 + s.month - 1);
    return nthWeekdayIn(m, s.weekdayNo, s.ordinalNo);
  }
}

template <Series::Kind K>
using KindConstant = std::integral_constant<Series::Kind, K>;

// Calls `closed` with the series' kind as a constant of its type
// (KindConstant) where the kind has a closed form, else `other`:
// the one place a walk picks its code by kind.
template <class Closed, class Other>
[[gnu::always_inline]] inline decltype(auto) byClosedKind(Series::Kind kind, Closed&& closed, Other&& other) {
  using enum Series::Kind;
  switch (kind) {
    case Days:
      return closed(KindConstant<Days>{});
    case Months:
      return closed(KindConstant<Months>{});
    case Years:
      return closed(KindConstant<Years>{});
    case DomEvery:
      return closed(KindConstant<DomEvery>{});
    case DomYearly:
      return closed(KindConstant<DomYearly>{});
    case SpecificEvery:
      return closed(KindConstant<SpecificEvery>{});
    case SpecificYearly:
      return closed(KindConstant<SpecificYearly>{});
    default:
      return other();
  }
}

[[gnu::always_inline]] inline std::int64_t candidateDay(const Series& s, std::int64_t k) {
  if (k == 0) return s.start;
  return byClosedKind(
      s.kind, [&](auto kind) { return kindDay<decltype(kind)::value>(s, k); },
      [&] {
        if (s.kind != Series::Kind::SpecificFifth) return s.start;
        // No closed form: the target month moves on by one, or by two after a
        // fifth weekday that fell into the next month.
        std::int64_t day = s.start, target = s.base;
        for (std::int64_t i = 0; i < k; ++i) {
          const std::int64_t y = floorDiv(target, 12), m = floorMod(target, 12) + 1;
          day = nthWeekdayDay(y, m, s.weekdayNo, 5);
          target += day - fastDays(y, m, 1) >= fastMonthLength(y, m) ? 2 : 1;
        }
        return day;
      });
}

// A fifth-weekday series over the rest of a year. The walk from a target
// month depends only on the months' lengths and first weekdays, so on the
// weekday of 1 January, whether the year is leap, the weekday wanted and the
// month the walk stands at: how many targets it takes up to December, the day
// of the last of them counted from the next 1 January, and the first target
// month of the next year (January, or February when December's fifth weekday
// spilled into January).
struct FifthYear {
  std::uint8_t targets = 0, next = 0;
  std::int8_t last = 0;
};

struct FifthYearTable {
  FifthYear entry[7][2][7][12];  // [weekday of 1 January][leap][weekday wanted][month - 1]
  // The same walk taken target by target from a January or February target:
  // each target's day counted from 1 January and the month it moves on to
  // (13 and 14: the next January and February), so that a seek into a year
  // looks its candidate up instead of stepping month by month.
  struct Run {
    std::int16_t day[12] = {};
    std::uint8_t after[12] = {};
    std::uint8_t count = 0;
  };
  Run run[7][2][7][2];  // [weekday of 1 January][leap][weekday wanted][month - 1]

  FifthYearTable() {
    static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int jan = 0; jan < 7; ++jan) {
      for (int leap = 0; leap < 2; ++leap) {
        int length[13], firstWeekday[13], firstDay[13];  // firstDay: from 1 January
        for (int m = 1, wd = jan, at = 0; m <= 12; ++m) {
          length[m] = kLength[m - 1] + (m == 2 ? leap : 0);
          firstWeekday[m] = wd;
          firstDay[m] = at;
          wd = (wd + length[m]) % 7;
          at += length[m];
        }
        for (int w = 0; w < 7; ++w) {
          for (int from = 1; from <= 12; ++from) {
            FifthYear& e = entry[jan][leap][w][from - 1];
            int m = from;
            while (m <= 12) {
              ++e.targets;
              const int offset = (w - firstWeekday[m] + 7) % 7 + 28;
              e.last = static_cast<std::int8_t>(firstDay[m] + offset - (365 + leap));
              m += offset >= length[m] ? 2 : 1;
            }
            e.next = static_cast<std::uint8_t>(m - 12);
          }
          for (int from = 1; from <= 2; ++from) {
            Run& r = run[jan][leap][w][from - 1];
            for (int m = from; m <= 12; ++r.count) {
              const int offset = (w - firstWeekday[m] + 7) % 7 + 28;
              r.day[r.count] = static_cast<std::int16_t>(firstDay[m] + offset);
              m += offset >= length[m] ? 2 : 1;
              r.after[r.count] = static_cast<std::uint8_t>(m);
            }
          }
        }
      }
    }
  }
};

const FifthYearTable& fifthYears() {
  static const FifthYearTable table;
  return table;
}

// The candidates of a series in order, one step at a time.
struct Cursor {
  const Series& s;
  std::int64_t k = 0;
  std::int64_t day;
  // SpecificFifth: the next target month, its year and month, and the day
  // number of its first day, carried from month to month instead of computed
  // from the month index each step (a five-year series takes 60 steps).
  std::int64_t target;
  std::int64_t targetYear = 0, targetMonth = 1, targetFirst = 0;

  [[gnu::always_inline]] explicit Cursor(const Series& series) : s(series), day(series.start), target(series.base) {
    if (s.kind == Series::Kind::SpecificFifth) {
      targetYear = floorDiv(target, 12);
      targetMonth = floorMod(target, 12) + 1;
      targetFirst = fastDays(targetYear, targetMonth, 1);
    }
  }

  void nextTargetMonth() {
    targetFirst += fastMonthLength(targetYear, targetMonth);
    ++target;
    if (++targetMonth > 12) {
      targetMonth = 1;
      ++targetYear;
    }
  }

  void advance() {
    ++k;
    if (s.kind == Series::Kind::Days) {
      day += s.step;  // candidate k = start + k * step
      return;
    }
    if (s.kind != Series::Kind::SpecificFifth) {
      day = candidateDay(s, k);
      return;
    }
    // nthWeekdayDay(target, 5); a day past the month's end spills into the
    // next month, which the following step skips.
    const std::int64_t length = fastMonthLength(targetYear, targetMonth);
    const std::int64_t offset = weekdaysFrom(s.weekdayNo, weekdayOfDay(targetFirst)) + 28;
    day = targetFirst + offset;
    nextTargetMonth();
    if (offset >= length) nextTargetMonth();
  }

  // Moves to the first candidate on or after day t; k becomes cap + 1 when the
  // walk ends before it.
  void seek(const SeriesWindow::Point& t, std::int64_t cap);

  // seek for SpecificFifth: the rest of a year's targets is taken in one jump
  // when all of them fall before t (their days lie before 1 February of the
  // next year) and the candidate budget reaches past them; the walk would
  // step through each of them, so it stands where the jump lands.
  void seekFifth(std::int64_t t, std::int64_t cap) {
    if (k <= cap && day < t && fastDays(targetYear + 1, 2, 1) <= t) {
      const FifthYearTable& table = fifthYears();
      std::int64_t jan = fastDays(targetYear, 1, 1);
      int leap = fastLeap(targetYear) ? 1 : 0;
      int janWeekday = weekdayOfDay(jan);
      std::int64_t nextJan = jan + 365 + leap;
      bool jumped = false;
      while (nextJan + 31 <= t) {
        const FifthYear& rest = table.entry[janWeekday][leap][s.weekdayNo][targetMonth - 1];
        if (k + rest.targets > cap) break;
        k += rest.targets;
        day = nextJan + rest.last;
        targetMonth = rest.next;
        ++targetYear;
        janWeekday += 1 + leap;
        if (janWeekday >= 7) janWeekday -= 7;
        jan = nextJan;
        leap = leapOf(targetYear);
        nextJan = jan + 365 + leap;
        jumped = true;
      }
      if (jumped) {
        // Into the year t lies in (or the one before it): its targets looked
        // up while they fall before t, as the steps below would take them.
        const FifthYearTable::Run& r = table.run[janWeekday][leap][s.weekdayNo][targetMonth - 1];
        if (k + r.count <= cap) {
          // The budget cannot end the run: the targets taken are the first
          // and every one after a target before t (days ascend).
          int i = 0;
          while (i + 1 < r.count && jan + r.day[i] < t) ++i;
          k += i + 1;
          day = jan + r.day[i];
          targetMonth = r.after[i];
        } else {
          for (int i = 0; i < r.count && k <= cap && day < t; ++i) {
            ++k;
            day = jan + r.day[i];
            targetMonth = r.after[i];
          }
        }
        if (targetMonth > 12) {
          targetMonth -= 12;
          ++targetYear;
        }
        target = targetYear * 12 + targetMonth - 1;
        targetFirst = fastDays(targetYear, targetMonth, 1);
      }
    }
    while (k <= cap && day < t) advance();
  }
};

using Point = SeriesWindow::Point;

Point pointOf(std::int64_t dn) {
  // Within the table the month comes from the mean month's length: three
  // days on, it is never short and at most one month over (checked for
  // every day of the table), which the month's first day tells. The day of
  // the month is not needed.
  const std::uint64_t at = static_cast<std::uint64_t>(dn - kMonthStarts.day[0]);
  if (at < static_cast<std::uint64_t>(kMonthStarts.day[kTableYears * 12] - kMonthStarts.day[0])) {
    std::uint64_t i = (at + 3) * 4800 / 146097;
    if (kMonthStarts.day[i] > dn) --i;
    return Point{dn, kTableFirstYear * 12 + static_cast<std::int64_t>(i),
                 kTableFirstYear + static_cast<std::int64_t>(i / 12)};
  }
  std::int64_t y, m, d;
  fastCivil(dn, y, m, d);
  return Point{dn, y * 12 + m - 1, y};
}

// ----------------------------------------------------------------------------
// Stepping by rule kind
// ----------------------------------------------------------------------------
// The same candidates as candidateDay and the same searches as the Cursor,
// with the kind fixed at compile time: a walk dispatches once per series
// instead of once per candidate, and the month arithmetic is inlined. A
// fifth weekday keeps the Cursor (it has no closed form).

// Smallest k in 0..cap with candidate k on or after day t, for kind K; cap + 1
// when none. `day` receives candidate k when k <= cap and is left alone
// otherwise.
template <Series::Kind K>
[[gnu::always_inline]] inline std::int64_t kindFirstAtOrAfter(const Series& s, const Point& t, std::int64_t cap,
                                                              std::int64_t& day) {
  using enum Series::Kind;
  if (s.start >= t.day) {
    day = s.start;
    return 0;
  }
  // The estimates below never overshoot (candidate k - 1 lies in an earlier
  // month or year than t), except a fifth weekday pushed into the next year.
  std::int64_t k;
  if constexpr (K == Days) {
    k = std::min(ceilDiv(t.day - s.start, s.step), cap + 1);
    if (k <= cap) day = s.start + k * s.step;
    return k;
  } else if constexpr (K == Months) {
    k = ceilDiv(std::max<std::int64_t>(t.month - s.base, 1), s.step);
  } else if constexpr (K == DomEvery || K == SpecificEvery) {
    k = t.month - s.base;
  } else if constexpr (K == Years) {
    k = ceilDiv(std::max<std::int64_t>(t.year - s.base, 1), s.step);
  } else {
    k = t.year - s.base + 1;
  }
  k = std::clamp<std::int64_t>(k, 1, cap + 1);
  if constexpr (K == SpecificYearly) {
    while (k > 1 && kindDay<K>(s, k - 1) >= t.day) --k;
  }
  for (; k <= cap; ++k) {
    const std::int64_t d = kindDay<K>(s, k);
    if (d >= t.day) {
      day = d;
      break;
    }
  }
  return k;
}

// The Cursor's walk for kind K.
template <Series::Kind K>
struct KindCursor {
  const Series& s;
  std::int64_t k = 0;
  std::int64_t day;

  [[gnu::always_inline]] explicit KindCursor(const Series& series) : s(series), day(series.start) {}
  [[gnu::always_inline]] void advance() {
    ++k;
    if constexpr (K == Series::Kind::Days) {
      day += s.step;
    } else {
      day = kindDay<K>(s, k);
    }
  }
  [[gnu::always_inline]] void seek(const Point& t, std::int64_t cap) {
    if (day >= t.day) return;
    k = kindFirstAtOrAfter<K>(s, t, cap, day);
  }
};

// Calls f with a cursor on a closed-form series, made for its kind.
template <class F>
decltype(auto) withCursor(const Series& s, F&& f) {
  return byClosedKind(
      s.kind, [&](auto kind) -> decltype(auto) { return f(KindCursor<decltype(kind)::value>(s)); },
      [&]() -> decltype(auto) { return f(Cursor(s)); });
}


void Cursor::seek(const Point& t, std::int64_t cap) {
  if (day >= t.day) return;
  if (s.kind == Series::Kind::SpecificFifth) {
    seekFifth(t.day, cap);
    return;
  }
  k = withCursor(s, [&](auto c) {
    if constexpr (std::is_same_v<decltype(c), Cursor>) {
      return cap + 1;  // no closed form reaches here
    } else {
      c.seek(t, cap);
      if (c.k <= cap) day = c.day;
      return c.k;
    }
  });
}

// Day dn as cursor C seeks it: a daily series and a fifth weekday read the
// day alone, so its month and year are not worked out for them.
template <class C>
[[gnu::always_inline]] inline Point seekPoint(std::int64_t dn) {
  if constexpr (std::is_same_v<C, KindCursor<Series::Kind::Days>> || std::is_same_v<C, Cursor>) {
    return Point{dn, 0, 0};
  } else {
    return pointOf(dn);
  }
}

int shiftMode(const Series& s) { return !s.shift ? 0 : (s.early ? 2 : 1); }

// The first unshifted day whose shifted day is on or after lo, and the last
// whose shifted day is on or before hi, under each business-day mode.
std::int64_t firstLanding(int mode, std::int64_t lo) {
  if (mode == 0) return lo;
  std::int64_t d = lo - 2;
  while (true) {
    const int wd = weekdayOfDay(d);
    const std::int64_t sh = mode == 0 || wd < 5 ? d : (mode == 2 ? d - (wd - 4) : d + (7 - wd));
    if (sh >= lo) return d;
    ++d;
  }
}

std::int64_t lastLanding(int mode, std::int64_t hi) {
  if (mode == 0) return hi;
  std::int64_t d = hi + 2;
  while (true) {
    const int wd = weekdayOfDay(d);
    const std::int64_t sh = mode == 0 || wd < 5 ? d : (mode == 2 ? d - (wd - 4) : d + (7 - wd));
    if (sh <= hi) return d;
    --d;
  }
}

// The first steps of a monthly series onto a month of 30 days or fewer (or
// February) and onto February, by the step's months past whole years and the
// start's month; kNever where the steps never land there.
struct MonthClamps {
  std::int16_t j30[12][12] = {}, j29[12][12] = {};
  constexpr MonthClamps() {
    for (std::int64_t stepMod = 0; stepMod < 12; ++stepMod) {
      for (std::int64_t start = 0; start < 12; ++start) {
        std::int16_t& a = j30[stepMod][start];
        std::int16_t& b = j29[stepMod][start];
        a = b = kNever;
        for (std::int64_t j = 1; j <= 12; ++j) {
          const std::int64_t mo = (start + j * stepMod) % 12;
          const bool thirty = mo == 3 || mo == 5 || mo == 8 || mo == 10;
          if ((thirty || mo == 1) && a == kNever) a = static_cast<std::int16_t>(j);
          if (mo == 1 && b == kNever) b = static_cast<std::int16_t>(j);
        }
      }
    }
  }
};
constexpr MonthClamps kMonthClamps;

// Months between the sticky clamps of a monthly series begun after day 28.
void monthlyClamps(Series& s, std::int64_t startMonth0) {
  const std::int64_t stepMod = s.step % 12;
  s.j30 = kMonthClamps.j30[stepMod][startMonth0];
  s.j29 = kMonthClamps.j29[stepMod][startMonth0];
  s.j28 = kNever;
  if (s.j29 == kNever) return;
  const std::int64_t period = 12 / std::gcd<std::int64_t>(stepMod, 12);
  // Leap years repeat every 400 years, so 400 visits of February settle it.
  for (std::int64_t t = 0; t < 400; ++t) {
    const std::int64_t j = s.j29 + t * period;
    if (!isLeapYear(floorDiv(s.base + j * s.step, 12))) {
      s.j28 = static_cast<std::int16_t>(j);
      return;
    }
  }
}

// Day numbers, ascending.
using Days = std::span<const std::int64_t>;

template <class Emit>
void walkCandidates(const Series& s, std::int64_t fromDn, std::int64_t toDn,
                    Days suppressed, Emit emit) {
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
        emit(shifted, shiftedDn);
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

// Number of candidates from the first on or after `first` to the last before
// `after`.
std::int64_t countBetween(const Series& s, const Point& first, const Point& after) {
  if (first.day >= after.day) return 0;
  return withCursor(s, [&](auto c) -> std::int64_t {
    c.seek(first, s.limit);
    const std::int64_t a = c.k;
    if (a > s.limit || c.day > s.endDay) return 0;
    // A series ending inside the range is counted up to its end.
    if (s.endDay < after.day - 1) c.seek(seekPoint<decltype(c)>(s.endDay + 1), s.limit);
    else c.seek(after, s.limit);
    return c.k - a;
  });
}

// Number of candidates whose shifted day is the given day: those from the
// first on or after the first day that lands there, while they land there.
std::int64_t countOn(const Series& s, std::int64_t day) {
  const int mode = shiftMode(s);
  // firstLanding and lastLanding of the day: a Monday takes the weekend
  // before it (forward), a Friday the weekend after it (early), and no
  // shifted candidate lands on a weekend.
  std::int64_t lo = day, hi = day;
  if (mode != 0) {
    const int wd = weekdayOfDay(day);
    if (wd >= 5) return 0;
    if (mode == 1 && wd == 0) lo = day - 2;
    if (mode == 2 && wd == 4) hi = day + 2;
  }
  return withCursor(s, [&](auto c) -> std::int64_t {
    c.seek(seekPoint<decltype(c)>(lo), s.limit);
    // Unshifted, only the candidate on that very day lands there (candidates
    // strictly increase): no step past it is needed.
    if (mode == 0) return c.k <= s.limit && c.day == day && day <= s.endDay ? 1 : 0;
    std::int64_t count = 0;
    for (const std::int64_t last = std::min(hi, s.endDay); c.k <= s.limit && c.day <= last; c.advance()) ++count;
    return count;
  });
}

bool isClosedForm(const Series& s) { return s.kind != Series::Kind::OneOff && s.kind != Series::Kind::Walk; }

// Windows this far out leave the closed forms to the checked walk.
constexpr std::int64_t kFarDay = std::int64_t{1} << 40;

bool nearDay(std::int64_t dn) { return dn > -kFarDay && dn < kFarDay; }

bool inWindow(std::int64_t from, std::int64_t to, const Date& d, std::int64_t& dn) {
  return dayNumber(d, dn) && from <= dn && dn <= to;
}

// Original days of the transaction's adjustments (deleted or not): the
// generated occurrences they replace, sorted and unique. A series has a few,
// kept in place as they come; only a long list takes memory.
class SuppressedDays {
 public:
  explicit SuppressedDays(std::span<const TransactionAdjustment* const> adjustments) {
    std::size_t n = 0;
    for (const TransactionAdjustment* a : adjustments) {
      std::int64_t dn;
      if (!dayNumber(a->original_date, dn)) continue;
      if (!many_.empty()) {
        many_.push_back(dn);
        continue;
      }
      std::size_t i = n;
      while (i > 0 && few_[i - 1] > dn) --i;
      if (i > 0 && few_[i - 1] == dn) continue;
      if (n == kFew) {
        many_.assign(few_, few_ + n);
        many_.push_back(dn);
        continue;
      }
      for (std::size_t j = n; j > i; --j) few_[j] = few_[j - 1];
      few_[i] = dn;
      ++n;
    }
    if (many_.empty()) {
      days_ = Days(few_, n);
      return;
    }
    std::sort(many_.begin(), many_.end());
    many_.erase(std::unique(many_.begin(), many_.end()), many_.end());
    days_ = many_;
  }
  SuppressedDays(const SuppressedDays&) = delete;
  SuppressedDays& operator=(const SuppressedDays&) = delete;

  Days days() const { return days_; }

 private:
  static constexpr std::size_t kFew = 16;
  std::int64_t few_[kFew];
  std::vector<std::int64_t> many_;
  Days days_;
};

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

// The sticky clamps of a series that starts on 29 February and steps by whole
// years: the first step onto a common year.
[[gnu::noinline]] void yearlyClamp(Series& s, const Date& d) {
  for (std::int64_t j = 1; j <= 400; ++j) {
    if (!isLeapYear(d.year + j * s.step)) {
      s.j28 = static_cast<std::int16_t>(j);
      return;
    }
  }
}

namespace {

// The step of a rule's walk, from the series' shape: a weekly closed form
// steps by days.
void toWalk(Series& s) {
  if (s.kind == Series::Kind::Days && s.ruleForm == NthWeeks) s.step /= 7;
  s.kind = Series::Kind::Walk;
  s.j30 = s.j29 = s.j28 = 0;
  s.startDay = 1;
}

// The fields a start date sets in a closed-form series of the rule (those
// from the rule already in place), and its end. Any end date out of reach
// of the day numbers leaves the series to the walk.
[[gnu::always_inline]] inline void prepareClosed(Series& s, const Transaction& t) {
  const Date& d = t.start_date;
  // Every candidate of a closed form lies nearer than kFarDay. Which
  // candidate is the last is left to the windows that reach the end.
  if (t.has_end_date) {
    std::int64_t end;
    if (!dayNumber(t.end_date, end)) {  // as the checked arithmetic's overflow: the walk
      toWalk(s);
      return;
    }
    if (end <= -kFarDay) s.limit = 0;
    else if (end < kFarDay) s.endDay = std::max(end, s.start);
  }
  const std::int64_t startMonth = d.year * 12 + d.month - 1;
  switch (s.kind) {
    case Series::Kind::Days:
      break;
    case Series::Kind::Months:
      s.base = startMonth;
      s.startDay = static_cast<std::int8_t>(d.day);
      if (d.day > 28) monthlyClamps(s, d.month - 1);
      break;
    case Series::Kind::Years:
      s.base = d.year;
      s.startDay = static_cast<std::int8_t>(d.day);
      s.startMonth = static_cast<std::int8_t>(d.month);
      if (d.month == 2 && d.day == 29) yearlyClamp(s, d);
      break;
    case Series::Kind::DomEvery:
    case Series::Kind::SpecificEvery:
      s.base = startMonth;
      break;
    case Series::Kind::DomYearly: {
      // The year of the step from the start: this year's day unless it is
      // not after the start.
      const std::int64_t length = fastMonthLength(d.year, s.month);
      const std::int64_t day = s.dayLast ? length : std::clamp<std::int64_t>(s.dayValue, 1, length);
      s.base = s.month < d.month || (s.month == d.month && day <= d.day) ? d.year + 1 : d.year;
      break;
    }
    case Series::Kind::SpecificFifth:
      s.base = startMonth + 1;
      break;
    default: {
      // SpecificYearly: the month after the start's, as the step takes it.
      const std::int64_t baseMonth = d.month % 12 + 1, baseYear = d.year + (d.month == 12 ? 1 : 0);
      s.base = s.month < baseMonth ? baseYear + 1 : baseYear;
      break;
    }
  }
}

// prepareSeriesInto for a start outside the month table's years or no
// calendar date: years far outside any budget keep to the walk, which
// handles the edge of the 64-bit range step by step.
[[gnu::noinline]] void prepareFarStart(Series& s, const Transaction& t) {
  const Date& d = t.start_date;
  s.start = 0;
  s.startOk = dayNumber(d, s.start);
  const bool startNear = s.startOk && d.year >= -1000000 && d.year <= 1000000 && d.month >= 1 && d.month <= 12 &&
                         d.day >= 1 && d.day <= fastMonthLength(d.year, d.month);
  if (!t.is_recurring) {
    putShape(s, kOneOffShape);
    return;
  }
  putShape(s, readShape(t.recurring_period));
  if (s.kind == Series::Kind::Walk) return;
  if (!startNear) {
    toWalk(s);
    return;
  }
  prepareClosed(s, t);
}

}  // namespace

void prepareSeriesInto(Series& s, const Transaction& t) {
  // Every field is written once: a ledger call prepares one per transaction.
  s.transaction = &t;
  s.amount = t.amount;
  s.transfer = !t.transfer_to_account.empty();  // isTransfer, without the call
  s.shift = t.pay_on_business_day;
  s.early = t.pay_early;
  s.base = 0;
  s.endDay = INT64_MAX;
  s.startMonth = 1;
  // Most starts are a calendar date of the table's years: its day number
  // looked up, and a date the closed forms can take.
  if (!tableDay(t.start_date, s.start)) [[unlikely]] {
    prepareFarStart(s, t);
    return;
  }
  s.startOk = true;
  if (!t.is_recurring) {
    putShape(s, kOneOffShape);
    return;
  }
  putShape(s, readShape(t.recurring_period));
  if (s.kind == Series::Kind::Walk) return;
  prepareClosed(s, t);
}

Series prepareSeries(const Transaction& t) {
  Series s;
  prepareSeriesInto(s, t);
  return s;
}

std::int64_t seriesCandidate(const Series& s, std::int64_t k) { return candidateDay(s, k); }

SeriesWindow prepareWindow(std::int64_t fromDay, std::int64_t toDay) {
  SeriesWindow w;
  w.from = fromDay;
  w.to = toDay;
  w.near = nearDay(fromDay) && nearDay(toDay);
  if (!w.near || fromDay > toDay) return w;
  w.list = pointOf(fromDay - 2);
  for (int mode = 0; mode < 3; ++mode) {
    w.first[mode] = pointOf(firstLanding(mode, fromDay));
    w.after[mode] = pointOf(lastLanding(mode, toDay) + 1);
  }
  return w;
}

namespace {

// Puts a window's listing in order: `adjusted` adjusted occurrences from
// `first` on, then the series' own, become one list by date with adjusted
// occurrences first on their day.
inline std::int64_t dayOf(const Occurrence& o) { return daysFromCivil(o.date); }
inline std::int64_t dayOf(const DayOccurrence& o) { return o.day; }

template <class O>
void sortListed(std::vector<O>& out, std::size_t first, std::size_t adjusted, std::vector<std::int64_t>* days) {
  const std::size_t listed = out.size() - first;
  if (adjusted == 0 || listed < 2) return;
  // Adjusted occurrences first on their day, then by date: a stable sort of
  // the window's part of the list by day number. A month's few occurrences
  // are sorted in place by insertion (stable: an entry moves only past larger
  // keys); longer lists, where that could cost a move per pair, take the
  // index sort.
  if (listed <= kInsertionSorted) {
    std::int64_t key[kInsertionSorted];
    for (std::size_t i = 0; i < listed; ++i) key[i] = dayOf(out[first + i]);
    const std::size_t base = days ? days->size() - listed : 0;
    for (std::size_t i = 1; i < listed; ++i) {
      const std::int64_t k = key[i];
      if (key[i - 1] <= k) continue;
      const O o = out[first + i];
      std::size_t j = i;
      for (; j > 0 && key[j - 1] > k; --j) {
        key[j] = key[j - 1];
        out[first + j] = out[first + j - 1];
      }
      key[j] = k;
      out[first + j] = o;
    }
    if (days) {
      for (std::size_t i = 0; i < listed; ++i) (*days)[base + i] = key[i];
    }
    return;
  }
  std::vector<std::int64_t> key(listed);
  for (std::size_t i = 0; i < listed; ++i) key[i] = dayOf(out[first + i]);
  std::vector<std::size_t> order(listed);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  std::vector<O> sorted;
  sorted.reserve(listed);
  for (std::size_t i : order) sorted.push_back(out[first + i]);
  std::copy(sorted.begin(), sorted.end(), out.begin() + static_cast<std::ptrdiff_t>(first));
  if (days) {
    const std::size_t base = days->size() - listed;
    for (std::size_t i = 0; i < listed; ++i) (*days)[base + i] = key[order[i]];
  }
}

// An occurrence added to a listing: with its calendar date and, when asked,
// its day number beside it, or by day number alone. A DayOccurrence is built
// in place from its fields: one made first and copied in would be read back
// whole right after its narrower writes (a stalled load per occurrence).
inline void put(std::vector<Occurrence>& out, std::vector<std::int64_t>* days, const Date& d, std::int64_t dn,
                bool paid, double amount, std::int64_t id) {
  out.push_back(Occurrence{d, paid, amount, id});
  if (days) days->push_back(dn);
}
inline void put(std::vector<DayOccurrence>& out, std::vector<std::int64_t>*, const Date& d, std::int64_t dn, bool paid,
                double amount, std::int64_t id) {
  out.emplace_back(DayOccurrence{dn, amount, id, paid, keepFields(d)});
}
// A series' own occurrence on day `dn`: its date worked out only for a
// listing that keeps dates.
inline void putDay(std::vector<Occurrence>& out, std::vector<std::int64_t>* days, CivilCursor& civil, std::int64_t dn,
                   double amount) {
  put(out, days, civil.at(dn), dn, false, amount, 0);
}
inline void putDay(std::vector<DayOccurrence>& out, std::vector<std::int64_t>*, CivilCursor&, std::int64_t dn,
                   double amount) {
  out.emplace_back(DayOccurrence{dn, amount, std::int64_t{0}, false, {}});
}

// The one walk of a closed-form series for a sum window and the list window
// the day after it: the number of candidates whose shifted day lies in the
// sum window (suppressed days not taken off), and the listing of those that
// land in the list window, appended.
template <class C, class O>
[[gnu::always_inline]] inline std::int64_t walkSumAndList(const Series& s, const SeriesWindow& sumWindow,
                                                          const SeriesWindow& listWindow,
                                                          Days suppressed,
                                                          std::vector<O>& out, std::vector<std::int64_t>* days,
                                                          DayRun* run = nullptr) {
  C c(s);
  std::int64_t count = 0;
  // The candidates whose shifted day lies in the sum window are one run of
  // indices; the cursor then stands on the first candidate that can shift
  // into the list window, which is where that listing would begin to keep
  // candidates.
  const int mode = shiftMode(s);
  const Point& a = sumWindow.first[mode];
  const Point& b = sumWindow.after[mode];
  if (a.day < b.day) {
    c.seek(a, s.limit);
    const std::int64_t k = c.k;
    if (k <= s.limit) {
      // A series ending before the list window is counted up to its end
      // (the cursor then stands past it: nothing is listed).
      if (s.endDay < b.day - 1) c.seek(seekPoint<C>(s.endDay + 1), s.limit);
      else c.seek(b, s.limit);
      count = c.k - k;
    }
  } else {
    c.seek(listWindow.list, s.limit);
  }
  if constexpr (std::is_same_v<O, DayOccurrence> && std::is_same_v<C, KindCursor<Series::Kind::Days>>) {
    // Unshifted, a daily series' candidates from the cursor on are its
    // listing as they stand (the cursor stands on the first day of the list
    // window or after it), less the days adjustments replaced: written in
    // one go, they are the most listed.
    if (!s.shift && (c.k > s.limit || c.day >= listWindow.from)) {
      const std::int64_t last = std::min(listWindow.to, s.endDay);
      if (c.k <= s.limit && c.day <= last) {
        const std::int64_t n = std::min<std::int64_t>(s.limit - c.k, (last - c.day) / s.step) + 1;
        if (run != nullptr && suppressed.empty()) {
          *run = DayRun{c.day, n > 1 ? s.step : 1, n};
          return count;
        }
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        DayOccurrence* o = out.data() + at;
        for (std::int64_t i = 0, day = c.day; i < n; ++i, day += s.step) {
          o[i].day = day;
          o[i].amount = s.amount;
        }
        // Replaced days among them are taken out, the rest kept in order.
        const std::int64_t* skip = std::lower_bound(suppressed.data(), suppressed.data() + suppressed.size(), c.day);
        const std::int64_t* const skipEnd = suppressed.data() + suppressed.size();
        if (skip != skipEnd && *skip <= o[n - 1].day) {
          std::int64_t kept = 0;
          for (std::int64_t i = 0; i < n; ++i) {
            while (skip != skipEnd && *skip < o[i].day) ++skip;
            if (skip != skipEnd && *skip == o[i].day) continue;
            o[kept++] = o[i];
          }
          out.resize(at + static_cast<std::size_t>(kept));
        }
      }
      return count;
    }
  }
  const std::int64_t stopAfter = std::min(listWindow.to + 2, s.endDay);
  const std::int64_t from = listWindow.from, to = listWindow.to;
  CivilCursor civil;
  // Shifted days never go back: the suppressed days are passed in step.
  const std::int64_t* skip = suppressed.data();
  const std::int64_t* const skipEnd = skip + suppressed.size();
  for (; c.k <= s.limit && c.day <= stopAfter; c.advance()) {
    const std::int64_t sh = shiftDay(s, c.day);
    if (from <= sh && sh <= to) {
      while (skip != skipEnd && *skip < sh) ++skip;
      if (skip == skipEnd || *skip != sh) putDay(out, days, civil, sh, s.amount);
    }
  }
  return count;
}

template <Series::Kind K, class O>
[[gnu::noinline]] std::int64_t sumAndListKind(const Series& s, const SeriesWindow& sumWindow,
                                              const SeriesWindow& listWindow,
                                              Days suppressed, std::vector<O>& out,
                                              std::vector<std::int64_t>* days) {
  if constexpr (K == Series::Kind::SpecificFifth) {
    return walkSumAndList<Cursor>(s, sumWindow, listWindow, suppressed, out, days);
  } else {
    return walkSumAndList<KindCursor<K>>(s, sumWindow, listWindow, suppressed, out, days);
  }
}

// walkSumAndList made for the series' kind.
template <class O>
std::int64_t sumAndList(const Series& s, const SeriesWindow& sumWindow, const SeriesWindow& listWindow,
                        Days suppressed, std::vector<O>& out,
                        std::vector<std::int64_t>* days) {
  return byClosedKind(
      s.kind,
      [&](auto kind) { return sumAndListKind<decltype(kind)::value>(s, sumWindow, listWindow, suppressed, out, days); },
      [&] { return sumAndListKind<Series::Kind::SpecificFifth>(s, sumWindow, listWindow, suppressed, out, days); });
}

// appendOccurrencesIn with the series' suppressed days (SuppressedDays).
template <class O>
void appendWith(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                Days suppressed, const SeriesWindow& window, std::vector<O>& out,
                std::vector<std::int64_t>* days) {
  const Transaction& t = *s.transaction;
  const std::int64_t fromDay = window.from, toDay = window.to;
  const std::size_t first = out.size();
  for (const TransactionAdjustment* a : adjustments) {
    std::int64_t dn;
    if (a->is_deleted || !inWindow(fromDay, toDay, a->new_date, dn)) continue;
    put(out, days, a->new_date, dn, a->is_paid, a->has_amount ? a->amount : s.amount, a->id);
  }
  const std::size_t adjusted = out.size() - first;
  auto emit = [&](const Date& d, std::int64_t dn) { put(out, days, d, dn, false, s.amount, 0); };
  if (s.kind == Series::Kind::OneOff) {
    if (s.startOk && fromDay <= s.start && s.start <= toDay &&
        !std::binary_search(suppressed.begin(), suppressed.end(), s.start)) {
      emit(t.start_date, s.start);
    }
  } else if (fromDay <= toDay) {
    bool walked = !isClosedForm(s) || !window.near;
    if (!walked) {
      try {
        // No sum window: the walk lists only.
        sumAndList(s, SeriesWindow{}, window, suppressed, out, days);
      } catch (const OverflowError&) {
        const std::size_t dropped = out.size() - (first + adjusted);
        out.resize(first + adjusted);
        if (days) days->resize(days->size() - dropped);
        walked = true;
      }
    }
    if (walked) walkCandidates(s, fromDay, toDay, suppressed, emit);
  }
  sortListed(out, first, adjusted, days);
}

}  // namespace

namespace {

// appendWith for an unadjusted closed-form series of kind K over a window near
// enough for the closed forms (most listings): its walk alone.
template <Series::Kind K, class O>
[[gnu::noinline]] void appendKind(const Series& s, const SeriesWindow& window, std::vector<O>& out,
                                  std::vector<std::int64_t>* days) {
  const std::size_t first = out.size();
  try {
    // No sum window: the walk lists only.
    if constexpr (K == Series::Kind::SpecificFifth) {
      walkSumAndList<Cursor>(s, SeriesWindow{}, window, Days{}, out, days);
    } else {
      walkSumAndList<KindCursor<K>>(s, SeriesWindow{}, window, Days{}, out, days);
    }
  } catch (const OverflowError&) {
    if (days) days->resize(days->size() - (out.size() - first));
    out.resize(first);
    walkCandidates(s, window.from, window.to, Days{},
                   [&](const Date& d, std::int64_t dn) { put(out, days, d, dn, false, s.amount, 0); });
  }
}

// The common case is told apart here and handed to its kind's code in one
// jump; the rest takes appendWith.
template <class O>
[[gnu::always_inline]] inline void appendIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                                            const SeriesWindow& window, std::vector<O>& out,
                                            std::vector<std::int64_t>* days) {
  if (adjustments.empty() && window.near && window.from <= window.to) {
    switch (s.kind) {
      case Series::Kind::OneOff:
      case Series::Kind::Walk:
        break;
      case Series::Kind::SpecificFifth:
        return appendKind<Series::Kind::SpecificFifth>(s, window, out, days);
      default:
        return byClosedKind(
            s.kind, [&](auto kind) { return appendKind<decltype(kind)::value>(s, window, out, days); }, [] {});
    }
  }
  appendWith(s, adjustments, SuppressedDays(adjustments).days(), window, out, days);
}

}  // namespace

void appendOccurrencesIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                         const SeriesWindow& window, std::vector<Occurrence>& out, std::vector<std::int64_t>* days) {
  appendIn(s, adjustments, window, out, days);
}

void appendOccurrencesIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                         const SeriesWindow& window, std::vector<DayOccurrence>& out) {
  appendIn(s, adjustments, window, out, nullptr);
}

void appendOccurrences(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                       const Date& from, const Date& to, std::vector<Occurrence>& out) {
  std::int64_t fromDay, toDay;
  if (!dayNumber(from, fromDay) || !dayNumber(to, toDay)) return;
  appendOccurrencesIn(s, adjustments, prepareWindow(fromDay, toDay), out);
}

void SumTally::addOther(double amount, std::int64_t times) {
  terms += times;
  magnitude += std::fabs(amount) * static_cast<double>(times);
  // Once an amount is not whole cents, no sum is exact (and stays so).
  if (!wholeCents) {
    exact = false;
    return;
  }
  if (!std::isfinite(amount)) {
    wholeCents = exact = false;
    return;
  }
  // roundCents with its rounding taken once for both uses: a product too
  // large to be finite leaves the amount as it is (whole cents, never exact).
  const double c = amount * 100;
  double rounded = 0;
  if (std::isfinite(c)) {
    rounded = base::roundHalfAway(c);
    if (rounded / 100 != amount) {
      wholeCents = exact = false;
      return;
    }
  }
  if (!exact) return;
  if (!(std::fabs(amount) < 1e15) || times < 0) {
    exact = false;
    return;
  }
  // roundCents(amount) == amount: amount is the double nearest to k / 100,
  // and k = llround(amount * 100) is the rounding above (|k| < 1e17).
  cents += static_cast<__int128>(static_cast<std::int64_t>(rounded)) * times;
}

bool SumTally::exactSum(double& out) const {
  constexpr __int128 kExactDoubles = __int128{1} << 53;
  if (!exact || cents >= kExactDoubles || cents <= -kExactDoubles) return false;
  // Both operands exact, so the quotient is the double nearest to the sum.
  out = static_cast<double>(static_cast<std::int64_t>(cents)) / 100;
  return true;
}

namespace {

// occurrenceSumIn with the series' suppressed days (SuppressedDays).
double sumWith(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
               Days suppressed, const SeriesWindow& window, SumTally* tally) {
  const std::int64_t fromDay = window.from, toDay = window.to;
  double sum = 0;
  for (const TransactionAdjustment* a : adjustments) {
    std::int64_t dn;
    if (a->is_deleted || !inWindow(fromDay, toDay, a->new_date, dn)) continue;
    const double amount = a->has_amount ? a->amount : s.amount;
    sum += amount;
    if (tally) tally->add(amount, 1);
  }
  if (fromDay > toDay) return sum;
  std::int64_t count = 0;
  // The occurrences counted below add the series' amount count times.
  const auto total = [&] {
    if (count <= 0) return sum;  // nothing counted adds nothing, even an amount that is not a number
    if (tally) tally->add(s.amount, count);
    return sum + static_cast<double>(count) * s.amount;
  };
  if (s.kind == Series::Kind::OneOff) {
    if (s.startOk && fromDay <= s.start && s.start <= toDay) {
      count = 1;
      for (const TransactionAdjustment* a : adjustments) {
        std::int64_t dn;
        if (dayNumber(a->original_date, dn) && dn == s.start) count = 0;
      }
    }
    return total();
  }
  bool walked = !isClosedForm(s) || !window.near;
  if (!walked) {
    try {
      const int mode = shiftMode(s);
      count = countBetween(s, window.first[mode], window.after[mode]);
      for (std::int64_t day : suppressed) {
        if (fromDay <= day && day <= toDay) count -= countOn(s, day);
      }
    } catch (const OverflowError&) {
      walked = true;
    }
  }
  if (walked) {
    count = 0;
    walkCandidates(s, fromDay, toDay, suppressed, [&](const Date&, std::int64_t) { ++count; });
  }
  return total();
}

}  // namespace

double occurrenceSumIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                       const SeriesWindow& window, SumTally* tally) {
  return sumWith(s, adjustments, SuppressedDays(adjustments).days(), window, tally);
}

namespace {

// The sum and the listing by their own walks.
template <class O>
[[gnu::noinline]] double sumThenAppend(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                                       const SeriesWindow& sumWindow, const SeriesWindow& listWindow, SumTally* tally,
                                       std::vector<O>& out, std::vector<std::int64_t>* days) {
  // The suppressed days are worked out once for both.
  const SuppressedDays replaced(adjustments);
  const Days suppressed = replaced.days();
  const double sum = sumWith(s, adjustments, suppressed, sumWindow, tally);
  appendWith(s, adjustments, suppressed, listWindow, out, days);
  return sum;
}

// The sum the one walk gives: `sum` (the adjusted amounts) and then the
// series' own amount `count` times, as occurrenceSumIn adds them up.
[[gnu::always_inline]] inline double addOwn(const Series& s, double sum, std::int64_t count, SumTally* tally) {
  if (count > 0) {
    if (tally) tally->add(s.amount, count);
    sum += static_cast<double>(count) * s.amount;
  }
  return sum;
}

// sumAndAppendWith for a closed-form series with adjustments.
template <class O>
[[gnu::noinline]] double sumAndAppendAdjusted(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                                              const SeriesWindow& sumWindow, const SeriesWindow& listWindow,
                                              SumTally* tally, std::vector<O>& out, std::vector<std::int64_t>* days) {
  // The adjusted amounts of the sum window are added first, in list order,
  // and those of the list window listed ahead of the series' own, as the two
  // calls do; their tally is kept apart until nothing can fail any more.
  SumTally local;
  SumTally* into = nullptr;
  if (tally) {
    local = *tally;
    into = &local;
  }
  double sum = 0;
  const std::size_t first = out.size();
  for (const TransactionAdjustment* adj : adjustments) {
    std::int64_t dn;
    if (adj->is_deleted || !dayNumber(adj->new_date, dn)) continue;
    const double amount = adj->has_amount ? adj->amount : s.amount;
    if (sumWindow.from <= dn && dn <= sumWindow.to) {
      sum += amount;
      if (into) into->add(amount, 1);
    } else if (listWindow.from <= dn && dn <= listWindow.to) {
      put(out, days, adj->new_date, dn, adj->is_paid, amount, adj->id);
    }
  }
  const SuppressedDays replaced(adjustments);
  const Days suppressed = replaced.days();
  const std::size_t adjustedListed = out.size() - first;
  std::int64_t count;
  try {
    count = sumAndList(s, sumWindow, listWindow, suppressed, out, days);
    // The candidates of the sum window that adjustments replaced.
    for (std::int64_t day : suppressed) {
      if (sumWindow.from <= day && day <= sumWindow.to) count -= countOn(s, day);
    }
  } catch (const OverflowError&) {
    if (days) days->resize(days->size() - (out.size() - first));
    out.resize(first);
    return sumThenAppend(s, adjustments, sumWindow, listWindow, tally, out, days);
  }
  sortListed(out, first, adjustedListed, days);
  sum = addOwn(s, sum, count, into);
  if (into) *tally = local;
  return sum;
}

// sumAndAppendWith for an unadjusted closed-form series of kind K over a sum
// window and the list window the day after it (most series): the one walk
// and its sum in one call, nothing to put in order, nothing taken off the
// count.
template <Series::Kind K, class O>
[[gnu::noinline]] double sumAndAppendKind(const Series& s, const SeriesWindow& sumWindow,
                                          const SeriesWindow& listWindow, SumTally* tally, std::vector<O>& out,
                                          std::vector<std::int64_t>* days, DayRun* run = nullptr) {
  const std::size_t first = out.size();
  std::int64_t count;
  try {
    if constexpr (K == Series::Kind::SpecificFifth) {
      count = walkSumAndList<Cursor>(s, sumWindow, listWindow, Days{}, out, days);
    } else {
      count = walkSumAndList<KindCursor<K>>(s, sumWindow, listWindow, Days{}, out, days, run);
    }
  } catch (const OverflowError&) {
    if (run) run->count = 0;
    if (days) days->resize(days->size() - (out.size() - first));
    out.resize(first);
    return sumThenAppend(s, {}, sumWindow, listWindow, tally, out, days);
  }
  return addOwn(s, 0, count, tally);
}

// sumAndAppendWith for every other series and pair of windows.
template <class O>
[[gnu::noinline]] double sumAndAppendOther(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                                           const SeriesWindow& sumWindow, const SeriesWindow& listWindow,
                                           SumTally* tally, std::vector<O>& out, std::vector<std::int64_t>* days) {
  // Walks, adjusted one-offs and windows far out or apart take the two calls.
  const bool adjusted = !adjustments.empty();
  if (!sumWindow.near || !listWindow.near || sumWindow.from > sumWindow.to || listWindow.from > listWindow.to ||
      sumWindow.to + 1 != listWindow.from || !isClosedForm(s)) {
    if (s.kind != Series::Kind::OneOff || adjusted || !sumWindow.near || !listWindow.near ||
        sumWindow.from > sumWindow.to || listWindow.from > listWindow.to || sumWindow.to + 1 != listWindow.from) {
      return sumThenAppend(s, adjustments, sumWindow, listWindow, tally, out, days);
    }
    if (s.startOk && listWindow.from <= s.start && s.start <= listWindow.to) {
      put(out, days, s.transaction->start_date, s.start, false, s.amount, 0);
    }
    return addOwn(s, 0, s.startOk && sumWindow.from <= s.start && s.start <= sumWindow.to ? 1 : 0, tally);
  }
  if (adjusted) return sumAndAppendAdjusted(s, adjustments, sumWindow, listWindow, tally, out, days);
  return byClosedKind(
      s.kind,
      [&](auto kind) { return sumAndAppendKind<decltype(kind)::value>(s, sumWindow, listWindow, tally, out, days); },
      [&] { return sumAndAppendKind<Series::Kind::SpecificFifth>(s, sumWindow, listWindow, tally, out, days); });
}

// Neither window empty, both near enough for the closed forms, and the sum
// window ending the day before the list window starts: a month view's pair.
[[gnu::always_inline]] inline bool windowsMeetNear(const SeriesWindow& sumWindow, const SeriesWindow& listWindow) {
  return sumWindow.near && listWindow.near && sumWindow.from <= sumWindow.to && sumWindow.to + 1 == listWindow.from &&
         listWindow.from <= listWindow.to;
}

// The common case is told apart here and handed to its kind's code in one
// jump; the rest is a call of its own, so that this stays a few instructions.
template <class O>
[[gnu::always_inline]] inline double sumAndAppendWith(const Series& s,
                                                      std::span<const TransactionAdjustment* const> adjustments,
                                                      const SeriesWindow& sumWindow, const SeriesWindow& listWindow,
                                                      SumTally* tally, std::vector<O>& out,
                                                      std::vector<std::int64_t>* days, DayRun* run = nullptr) {
  if (adjustments.empty() && windowsMeetNear(sumWindow, listWindow)) {
    switch (s.kind) {
      case Series::Kind::OneOff:
      case Series::Kind::Walk:
        break;
      case Series::Kind::SpecificFifth:
        return sumAndAppendKind<Series::Kind::SpecificFifth>(s, sumWindow, listWindow, tally, out, days);
      case Series::Kind::Days:
        return sumAndAppendKind<Series::Kind::Days>(s, sumWindow, listWindow, tally, out, days, run);
      default:
        return byClosedKind(
            s.kind,
            [&](auto kind) {
              return sumAndAppendKind<decltype(kind)::value>(s, sumWindow, listWindow, tally, out, days);
            },
            [&] { return 0.0; });
    }
  }
  return sumAndAppendOther(s, adjustments, sumWindow, listWindow, tally, out, days);
}

}  // namespace

double sumAndAppendIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                      const SeriesWindow& sumWindow, const SeriesWindow& listWindow, SumTally* tally,
                      std::vector<Occurrence>& out, std::vector<std::int64_t>* days) {
  return sumAndAppendWith(s, adjustments, sumWindow, listWindow, tally, out, days);
}

double sumAndAppendIn(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                      const SeriesWindow& sumWindow, const SeriesWindow& listWindow, SumTally* tally,
                      std::vector<DayOccurrence>& out) {
  return sumAndAppendWith(s, adjustments, sumWindow, listWindow, tally, out, nullptr);
}

double prepareSumAndAppend(Series& local, const Transaction& t,
                           std::span<const TransactionAdjustment* const> adjustments, const SeriesWindow& sumWindow,
                           const SeriesWindow& listWindow, SumTally* tally, std::vector<DayOccurrence>& out,
                           DayRun* run) {
  if (run) run->count = 0;
  // As sumAndAppendOther takes a one-off: a start on a day of the table's
  // years, as prepareSeriesInto looks it up, is listed or counted once.
  if (!t.is_recurring && adjustments.empty() && windowsMeetNear(sumWindow, listWindow)) {
    const Date& d = t.start_date;
    std::int64_t start;
    if (tableDay(d, start)) {
      if (listWindow.from <= start && start <= listWindow.to) put(out, nullptr, d, start, false, t.amount, 0);
      double sum = 0;
      if (sumWindow.from <= start && start <= sumWindow.to) {
        if (tally) tally->add(t.amount, 1);
        sum += 1.0 * t.amount;
      }
      return sum;
    }
  }
  prepareSeriesInto(local, t);
  return sumAndAppendWith(local, adjustments, sumWindow, listWindow, tally, out, nullptr, run);
}

double occurrenceSum(const Series& s, std::span<const TransactionAdjustment* const> adjustments,
                     const Date& from, const Date& to) {
  std::int64_t fromDay, toDay;
  if (!dayNumber(from, fromDay) || !dayNumber(to, toDay)) return 0;
  return occurrenceSumIn(s, adjustments, prepareWindow(fromDay, toDay));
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
