#include "budget/recurrence.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "budget/money.h"
#include "budget/support/iso_date.h"
#include "budget/support/reference_ledger.h"

namespace qm::budget {
namespace {

using testing::isoDate;

Transaction series(const char* rule, const char* start) {
  Transaction t;
  t.id = 7;
  t.amount = -10;
  t.is_recurring = true;
  t.recurring_period = rule;
  t.start_date = isoDate(start);
  return t;
}

std::vector<std::string> datesOf(const std::vector<Occurrence>& list) {
  std::vector<std::string> out;
  for (const Occurrence& o : list) out.push_back(toIso(o.date));
  return out;
}

std::vector<std::string> walk(const Transaction& t, const char* from, const char* to,
                              const std::vector<TransactionAdjustment>& adjustments = {}) {
  return datesOf(occurrencesBetween(t, adjustments, isoDate(from), isoDate(to)));
}

// A listing by day numbers as "day amount adjustment paid" lines, and a dated
// listing the same way, to compare the two forms whole.
std::vector<std::string> linesOf(const std::vector<DayOccurrence>& list) {
  std::vector<std::string> out;
  for (const DayOccurrence& o : list) {
    out.push_back(std::to_string(o.day) + " " + std::to_string(o.amount) + " " + std::to_string(o.adjustment_id) +
                  (o.is_paid ? " paid" : ""));
  }
  return out;
}
std::vector<std::string> linesOf(const std::vector<Occurrence>& list) {
  std::vector<DayOccurrence> days;
  for (const Occurrence& o : list) days.push_back({daysFromCivil(o.date), o.amount, o.adjustment_id, o.is_paid, {}});
  return linesOf(days);
}

// ---------------------------------------------------------------------------
// One step of each rule form, its fallbacks included.
// ---------------------------------------------------------------------------

TEST(NextOccurrence, StepsEveryRuleForm) {
  struct Case {
    const char* rule;
    const char* from;
    const char* next;
  };
  const Case cases[] = {
      {"nth_1_days", "2024-02-28", "2024-02-29"},
      {"nth_3_weeks", "2024-01-01", "2024-01-22"},
      {"nth_1_months", "2024-01-31", "2024-02-29"},
      {"nth_2_months", "2023-12-31", "2024-02-29"},
      {"nth_x_months", "2024-03-15", "2024-04-15"},  // unreadable N counts as 1
      {"nth_1_years", "2024-02-29", "2025-02-28"},
      {"nth_0_days", "2024-03-15", "2024-03-15"},
      {"nth_-3_weeks", "2024-03-15", "2024-02-23"},
      {"nth_1_fortnights", "2024-03-15", "2024-03-15"},
      {"nth_1", "2024-03-15", "2024-03-15"},
      {"dom", "2024-03-15", "2024-04-01"},
      {"dom_1", "2024-03-15", "2024-04-01"},
      {"dom_last_every", "2024-01-31", "2024-02-29"},
      {"dom_31_every", "2024-01-31", "2024-02-29"},
      {"dom_31_every", "2024-02-29", "2024-03-31"},  // back to the 31st
      {"dom_0_every", "2024-03-15", "2024-04-01"},
      {"dom_15_every", "2024-03-01", "2024-04-15"},  // never later in the same month
      {"dom_15_every", "2024-12-20", "2025-01-15"},
      {"dom__every", "2024-03-15", "2024-04-01"},    // empty day text counts as 1
      {"dom_15_13", "2024-03-15", "2024-03-15"},
      {"dom_15_0", "2024-03-15", "2024-03-15"},
      {"dom_15_x", "2024-03-15", "2025-01-15"},      // unreadable month is January
      {"dom_15_6", "2024-03-15", "2024-06-15"},
      {"dom_15_6", "2024-06-15", "2025-06-15"},
      {"dom_last_2", "2023-03-01", "2024-02-29"},
      {"specific_2_tuesday_every", "2024-03-01", "2024-04-09"},
      {"specific_last_friday_every", "2024-03-29", "2024-04-26"},
      {"specific_9_friday_every", "2024-01-05", "2024-03-01"},  // 5th Friday of February 2024 spills
      {"specific_0_monday_every", "2024-03-15", "2024-04-01"},  // ordinal raised to 1
      {"specific_1_Monday_every", "2024-03-15", "2024-03-15"},  // capitals are unknown
      {"specific_1_monday_0", "2024-03-15", "2024-03-15"},
      {"specific_1_monday", "2024-03-15", "2024-03-15"},        // too few parts
      {"specific_2_tuesday_x", "2024-03-15", "2025-01-14"},
      {"specific_1_monday_3", "2024-03-04", "2025-03-03"},      // always after the current month
      {"specific_1_monday_12", "2024-11-20", "2024-12-02"},
      {"specifics_1_monday_3", "2024-03-04", "2024-03-04"},
      {"", "2024-03-04", "2024-03-04"},
      {"nth_1_days_extra_parts", "2024-03-04", "2024-03-05"},
  };
  for (const Case& c : cases) {
    Transaction t = series(c.rule, "2024-01-01");
    EXPECT_EQ(toIso(nextOccurrence(t, isoDate(c.from))), c.next) << c.rule << " from " << c.from;
  }
}

// The rule texts the editor writes are read by a quicker path than other
// spellings; each pair below reads the same rule one way and the other (a
// sign, a missing or an extra part, leading zeros), so both series agree.
TEST(NextOccurrence, WrittenAndOtherSpellingsOfARuleAgree) {
  const std::pair<const char*, const char*> pairs[] = {
      {"nth_2_weeks", "nth_+2_weeks"},
      {"nth_1_days", "nth_1_days_x"},
      {"nth_000003_months", "nth_+3_months"},
      {"nth_123456_days", "nth_+123456_days"},
      {"nth_0_days", "nth_+0_days"},
      {"nth_4_years", "nth_+4_years"},
      {"dom_15_every", "dom_15"},
      {"dom_1_every", "dom"},
      {"dom_last_every", "dom_last"},
      {"dom_31_every", "dom_+31_every"},
      {"dom_0_every", "dom_+0_every"},
      {"dom_99_every", "dom_+99_every"},
      {"dom_15_6", "dom_15_+6"},
      {"dom_last_2", "dom_last_+2"},
      {"dom_29_02", "dom_29_+2"},
      {"dom_29_12", "dom_29_12_x"},
      {"specific_2_tuesday_every", "specific_+2_tuesday_every"},
      {"specific_last_friday_every", "specific_last_friday_every_x"},
      {"specific_5_friday_every", "specific_+5_friday_every"},
      {"specific_7_sunday_every", "specific_+7_sunday_every"},
      {"specific_7_sunday_every", "specific_5_sunday_every"},
      {"specific_0_monday_every", "specific_+0_monday_every"},
      {"specific_1_monday_3", "specific_1_monday_+3"},
      {"specific_last_saturday_12", "specific_last_saturday_+12"},
      {"specific_5_wednesday_2", "specific_5_wednesday_+2"},
  };
  const char* starts[] = {"2024-01-31", "2024-02-29", "2023-12-30", "2025-06-15", "2024-12-01"};
  for (const auto& [written, other] : pairs) {
    for (const char* start : starts) {
      const Transaction a = series(written, start), b = series(other, start);
      const Series sa = prepareSeries(a), sb = prepareSeries(b);
      ASSERT_EQ(static_cast<int>(sa.kind), static_cast<int>(sb.kind)) << written << " / " << other;
      Date da = a.start_date, db = b.start_date;
      for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(toIso(da), toIso(db)) << written << " / " << other << " from " << start << " step " << k;
        if (sa.kind != Series::Kind::Walk && k <= sa.limit) {
          ASSERT_EQ(seriesCandidate(sa, k), seriesCandidate(sb, k)) << written << " / " << other << " step " << k;
        }
        da = nextOccurrence(a, da);
        db = nextOccurrence(b, db);
      }
    }
  }
}

// Rule texts are remembered once read; many texts in turn, more than are
// remembered and sharing their first and last bytes, each keep their own rule.
TEST(NextOccurrence, ManyRuleTextsInTurnKeepTheirOwnSteps) {
  std::mt19937_64 rng(3);
  const Date from = isoDate("2024-01-31");
  for (int round = 0; round < 4000; ++round) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 700);
    const int unit = static_cast<int>(rng() % 3);
    const char* units[] = {"days", "weeks", "months"};
    const Transaction t = series(("nth_" + std::to_string(n) + "_" + units[unit]).c_str(), "2024-01-31");
    const Date want = unit == 0 ? addDays(from, n) : unit == 1 ? addDays(from, 7 * n) : addMonths(from, n);
    ASSERT_EQ(toIso(nextOccurrence(t, from)), toIso(want)) << t.recurring_period;
  }
}

// Rule texts of every length the rule memo keeps (up to 32 bytes) that
// differ only in a few bytes anywhere between their ends, read in turn: the
// step written with leading zeros, then a part no rule reads.
TEST(NextOccurrence, LongRuleTextsDifferingInsideKeepTheirOwnSteps) {
  std::mt19937_64 rng(5);
  const Date from = isoDate("2024-01-31");
  std::size_t lengths[33] = {};
  for (int round = 0; round < 40000; ++round) {
    const std::int64_t step = 1 + static_cast<std::int64_t>(rng() % 999);
    const std::string text = "nth_" + std::string(rng() % 11, '0') + std::to_string(step) + "_days" +
                             (rng() % 2 ? "_" + std::string(rng() % 13, 'z') : std::string());
    if (text.size() > 32) continue;
    ++lengths[text.size()];
    const Transaction t = series(text.c_str(), "2024-01-31");
    ASSERT_EQ(toIso(nextOccurrence(t, from)), toIso(addDays(from, step))) << text;
  }
  for (std::size_t n = 12; n <= 32; ++n) EXPECT_GT(lengths[n], 100u) << n;
}

TEST(NextOccurrence, HugeStepsRaiseOverflowInsteadOfWrapping) {
  Transaction t = series("nth_9223372036854775807_days", "2024-01-01");
  EXPECT_THROW(nextOccurrence(t, isoDate("2024-01-01")), qm::base::OverflowError);
  t.recurring_period = "nth_9223372036854775808_days";  // not an integer: counts as 1
  EXPECT_EQ(toIso(nextOccurrence(t, isoDate("2024-01-01"))), "2024-01-02");
}

TEST(ResolveMonthDay, ClampsToTheMonth) {
  EXPECT_EQ(toIso(resolveMonthDay("last", 2024, 2)), "2024-02-29");
  EXPECT_EQ(toIso(resolveMonthDay("31", 2023, 4)), "2023-04-30");
  EXPECT_EQ(toIso(resolveMonthDay("-4", 2023, 4)), "2023-04-01");
  EXPECT_EQ(toIso(resolveMonthDay("x", 2023, 4)), "2023-04-01");
  EXPECT_EQ(toIso(resolveMonthDay("+7", 2023, 4)), "2023-04-07");
  EXPECT_EQ(weekdayIndex("monday"), 0);
  EXPECT_EQ(weekdayIndex("sunday"), 6);
  EXPECT_EQ(weekdayIndex("Sunday"), -1);
  EXPECT_EQ(weekdayIndex(""), -1);
}

TEST(ShiftToBusinessDay, MovesWeekendsOnlyWhenAsked) {
  Transaction t;
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-09"))), "2024-03-09");
  t.pay_on_business_day = true;
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-09"))), "2024-03-11");  // Saturday
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-10"))), "2024-03-11");  // Sunday
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-08"))), "2024-03-08");
  t.pay_early = true;
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-09"))), "2024-03-08");
  EXPECT_EQ(toIso(shiftToBusinessDay(t, isoDate("2024-03-10"))), "2024-03-08");
}

// ---------------------------------------------------------------------------
// Occurrences in a window.
// ---------------------------------------------------------------------------

TEST(OccurrencesBetween, StartDateAlwaysCounts) {
  Transaction t = series("specific_2_tuesday_every", "2024-03-01");
  EXPECT_EQ(walk(t, "2024-03-01", "2024-05-31"),
            (std::vector<std::string>{"2024-03-01", "2024-04-09", "2024-05-14"}));
  t.has_end_date = true;
  t.end_date = isoDate("2024-02-01");  // before the start: the start still counts
  EXPECT_EQ(walk(t, "2024-01-01", "2024-12-31"), (std::vector<std::string>{"2024-03-01"}));
  t.recurring_period = "nth_0_days";
  t.has_end_date = false;
  EXPECT_EQ(walk(t, "2024-01-01", "2024-12-31"), (std::vector<std::string>{"2024-03-01"}));
}

TEST(OccurrencesBetween, MonthlyDayClampSticks) {
  Transaction t = series("nth_1_months", "2023-01-31");
  EXPECT_EQ(walk(t, "2023-01-01", "2023-05-31"),
            (std::vector<std::string>{"2023-01-31", "2023-02-28", "2023-03-28", "2023-04-28", "2023-05-28"}));
  // The day-of-month rule does not stick.
  t.recurring_period = "dom_31_every";
  EXPECT_EQ(walk(t, "2023-01-01", "2023-04-30"),
            (std::vector<std::string>{"2023-01-31", "2023-02-28", "2023-03-31", "2023-04-30"}));
}

TEST(OccurrencesBetween, BusinessDayShift) {
  Transaction t = series("nth_1_days", "2024-03-01");  // a Friday
  t.pay_on_business_day = true;
  // Saturday, Sunday and Monday all land on Monday; nothing on the weekend.
  EXPECT_EQ(walk(t, "2024-03-08", "2024-03-12"),
            (std::vector<std::string>{"2024-03-08", "2024-03-11", "2024-03-11", "2024-03-11", "2024-03-12"}));
  t.pay_early = true;
  EXPECT_EQ(walk(t, "2024-03-07", "2024-03-11"),
            (std::vector<std::string>{"2024-03-07", "2024-03-08", "2024-03-08", "2024-03-08", "2024-03-11"}));
  // A window ending on a Friday holds the following weekend's occurrence moved back.
  Transaction w = series("nth_1_weeks", "2024-03-02");  // Saturdays
  w.pay_on_business_day = w.pay_early = true;
  EXPECT_EQ(walk(w, "2024-03-04", "2024-03-08"), (std::vector<std::string>{"2024-03-08"}));
  w.pay_early = false;
  EXPECT_EQ(walk(w, "2024-03-04", "2024-03-08"), (std::vector<std::string>{"2024-03-04"}));
}

TEST(OccurrencesBetween, AdjustmentsMoveRepriceAndDelete) {
  Transaction t = series("nth_1_weeks", "2024-03-02");  // Saturdays, paid on Mondays
  t.pay_on_business_day = true;
  auto adj = [](std::int64_t id, std::int64_t tx, const char* original, const char* moved) {
    TransactionAdjustment a;
    a.id = id;
    a.transaction_id = tx;
    a.original_date = parseIso(original);
    a.new_date = parseIso(moved);
    return a;
  };
  std::vector<TransactionAdjustment> adjs;
  adjs.push_back(adj(1, 7, "2024-03-11", "2024-03-11"));  // deleted by its shifted date
  adjs.back().is_deleted = true;
  adjs.push_back(adj(2, 7, "2024-03-16", "2024-03-18"));  // the unshifted date: no effect
  adjs.back().is_deleted = true;
  adjs.push_back(adj(3, 7, "2024-03-25", "2024-04-20"));  // moved out of the window
  adjs.push_back(adj(4, 7, "2024-05-06", "2024-03-04"));  // moved into it, re-priced, paid
  adjs.back().has_amount = true;
  adjs.back().amount = -99;
  adjs.back().is_paid = true;
  adjs.push_back(adj(5, 8, "2024-03-18", "2024-03-18"));  // another transaction's
  adjs.back().is_deleted = true;
  const auto list = occurrencesBetween(t, adjs, isoDate("2024-03-01"), isoDate("2024-03-31"));
  ASSERT_EQ(datesOf(list), (std::vector<std::string>{"2024-03-04", "2024-03-04", "2024-03-18"}));
  // On one day the adjusted occurrence comes first.
  EXPECT_EQ(list[0].adjustment_id, 4);
  EXPECT_EQ(list[0].amount, -99);
  EXPECT_TRUE(list[0].is_paid);
  EXPECT_EQ(list[1].adjustment_id, 0);
  EXPECT_EQ(list[1].amount, -10);
  EXPECT_FALSE(list[1].is_paid);
}

TEST(OccurrencesBetween, OneOffWithAdjustmentsFromItsSeriesDays) {
  Transaction t;
  t.id = 3;
  t.amount = 5;
  t.start_date = isoDate("2024-03-09");
  t.pay_on_business_day = true;  // never shifts a one-off
  std::vector<TransactionAdjustment> adjs(2);
  adjs[0].id = 1;
  adjs[0].transaction_id = 3;
  adjs[0].original_date = adjs[0].new_date = isoDate("2024-02-01");
  adjs[1].id = 2;
  adjs[1].transaction_id = 3;
  adjs[1].original_date = isoDate("2024-03-01");
  adjs[1].new_date = isoDate("2024-03-20");
  EXPECT_EQ(walk(t, "2024-01-01", "2024-12-31", adjs),
            (std::vector<std::string>{"2024-02-01", "2024-03-09", "2024-03-20"}));
}

TEST(OccurrencesBetween, CandidateBudgetAndOverflowEndTheSeries) {
  Transaction t = series("nth_1_days", "2000-01-01");
  // 20 001 candidates: 2000-01-01 plus 20 000 days.
  const Date last = addDays(isoDate("2000-01-01"), 20000);
  const auto tail = occurrencesBetween(t, {}, addDays(last, -1), addDays(last, 10));
  EXPECT_EQ(datesOf(tail), (std::vector<std::string>{toIso(addDays(last, -1)), toIso(last)}));

  // Steps that leave the 64-bit range end the series instead of throwing.
  for (const char* rule : {"nth_9223372036854775807_days", "nth_1317624576693539401_weeks",
                           "nth_9223372036854775807_months", "nth_9223372036854775807_years"}) {
    Transaction huge = series(rule, "2024-01-01");
    std::vector<Occurrence> got;
    EXPECT_NO_THROW(got = occurrencesBetween(huge, {}, isoDate("2024-01-01"), Date{1000000000000, 1, 1}))
        << rule;
    EXPECT_EQ(datesOf(got), (std::vector<std::string>{"2024-01-01"})) << rule;
  }
  // A start date whose day number does not fit has no occurrences.
  Transaction far = series("nth_1_days", "2024-01-01");
  far.start_date = Date{std::numeric_limits<std::int64_t>::max(), 1, 1};
  EXPECT_NO_THROW(occurrencesBetween(far, {}, isoDate("2024-01-01"), isoDate("2024-12-31")));
}

// A window reaching billions of years out is walked step by step rather than
// jumped through; the steps are the rule's own, so its first occurrences are
// those of a window near the start, and its sum counts the whole candidate
// budget (or the series up to its end date).
TEST(OccurrencesBetween, WindowsReachingFarOutStepAsTheRuleSays) {
  const char* rules[] = {"nth_1_days", "nth_3_days", "nth_1_weeks", "nth_2_weeks", "nth_1_months", "nth_2_years",
                         "dom_31_every", "dom_15_6", "specific_last_friday_every", "specific_5_friday_every"};
  const Date farOut{4000000000, 1, 1};
  for (const char* rule : rules) {
    for (const bool ends : {false, true}) {
      Transaction t = series(rule, "2020-01-31");
      t.pay_on_business_day = true;
      if (ends) {
        t.has_end_date = true;
        t.end_date = isoDate("2023-06-30");
      }
      const std::string what = std::string(rule) + (ends ? " ending" : "");
      const auto near = occurrencesBetween(t, {}, isoDate("2020-01-01"), isoDate("2023-12-31"));
      const auto far = occurrencesBetween(t, {}, isoDate("2020-01-01"), farOut);
      ASSERT_GE(far.size(), near.size()) << what;
      EXPECT_EQ(datesOf(std::vector<Occurrence>(far.begin(), far.begin() + static_cast<std::ptrdiff_t>(near.size()))),
                datesOf(near))
          << what;
      EXPECT_EQ(far.size(), ends ? near.size() : std::size_t{20001}) << what;
      EXPECT_EQ(occurrenceSum(prepareSeries(t), {}, isoDate("2020-01-01"), farOut), -10.0 * static_cast<double>(far.size()))
          << what;
    }
  }
}

// Series of closed-form rules with a start far outside any budget, which the
// closed forms leave to the walk: it steps by the rule's own step (a weekly
// rule's weeks, not the days its closed form counts), as the straightforward
// walk does.
TEST(OccurrencesBetween, ClosedFormRulesFromAFarStartStepAsTheRuleSays) {
  const char* rules[] = {"nth_1_days", "nth_3_days", "nth_1_weeks", "nth_2_weeks", "nth_1_months", "nth_5_months",
                         "nth_2_years", "dom_31_every", "dom_15_6", "specific_2_monday_every",
                         "specific_last_friday_3", "specific_5_friday_every"};
  for (const char* rule : rules) {
    for (const Date start : {Date{5000000, 1, 31}, Date{-3000000, 7, 15}}) {
      for (const bool ends : {false, true}) {
        Transaction t = series(rule, "2020-01-01");
        t.start_date = start;
        t.has_end_date = ends;
        t.end_date = addDays(start, 200);
        const Date from = start, to = addDays(start, 400);
        const std::string what = std::string(rule) + " from " + std::to_string(start.year) + (ends ? " ending" : "");
        const auto want = reference::occurrencesBetween(t, {}, from, to);
        EXPECT_EQ(datesOf(occurrencesBetween(t, {}, from, to)), datesOf(want)) << what;
        EXPECT_EQ(occurrenceSum(prepareSeries(t), {}, from, to), -10.0 * static_cast<double>(want.size())) << what;
      }
    }
  }
}

TEST(OccurrencesBetween, InvalidDatesCompareByDayNumber) {
  // 30 February is 1 March by day number; the dates stay as stored.
  Transaction t = series("nth_1_days", "2024-02-26");
  t.start_date = Date{2024, 2, 30};
  std::vector<TransactionAdjustment> adjs(1);
  adjs[0].id = 1;
  adjs[0].transaction_id = 7;
  adjs[0].original_date = isoDate("2024-03-02");
  adjs[0].new_date = Date{2024, 4, 0};  // 31 March
  const auto got = occurrencesBetween(t, adjs, isoDate("2024-03-01"), isoDate("2024-03-31"));
  const auto want = reference::occurrencesBetween(t, adjs, isoDate("2024-03-01"), isoDate("2024-03-31"));
  EXPECT_EQ(datesOf(got), datesOf(want));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(toIso(got.front().date), "2024-02-30");
  EXPECT_EQ(got.size(), 31u);  // 1..31 March, the 2nd replaced by the moved one on the 31st
  Transaction oneOff = t;
  oneOff.is_recurring = false;
  EXPECT_EQ(datesOf(occurrencesBetween(oneOff, {}, isoDate("2024-03-01"), isoDate("2024-03-01"))),
            (std::vector<std::string>{"2024-02-30"}));
}

TEST(OccurrencesBetween, EmptyWindowAndUnadvancingRules) {
  Transaction t = series("nth_1_days", "2024-03-01");
  EXPECT_TRUE(walk(t, "2024-03-10", "2024-03-05").empty());
  t.recurring_period = "dom_15_13";
  EXPECT_EQ(walk(t, "2024-01-01", "2030-01-01"), (std::vector<std::string>{"2024-03-01"}));
}

// ---------------------------------------------------------------------------
// The prepared series against the walk.
// ---------------------------------------------------------------------------

const char* const kRules[] = {
    "nth_1_days",   "nth_3_days",     "nth_1_weeks",     "nth_2_weeks",    "nth_1_months",
    "nth_2_months", "nth_5_months",   "nth_12_months",   "nth_48_months",  "nth_1_years",
    "nth_4_years",  "nth_100_years",  "dom",             "dom_31",         "dom_last_every",
    "dom_29_every", "dom_15_2",       "dom_last_2",      "dom_31_12",      "dom_0_every",
    "dom_x_x",      "specific_1_monday_every",            "specific_4_sunday_every",
    "specific_last_friday_every",      "specific_5_friday_every",          "specific_9_saturday_every",
    "specific_5_friday_12",            "specific_5_sunday_11",             "specific_2_tuesday_3",
    "specific_last_saturday_2",        "nth_0_days",      "nth_-1_months",  "dom_15_13",
    "specific_1_Monday_every",         "nth_1_fortnights", "",
};

Date randomDate(std::mt19937_64& rng, int fromYear, int toYear) {
  std::uniform_int_distribution<std::int64_t> dn(daysFromCivil(Date{fromYear, 1, 1}),
                                                  daysFromCivil(Date{toYear, 12, 31}));
  return civilFromDays(dn(rng));
}

// An adjustment of t replacing (or deleting) its occurrence on a day within
// four of `day` by one within four of it.
TransactionAdjustment adjustmentNear(std::mt19937_64& rng, const Transaction& t, std::int64_t day, std::int64_t id) {
  TransactionAdjustment a;
  a.id = id;
  a.transaction_id = t.id;
  a.original_date = civilFromDays(day + static_cast<std::int64_t>(rng() % 9) - 4);
  a.new_date = civilFromDays(day + static_cast<std::int64_t>(rng() % 9) - 4);
  a.is_deleted = rng() % 3 == 0;
  return a;
}

TEST(PreparedSeries, CandidatesMatchRepeatedSteps) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const char* rule = kRules[rng() % std::size(kRules)];
    Transaction t = series(rule, "2000-01-01");
    t.start_date = randomDate(rng, 1890, 2110);
    if (round % 4 == 0) t.start_date.day = daysInMonth(t.start_date.year, t.start_date.month);
    if (round % 7 == 0) t.start_date = Date{2000 + static_cast<std::int64_t>(rng() % 9) * 4, 2, 29};
    const Series s = prepareSeries(t);
    Date current = t.start_date;
    for (std::int64_t k = 0; k <= 150 && k <= s.limit; ++k) {
      if (s.kind == Series::Kind::Walk) break;
      ASSERT_EQ(toIso(civilFromDays(seriesCandidate(s, k))), toIso(current))
          << rule << " from " << toIso(t.start_date) << " step " << k;
      current = nextOccurrence(t, current);
    }
  }
}

// Random transactions, adjustments and windows: the fast expansion and the sum
// without listing agree with the straightforward walk.
TEST(PreparedSeries, AgreesWithTheWalkOnRandomSeries) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 4000; ++round) {
    Transaction t = series(kRules[rng() % std::size(kRules)], "2000-01-01");
    t.is_recurring = rng() % 8 != 0;
    t.start_date = randomDate(rng, round % 40 == 0 ? 1930 : 1995, 2030);  // some beyond the budget
    if (round % 5 == 0) t.start_date.day = daysInMonth(t.start_date.year, t.start_date.month);
    t.pay_on_business_day = rng() % 2;
    t.pay_early = rng() % 2;
    if (rng() % 3 == 0) {
      t.has_end_date = true;
      t.end_date = randomDate(rng, 1995, 2040);
    }
    std::vector<TransactionAdjustment> adjs;
    const Date from = randomDate(rng, 1990, 2045);
    const Date to = addDays(from, static_cast<std::int64_t>(rng() % 800) - 20);
    // Adjust some occurrences the walk really generates, and some random days.
    const auto generated = reference::occurrencesBetween(t, {}, addDays(from, -40), addDays(to, 40));
    for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) {
      TransactionAdjustment a;
      a.id = 100 + i;
      a.transaction_id = (rng() % 6 == 0) ? 99 : t.id;
      a.original_date = (!generated.empty() && rng() % 4 != 0) ? generated[rng() % generated.size()].date
                                                                : randomDate(rng, 1995, 2040);
      a.new_date = rng() % 2 ? a.original_date : addDays(from, static_cast<std::int64_t>(rng() % 900) - 50);
      a.is_deleted = rng() % 4 == 0;
      a.is_paid = rng() % 2;
      a.has_amount = rng() % 2;
      a.amount = -static_cast<double>(rng() % 10000) / 100;
      adjs.push_back(a);
    }
    const auto want = reference::occurrencesBetween(t, adjs, from, to);
    const auto got = occurrencesBetween(t, adjs, from, to);
    ASSERT_EQ(datesOf(got), datesOf(want))
        << t.recurring_period << " start " << toIso(t.start_date) << " window " << toIso(from) << ".." << toIso(to);
    double wantSum = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].adjustment_id, want[i].adjustment_id);
      ASSERT_EQ(got[i].amount, want[i].amount);
      ASSERT_EQ(got[i].is_paid, want[i].is_paid);
      wantSum += want[i].amount;
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) {
      if (a.transaction_id == t.id) own.push_back(&a);
    }
    ASSERT_NEAR(occurrenceSum(prepareSeries(t), own, from, to), wantSum, 1e-6)
        << t.recurring_period << " start " << toIso(t.start_date) << " window " << toIso(from) << ".." << toIso(to);
    // The listing by day numbers, after what a list already holds.
    std::vector<DayOccurrence> byDay{DayOccurrence{-5, 1, 1, true, {}}};
    appendOccurrencesIn(prepareSeries(t), own, prepareWindow(daysFromCivil(from), daysFromCivil(to)), byDay);
    byDay.erase(byDay.begin());
    ASSERT_EQ(linesOf(byDay), linesOf(want))
        << t.recurring_period << " start " << toIso(t.start_date) << " window " << toIso(from) << ".." << toIso(to);
  }
}

// One walk for a balance and the range after it gives what the two calls
// give: the same sum bit for bit, the same tally and the same list. The sum
// windows are short as well as long, so that they end on every weekday and a
// business-day shift carries candidates across the split.
TEST(PreparedSeries, SumAndListInOneWalkMatchTheTwoCalls) {
  std::mt19937_64 rng(23);
  for (int round = 0; round < 6000; ++round) {
    Transaction t = series(kRules[rng() % std::size(kRules)], "2000-01-01");
    t.is_recurring = rng() % 8 != 0;
    t.amount = -static_cast<double>(rng() % 100000) / 100;
    t.start_date = randomDate(rng, round % 50 == 0 ? 1930 : 1998, 2012);
    if (round % 5 == 0) t.start_date.day = daysInMonth(t.start_date.year, t.start_date.month);
    t.pay_on_business_day = rng() % 2;
    t.pay_early = rng() % 2;
    if (rng() % 3 == 0) {
      t.has_end_date = true;
      t.end_date = randomDate(rng, 1998, 2016);
    }
    const std::int64_t split = daysFromCivil(randomDate(rng, 1997, 2016));
    const std::int64_t sumFrom = split - (round % 3 == 0 ? static_cast<std::int64_t>(rng() % 5) : 4000);
    const std::int64_t listTo = split + static_cast<std::int64_t>(rng() % 45) - 1;
    std::vector<TransactionAdjustment> adjs;
    if (rng() % 4 == 0) adjs.push_back(adjustmentNear(rng, t, split, 7));
    if (rng() % 3 == 0) {
      // Occurrences of the sum window replaced, moved into either window or
      // re-priced where they stand.
      const auto generated =
          reference::occurrencesBetween(t, {}, civilFromDays(sumFrom), civilFromDays(split - 1));
      for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n && !generated.empty(); ++i) {
        TransactionAdjustment a;
        a.id = 20 + i;
        a.transaction_id = t.id;
        a.original_date = generated[rng() % generated.size()].date;
        a.new_date = rng() % 2 ? a.original_date : civilFromDays(split + static_cast<std::int64_t>(rng() % 60) - 30);
        a.has_amount = rng() % 2;
        a.amount = -static_cast<double>(rng() % 10000) / 100;
        a.is_deleted = rng() % 4 == 0;
        adjs.push_back(a);
      }
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    const Series s = prepareSeries(t);
    const SeriesWindow sumWindow = prepareWindow(sumFrom, split - 1);
    const SeriesWindow listWindow = prepareWindow(split, listTo);
    SumTally wantTally;
    std::vector<Occurrence> want;
    std::vector<std::int64_t> wantDays;
    const double wantSum = occurrenceSumIn(s, own, sumWindow, &wantTally);
    appendOccurrencesIn(s, own, listWindow, want, &wantDays);
    SumTally gotTally;
    std::vector<Occurrence> got{Occurrence{}};  // appended after what a list holds
    std::vector<std::int64_t> gotDays{0};
    const double gotSum = sumAndAppendIn(s, own, sumWindow, listWindow, &gotTally, got, &gotDays);
    const std::string what = t.recurring_period + " start " + toIso(t.start_date) + " split " +
                             toIso(civilFromDays(split)) + " from " + toIso(civilFromDays(sumFrom)) +
                             (t.pay_on_business_day ? (t.pay_early ? " early" : " later") : "");
    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotSum), std::bit_cast<std::uint64_t>(wantSum)) << what;
    ASSERT_EQ(gotTally.terms, wantTally.terms) << what;
    ASSERT_EQ(gotTally.magnitude, wantTally.magnitude) << what;
    ASSERT_EQ(gotTally.cents, wantTally.cents) << what;
    got.erase(got.begin());
    gotDays.erase(gotDays.begin());
    ASSERT_EQ(datesOf(got), datesOf(want)) << what;
    ASSERT_EQ(gotDays, wantDays) << what;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i].adjustment_id, want[i].adjustment_id) << what;
    // By day numbers: the same sum, tally and list.
    SumTally dayTally;
    std::vector<DayOccurrence> byDay{DayOccurrence{}};
    const double daySum = sumAndAppendIn(s, own, sumWindow, listWindow, &dayTally, byDay);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(daySum), std::bit_cast<std::uint64_t>(wantSum)) << what;
    ASSERT_EQ(dayTally.cents, wantTally.cents) << what;
    ASSERT_EQ(dayTally.terms, wantTally.terms) << what;
    byDay.erase(byDay.begin());
    ASSERT_EQ(linesOf(byDay), linesOf(want)) << what;
  }
}

// The series prepared inside the walk against prepareSeries and
// sumAndAppendIn apart: one-offs (settled without their series, also outside
// the month table's years and on days no calendar has), daily listings told
// as runs, adjusted series, windows apart or empty, and a tally that already
// holds other amounts (which an unadjusted series may be added to straight:
// it must end as a tally of its own merged would).
TEST(PreparedSeries, PreparedInTheWalkMatchesPreparedApart) {
  std::mt19937_64 rng(29);
  const char* const rules[] = {"nth_1_days", "nth_1_days", "nth_2_days", "nth_7_days", "nth_1_months", "dom_last_every",
                               "specific_5_friday_every", "nth_1_years", "dom_x_x", ""};
  const double amounts[] = {-12.34, 250, 0.005, -0.0, 1e16, std::numeric_limits<double>::quiet_NaN()};
  const auto same = [](const DayOccurrence& a, const DayOccurrence& b) {
    return a.day == b.day && std::bit_cast<std::uint64_t>(a.amount) == std::bit_cast<std::uint64_t>(b.amount) &&
           a.adjustment_id == b.adjustment_id && a.is_paid == b.is_paid && a.date.kept == b.date.kept &&
           a.date.month == b.date.month && a.date.day == b.date.day;
  };
  for (int round = 0; round < 8000; ++round) {
    Transaction t = series(rules[rng() % std::size(rules)], "2000-01-01");
    t.is_recurring = rng() % 3 != 0;
    t.amount = rng() % 4 == 0 ? amounts[rng() % std::size(amounts)] : -static_cast<double>(rng() % 100000) / 100;
    const int era = static_cast<int>(rng() % 10);
    t.start_date = randomDate(rng, era == 0 ? 1700 : 1998, era == 0 ? 1810 : 2012);
    if (era == 1) t.start_date.day = 30 + static_cast<int>(rng() % 3);  // no calendar date in some months
    if (era == 2) t.start_date.month = 13;
    t.pay_on_business_day = rng() % 4 == 0;
    t.pay_early = rng() % 2;
    if (rng() % 3 == 0) {
      t.has_end_date = true;
      t.end_date = randomDate(rng, 1998, 2016);
    }
    const std::int64_t split = daysFromCivil(era == 0 ? randomDate(rng, 1700, 1815) : randomDate(rng, 1997, 2016));
    if (era >= 6) {  // starting around the windows' meeting day
      t.start_date = civilFromDays(split + static_cast<std::int64_t>(rng() % 80) - 40);
    }
    const std::int64_t sumFrom = split - (round % 4 == 0 ? static_cast<std::int64_t>(rng() % 5) : 5000);
    const std::int64_t listTo = split + static_cast<std::int64_t>(rng() % 45) - 1;
    // Now and then windows that do not meet, or one that is empty.
    const std::int64_t sumTo = round % 13 == 0 ? split - 3 : round % 17 == 0 ? sumFrom - 1 : split - 1;
    std::vector<TransactionAdjustment> adjs;
    if (rng() % 5 == 0) {
      TransactionAdjustment a = adjustmentNear(rng, t, split, 9);
      a.is_paid = !a.is_deleted;
      adjs.push_back(a);
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    const SeriesWindow sumWindow = prepareWindow(sumFrom, sumTo);
    const SeriesWindow listWindow = prepareWindow(split, listTo);
    SumTally before;
    if (round % 2 == 0) before.add(rng() % 2 ? 0.005 : 12.5, 3);

    SumTally wantOwn;
    std::vector<DayOccurrence> want{DayOccurrence{}};
    const double wantSum = sumAndAppendIn(prepareSeries(t), own, sumWindow, listWindow, &wantOwn, want);
    SumTally wantTally = before;
    wantTally.merge(wantOwn, 1);

    const bool withRun = rng() % 4 != 0;
    SumTally gotTally = own.empty() ? before : SumTally{};
    Series local;
    DayRun run;
    run.count = 5;  // made 0 unless the listing is a run
    std::vector<DayOccurrence> got{DayOccurrence{}};
    const double gotSum =
        prepareSumAndAppend(local, t, own, sumWindow, listWindow, &gotTally, got, withRun ? &run : nullptr);
    if (!own.empty()) {
      SumTally merged = before;
      merged.merge(gotTally, 1);
      gotTally = merged;
    }
    const std::string what = t.recurring_period + " start " + std::to_string(t.start_date.year) + "-" +
                             std::to_string(t.start_date.month) + "-" + std::to_string(t.start_date.day) +
                             " split " + std::to_string(split) + " round " + std::to_string(round);
    if (withRun) {
      ASSERT_TRUE(run.count == 0 || got.size() == 1) << what;  // a run appends nothing
      for (std::int64_t i = 0; i < run.count; ++i) got.push_back({run.first + i * run.step, t.amount, 0, false, {}});
      ASSERT_TRUE(run.count == 0 || (!t.pay_on_business_day && own.empty())) << what;
    }
    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotSum), std::bit_cast<std::uint64_t>(wantSum)) << what;
    ASSERT_EQ(gotTally.terms, wantTally.terms) << what;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotTally.magnitude), std::bit_cast<std::uint64_t>(wantTally.magnitude))
        << what;
    ASSERT_EQ(gotTally.wholeCents, wantTally.wholeCents) << what;
    ASSERT_EQ(gotTally.exact, wantTally.exact) << what;
    if (wantTally.exact) {
      ASSERT_TRUE(gotTally.cents == wantTally.cents) << what;
    }
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(same(got[i], want[i])) << what << " at " << i;
  }
}

// Counts of a series over a range against the walk, for the kinds whose count
// is worked out rather than walked: ranges across month and year ends, leap
// days, fifth weekdays spilling into the next month (and the month skipped
// after), series ending inside and before the range, ranges starting before
// the series. Each count comes from a sum of ones, each list from the listing.
TEST(PreparedSeries, CountsOverRangesMatchTheWalk) {
  const char* rules[] = {
      "nth_1_days",         "nth_6_days",          "nth_1_weeks",        "nth_3_weeks",
      "nth_1_months",       "nth_5_months",        "nth_1_years",        "dom_31_every",
      "dom_last_every",     "dom_29_2",            "specific_4_monday_every", "specific_last_sunday_2",
      "specific_5_monday_every", "specific_5_tuesday_every", "specific_5_wednesday_every",
      "specific_5_thursday_every", "specific_5_friday_every", "specific_5_saturday_every",
      "specific_5_sunday_every",
  };
  const char* starts[] = {"2019-12-31", "2020-02-29", "2021-01-29", "1999-12-30"};
  struct Range {
    const char* from;
    const char* to;
  };
  const Range ranges[] = {
      {"2024-01-25", "2024-03-05"},  // across February of a leap year
      {"2023-12-27", "2024-01-08"},  // across a year end
      {"2026-05-31", "2026-07-11"},  // a month grid
      {"2020-01-01", "2049-12-31"},  // thirty years
      {"1990-01-01", "2021-02-01"},  // from before every start
      {"2101-02-20", "2101-03-03"},  // past a century year that is not leap
      // Early January, where a December's fifth weekday may have spilled.
      {"2024-01-01", "2024-01-10"},
      {"2025-01-02", "2025-01-20"},
      {"2026-01-03", "2026-02-10"},
      {"2027-01-01", "2027-01-01"},
      {"2028-01-02", "2028-01-04"},
  };
  const char* ends[] = {nullptr, "2024-02-10", "2035-07-31", "2018-01-01"};
  for (const char* rule : rules) {
    for (const char* start : starts) {
      for (const char* end : ends) {
        for (const bool shift : {false, true}) {
          Transaction t = series(rule, start);
          t.amount = 1;
          t.pay_on_business_day = shift;
          t.pay_early = std::string_view(start) < "2020";
          if (end) {
            t.has_end_date = true;
            t.end_date = isoDate(end);
          }
          for (const Range& r : ranges) {
            const auto want = reference::occurrencesBetween(t, {}, isoDate(r.from), isoDate(r.to));
            const std::string what = std::string(rule) + " from " + start + " to " + (end ? end : "-") +
                                     (shift ? " shifted" : "") + " in " + r.from + ".." + r.to;
            ASSERT_EQ(occurrenceSum(prepareSeries(t), {}, isoDate(r.from), isoDate(r.to)), static_cast<double>(want.size()))
                << what;
            ASSERT_EQ(walk(t, r.from, r.to), datesOf(want)) << what;
            std::vector<DayOccurrence> byDay;
            appendOccurrencesIn(prepareSeries(t), {}, prepareWindow(daysFromCivil(isoDate(r.from)), daysFromCivil(isoDate(r.to))),
                                byDay);
            ASSERT_EQ(linesOf(byDay), linesOf(want)) << what;
          }
        }
      }
    }
  }
}

// An adjustment may name a day the series would reach only past its end (the
// end moved earlier after the occurrence was adjusted): that day is no
// occurrence, so it takes nothing away from the sum, while a moved copy still
// counts where it landed.
TEST(PreparedSeries, AdjustedDaysPastTheEndTakeNothingFromTheSum) {
  struct Case {
    const char* rule;
    const char* start;
    const char* end;
    const char* adjusted;  // a candidate day after `end`
  };
  const Case cases[] = {
      {"nth_1_days", "2020-01-01", "2020-03-01", "2020-03-02"},
      {"nth_2_weeks", "2020-01-06", "2020-03-01", "2020-03-02"},
      {"nth_1_months", "2020-01-15", "2020-06-01", "2020-06-15"},
      {"dom_last_every", "2020-01-31", "2020-05-01", "2020-05-31"},
      {"specific_2_tuesday_every", "2020-01-14", "2020-04-01", "2020-04-14"},
      {"nth_1_years", "2016-03-01", "2019-01-01", "2019-03-01"},
      {"specific_5_friday_every", "2020-01-31", "2020-06-01", "2020-07-03"},
  };
  for (const Case& c : cases) {
    for (const bool moved : {false, true}) {
      for (const bool shift : {false, true}) {
        Transaction t = series(c.rule, c.start);
        t.amount = -12.5;
        t.has_end_date = true;
        t.end_date = isoDate(c.end);
        t.pay_on_business_day = shift;
        TransactionAdjustment a;
        a.id = 3;
        a.transaction_id = t.id;
        a.original_date = isoDate(c.adjusted);
        a.new_date = moved ? addDays(a.original_date, -20) : a.original_date;
        a.is_deleted = !moved;
        const std::vector<TransactionAdjustment> adjs{a};
        const std::vector<const TransactionAdjustment*> own{&adjs[0]};
        const Date sumFrom = isoDate("2015-01-01"), split = isoDate("2021-01-01");
        double want = 0;
        for (const Occurrence& o : reference::occurrencesBetween(t, adjs, sumFrom, subDays(split, 1))) want += o.amount;
        const std::string what = std::string(c.rule) + (moved ? " moved" : " deleted") + (shift ? " shifted" : "");
        std::vector<DayOccurrence> listed;
        const double got = sumAndAppendIn(prepareSeries(t), own, prepareWindow(daysFromCivil(sumFrom), daysFromCivil(split) - 1),
                                          prepareWindow(daysFromCivil(split), daysFromCivil(split) + 40), nullptr, listed);
        EXPECT_EQ(got, want) << what;
        EXPECT_EQ(occurrenceSum(prepareSeries(t), own, sumFrom, subDays(split, 1)), want) << what;
      }
    }
  }
}

// Day-stepped series summed up to a month and listed over it, ending before
// it, on its first day, inside it, on its last day and after it, starting
// inside it: the list stops at the end date and the sum is the walk's.
TEST(PreparedSeries, DaySeriesEndingAroundTheListedMonthMatchTheWalk) {
  const char* rules[] = {"nth_1_days", "nth_3_days", "nth_1_weeks", "nth_2_weeks"};
  const char* starts[] = {"2026-01-01", "2026-05-31", "2026-06-01", "2026-06-17"};
  const char* ends[] = {nullptr, "2026-05-31", "2026-06-01", "2026-06-02", "2026-06-15", "2026-06-30", "2026-07-01"};
  const std::int64_t from = daysFromCivil(isoDate("2026-06-01")), to = daysFromCivil(isoDate("2026-06-30"));
  for (const char* rule : rules) {
    for (const char* start : starts) {
      for (const char* end : ends) {
        Transaction t = series(rule, start);
        t.amount = -12.5;  // any sum of these is exact, so in turn and in one product agree
        if (end) {
          t.has_end_date = true;
          t.end_date = isoDate(end);
        }
        const std::string what = std::string(rule) + " from " + start + " to " + (end ? end : "-");
        double want = 0;
        for (const Occurrence& o : reference::occurrencesBetween(t, {}, isoDate("2025-01-01"), isoDate("2026-05-31"))) {
          want += o.amount;
        }
        std::vector<DayOccurrence> got{DayOccurrence{}};  // appended after what a list holds
        const double sum = sumAndAppendIn(prepareSeries(t), {}, prepareWindow(daysFromCivil(isoDate("2025-01-01")), from - 1),
                                          prepareWindow(from, to), nullptr, got);
        got.erase(got.begin());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sum), std::bit_cast<std::uint64_t>(want)) << what;
        EXPECT_EQ(linesOf(got), linesOf(reference::occurrencesBetween(t, {}, civilFromDays(from), civilFromDays(to))))
            << what;
      }
    }
  }
}

// Candidates, listings and sums of series that run across the turn of 1800
// and of 2400, where day numbers stop coming from the table of years and come
// from the calendar arithmetic: every rule, business-day mode and window
// straddling either edge agrees with the walk.
TEST(PreparedSeries, SeriesAcrossTheEndsOfTheYearTableMatchTheWalk) {
  std::mt19937_64 rng(41);
  for (const int edge : {1800, 2400}) {
    for (int round = 0; round < 1500; ++round) {
      Transaction t = series(kRules[rng() % std::size(kRules)], "2000-01-01");
      t.amount = -static_cast<double>(rng() % 100000) / 100;
      t.start_date = randomDate(rng, edge - 3, edge);
      if (round % 5 == 0) t.start_date.day = daysInMonth(t.start_date.year, t.start_date.month);
      t.pay_on_business_day = rng() % 2;
      t.pay_early = rng() % 2;
      if (rng() % 4 == 0) {
        t.has_end_date = true;
        t.end_date = randomDate(rng, edge - 1, edge + 2);
      }
      const Series s = prepareSeries(t);
      const std::string what = t.recurring_period + " start " + toIso(t.start_date) +
                               (t.pay_on_business_day ? (t.pay_early ? " early" : " later") : "");
      Date current = t.start_date;
      for (std::int64_t k = 0; k <= 60 && k <= s.limit && s.kind != Series::Kind::Walk; ++k) {
        ASSERT_EQ(toIso(civilFromDays(seriesCandidate(s, k))), toIso(current)) << what << " step " << k;
        const Date next = nextOccurrence(t, current);
        if (cmpDate(next, current) <= 0) break;
        current = next;
      }
      // A split on either side of the edge: the sum before it and the list after.
      const std::int64_t split = daysFromCivil(randomDate(rng, edge - 1, edge));
      const std::int64_t sumFrom = split - static_cast<std::int64_t>(rng() % 1500);
      const std::int64_t listTo = split + static_cast<std::int64_t>(rng() % 70);
      const auto wantSum = reference::occurrencesBetween(t, {}, civilFromDays(sumFrom), civilFromDays(split - 1));
      const auto wantList = reference::occurrencesBetween(t, {}, civilFromDays(split), civilFromDays(listTo));
      double sum = 0;
      for (const Occurrence& o : wantSum) sum += o.amount;
      std::vector<DayOccurrence> byDay;
      const double got = sumAndAppendIn(s, {}, prepareWindow(sumFrom, split - 1), prepareWindow(split, listTo), nullptr,
                                        byDay);
      ASSERT_NEAR(got, sum, 1e-6) << what << " split " << toIso(civilFromDays(split));
      ASSERT_EQ(linesOf(byDay), linesOf(wantList)) << what << " split " << toIso(civilFromDays(split));
      std::vector<Occurrence> dated;
      appendOccurrences(s, {}, civilFromDays(split), civilFromDays(listTo), dated);
      ASSERT_EQ(datesOf(dated), datesOf(wantList)) << what << " split " << toIso(civilFromDays(split));
    }
  }
}

// A window of one day, for every day of the years the month table covers
// and a little past them: rules tied to a day of the month count the day
// exactly when its date says so, as a window's month is worked out from its
// day number.
TEST(PreparedSeries, OneDayWindowsOverTheTableYearsFindTheirMonth) {
  struct Case {
    const char* rule;
    const char* start;
    bool (*holds)(const Date&);
  };
  const Case cases[] = {
      {"dom_1_every", "1799-11-01", [](const Date& d) { return d.day == 1; }},
      {"dom_last_every", "1799-11-30", [](const Date& d) { return d.day == daysInMonth(d.year, d.month); }},
      {"nth_1_years", "1799-01-01", [](const Date& d) { return d.month == 1 && d.day == 1; }},
      {"dom_29_2", "1796-02-29", [](const Date& d) { return d.month == 2 && d.day == daysInMonth(d.year, 2); }},
      {"specific_1_monday_every", "1799-12-02",
       [](const Date& d) { return d.day <= 7 && weekday(d) == 0; }},
  };
  std::vector<Series> prepared;
  for (const Case& c : cases) prepared.push_back(prepareSeries(series(c.rule, c.start)));
  const std::int64_t first = daysFromCivil(isoDate("1799-12-01")), last = daysFromCivil(isoDate("2400-02-01"));
  for (std::int64_t day = first; day <= last; ++day) {
    const Date date = civilFromDays(day);
    const SeriesWindow window = prepareWindow(day, day);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const double want = cases[i].holds(date) ? -10 : 0;
      ASSERT_EQ(occurrenceSumIn(prepared[i], {}, window), want) << cases[i].rule << " on " << toIso(date);
    }
  }
}

// Fifth weekdays stepped over many years (whole years at a time) land where
// the walk does, whichever month and year a series starts and however far the
// window lies, with the end date and the candidate budget cutting the series.
TEST(PreparedSeries, FifthWeekdaySeriesOverManyYearsMatchTheWalk) {
  std::mt19937_64 rng(31);
  const char* weekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  for (int round = 0; round < 1500; ++round) {
    Transaction t = series("specific_5_monday_every", "2000-01-01");
    t.recurring_period = std::string("specific_5_") + weekdays[rng() % 7] + "_every";
    t.amount = 1;
    t.start_date = randomDate(rng, 1890, 2110);
    t.pay_on_business_day = rng() % 3 == 0;
    t.pay_early = rng() % 2;
    if (rng() % 2 == 0) {
      t.has_end_date = true;
      t.end_date = addDays(t.start_date, static_cast<std::int64_t>(rng() % 20000) - 100);
    }
    Date from = addDays(t.start_date, static_cast<std::int64_t>(rng() % 30000) - 400);
    // A quarter of the windows open in the first days of a January, where the
    // fifth weekday of the December before may lie.
    if (round % 4 == 0) from = Date{from.year, 1, 1 + static_cast<std::int64_t>(rng() % 4)};
    const Date to = addDays(from, static_cast<std::int64_t>(rng() % (round % 10 == 0 ? 15000 : 60)));
    std::vector<TransactionAdjustment> adjs;
    const auto generated = reference::occurrencesBetween(t, {}, from, to);
    if (!generated.empty() && rng() % 3 == 0) {
      TransactionAdjustment a;
      a.id = 1;
      a.transaction_id = t.id;
      a.original_date = generated[rng() % generated.size()].date;
      a.new_date = a.original_date;
      a.is_deleted = true;
      adjs.push_back(a);
    }
    const auto want = reference::occurrencesBetween(t, adjs, from, to);
    const std::string what = t.recurring_period + " start " + toIso(t.start_date) + " end " +
                             (t.has_end_date ? toIso(t.end_date) : "-") + " window " + toIso(from) + ".." + toIso(to);
    ASSERT_EQ(datesOf(occurrencesBetween(t, adjs, from, to)), datesOf(want)) << what;
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    ASSERT_EQ(occurrenceSum(prepareSeries(t), own, from, to), static_cast<double>(want.size())) << what;
  }
  // The candidate budget ends a series begun long ago: 20 000 months on.
  Transaction old = series("specific_5_friday_every", "0400-01-01");
  old.amount = 1;
  for (const char* from : {"2000-01-01", "2066-01-01", "2067-01-01", "3000-01-01"}) {
    const Date to = addDays(isoDate(from), 800);
    const auto want = reference::occurrencesBetween(old, {}, isoDate(from), to);
    ASSERT_EQ(occurrenceSum(prepareSeries(old), {}, isoDate(from), to), static_cast<double>(want.size())) << from;
    ASSERT_EQ(datesOf(occurrencesBetween(old, {}, isoDate(from), to)), datesOf(want)) << from;
  }
  // Windows opening in every month around where the budget runs out, so that
  // it runs out inside the year a seek lands in, and ranges split there.
  const auto tail = reference::occurrencesBetween(old, {}, isoDate("2800-01-01"), isoDate("3600-01-01"));
  ASSERT_FALSE(tail.empty());
  ASSERT_LT(tail.back().date.year, 3500);  // the budget ran out
  const std::int64_t lastDay = daysFromCivil(tail.back().date);
  const Series oldSeries = prepareSeries(old);
  for (std::int64_t month = -24; month < 24; ++month) {
    const Date from = civilFromDays(lastDay + month * 30 + month % 7);
    for (const std::int64_t days : {std::int64_t{20}, std::int64_t{400}}) {
      const Date to = addDays(from, days);
      const auto want = reference::occurrencesBetween(old, {}, from, to);
      ASSERT_EQ(occurrenceSum(oldSeries, {}, from, to), static_cast<double>(want.size())) << toIso(from);
      std::vector<DayOccurrence> listed;
      appendOccurrencesIn(oldSeries, {}, prepareWindow(daysFromCivil(from), daysFromCivil(to)), listed);
      ASSERT_EQ(linesOf(listed), linesOf(want)) << toIso(from);
      SumTally tally;
      std::vector<DayOccurrence> after;
      const std::int64_t split = daysFromCivil(from);
      sumAndAppendIn(oldSeries, {}, prepareWindow(split - 3000, split - 1), prepareWindow(split, daysFromCivil(to)),
                     &tally, after);
      ASSERT_EQ(tally.terms, static_cast<std::int64_t>(
                                 reference::occurrencesBetween(old, {}, civilFromDays(split - 3000), civilFromDays(split - 1))
                                     .size()))
          << toIso(from);
      ASSERT_EQ(linesOf(after), linesOf(want)) << toIso(from);
    }
  }
}

// Where a series ends is worked out only by the windows that reach its end:
// series ending just before, on and after each edge of a balance's days and
// the range after them (the start, the split, the range's last day, the
// series' own start), shifted or not and with adjusted occurrences, give the
// plain walk's sum, count and list through the two calls and the one walk.
TEST(PreparedSeries, EndsAroundTheWindowEdgesMatchTheWalk) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 8000; ++round) {
    Transaction t = series(kRules[rng() % std::size(kRules)], "2000-01-01");
    t.amount = -static_cast<double>(1 + rng() % 100000) / 100;
    t.start_date = randomDate(rng, 1998, 2012);
    if (round % 5 == 0) t.start_date.day = daysInMonth(t.start_date.year, t.start_date.month);
    t.pay_on_business_day = rng() % 2;
    t.pay_early = rng() % 2;
    const std::int64_t split = daysFromCivil(randomDate(rng, 1999, 2014));
    const std::int64_t sumFrom = split - (round % 3 == 0 ? static_cast<std::int64_t>(rng() % 40) : 3000);
    const std::int64_t listTo = split + static_cast<std::int64_t>(rng() % 45);
    const std::int64_t edges[] = {sumFrom, split, listTo, daysFromCivil(t.start_date)};
    t.has_end_date = true;
    t.end_date = civilFromDays(edges[rng() % 4] + static_cast<std::int64_t>(rng() % 9) - 4);
    std::vector<TransactionAdjustment> adjs;
    if (rng() % 3 == 0) {
      // Candidates near the end (past it too) adjusted: deleted, moved or re-priced.
      const std::int64_t end = daysFromCivil(t.end_date);
      const auto near = reference::occurrencesBetween(t, {}, civilFromDays(end - 60), civilFromDays(end + 60));
      for (int i = 0, n = 1 + static_cast<int>(rng() % 2); i < n; ++i) {
        TransactionAdjustment a;
        a.id = 30 + i;
        a.transaction_id = t.id;
        a.original_date = near.empty() || rng() % 4 == 0 ? civilFromDays(end + static_cast<std::int64_t>(rng() % 9) - 4)
                                                         : near[rng() % near.size()].date;
        a.new_date = rng() % 2 ? a.original_date : civilFromDays(split + static_cast<std::int64_t>(rng() % 21) - 10);
        a.is_deleted = rng() % 3 == 0;
        a.has_amount = rng() % 2;
        a.amount = -static_cast<double>(rng() % 10000) / 100;
        adjs.push_back(a);
      }
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    const auto before = reference::occurrencesBetween(t, adjs, civilFromDays(sumFrom), civilFromDays(split - 1));
    const auto want = reference::occurrencesBetween(t, adjs, civilFromDays(split), civilFromDays(listTo));
    double wantSum = 0;
    for (const Occurrence& o : before) wantSum += o.amount;
    const std::string what = t.recurring_period + " start " + toIso(t.start_date) + " end " + toIso(t.end_date) +
                             " sum from " + toIso(civilFromDays(sumFrom)) + " split " + toIso(civilFromDays(split)) +
                             " to " + toIso(civilFromDays(listTo)) +
                             (t.pay_on_business_day ? (t.pay_early ? " early" : " later") : "");
    const Series s = prepareSeries(t);
    const SeriesWindow sumWindow = prepareWindow(sumFrom, split - 1);
    const SeriesWindow listWindow = prepareWindow(split, listTo);
    SumTally twoTally;
    const double twoSum = occurrenceSumIn(s, own, sumWindow, &twoTally);
    std::vector<DayOccurrence> twoList;
    appendOccurrencesIn(s, own, listWindow, twoList);
    SumTally oneTally;
    std::vector<DayOccurrence> oneList;
    const double oneSum = sumAndAppendIn(s, own, sumWindow, listWindow, &oneTally, oneList);
    ASSERT_EQ(twoTally.terms, static_cast<std::int64_t>(before.size())) << what;
    ASSERT_EQ(oneTally.terms, static_cast<std::int64_t>(before.size())) << what;
    ASSERT_NEAR(twoSum, wantSum, 1e-6) << what;
    ASSERT_NEAR(oneSum, wantSum, 1e-6) << what;
    ASSERT_EQ(linesOf(twoList), linesOf(want)) << what;
    ASSERT_EQ(linesOf(oneList), linesOf(want)) << what;
  }
}

// The month view's one walk per series against the stepped walk, bit for bit:
// a long sum window ending the day before a six-week list window, series of
// every closed form starting before, inside and after the split (on days 29 to
// 31 and 29 February too), ending around it, shifted to business days, with
// occurrences on either side replaced. The sum is the adjusted amounts in
// list order and then the series' own amount times its count, as defined.
TEST(PreparedSeries, MonthViewWalkMatchesTheSteppedWalk) {
  const char* rules[] = {
      "nth_1_days",      "nth_9_days",     "nth_2_weeks",       "nth_1_months",
      "nth_3_months",    "nth_12_months",  "nth_1_years",       "nth_4_years",
      "dom_31_every",    "dom_last_every", "dom_1_every",       "dom_30_2",
      "dom_last_2",      "dom_15_12",      "specific_1_monday_every",
      "specific_4_sunday_every",           "specific_last_friday_every",
      "specific_5_friday_every",           "specific_2_tuesday_3",
      "specific_last_saturday_12",         "specific_5_sunday_2",       "specific_5_friday_12",
  };
  std::mt19937_64 rng(67);
  for (int round = 0; round < 12000; ++round) {
    Transaction t = series(rules[rng() % std::size(rules)], "2000-01-01");
    t.amount = -static_cast<double>(1 + rng() % 200000) / 100;
    const std::int64_t split = daysFromCivil(randomDate(rng, 2003, 2027));
    const int place = static_cast<int>(rng() % 4);
    t.start_date = place == 0   ? randomDate(rng, 1996, 2027)
                   : place == 1 ? civilFromDays(split + static_cast<std::int64_t>(rng() % 100) - 60)
                   : place == 2 ? civilFromDays(split - static_cast<std::int64_t>(rng() % 2000))
                                : Date{2000 + static_cast<std::int64_t>(rng() % 7) * 4, 2, 29};
    if (round % 3 == 0) t.start_date.day = std::min<std::int64_t>(29 + rng() % 3, daysInMonth(t.start_date.year, t.start_date.month));
    t.pay_on_business_day = rng() % 2;
    t.pay_early = rng() % 2;
    if (rng() % 3 == 0) {
      t.has_end_date = true;
      t.end_date = civilFromDays(split + static_cast<std::int64_t>(rng() % 140) - 70);
    }
    const std::int64_t sumFrom = split - (rng() % 4 == 0 ? static_cast<std::int64_t>(rng() % 60) : 12000);
    const std::int64_t listTo = split + 41;
    std::vector<TransactionAdjustment> adjs;
    if (rng() % 3 == 0) {
      const auto near = reference::occurrencesBetween(t, {}, civilFromDays(split - 90), civilFromDays(listTo));
      for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n && !near.empty(); ++i) {
        TransactionAdjustment a;
        a.id = 40 + i;
        a.transaction_id = t.id;
        a.original_date = near[rng() % near.size()].date;
        a.new_date = rng() % 2 ? a.original_date : civilFromDays(split + static_cast<std::int64_t>(rng() % 30) - 15);
        a.is_deleted = rng() % 4 == 0;
        a.is_paid = rng() % 2;
        a.has_amount = rng() % 2;
        a.amount = -static_cast<double>(rng() % 10000) / 100;
        adjs.push_back(a);
      }
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    const auto before = reference::occurrencesBetween(t, adjs, civilFromDays(sumFrom), civilFromDays(split - 1));
    const auto want = reference::occurrencesBetween(t, adjs, civilFromDays(split), civilFromDays(listTo));
    double wantSum = 0;
    SumTally wantTally;
    for (const auto& a : adjs) {
      if (!a.is_deleted && isOnOrBefore(civilFromDays(sumFrom), a.new_date) && isBefore(a.new_date, civilFromDays(split))) {
        wantSum += a.has_amount ? a.amount : t.amount;
        wantTally.add(a.has_amount ? a.amount : t.amount, 1);
      }
    }
    std::int64_t ownCount = 0;
    for (const Occurrence& o : before) ownCount += o.adjustment_id == 0 ? 1 : 0;
    if (ownCount > 0) {
      wantSum += static_cast<double>(ownCount) * t.amount;
      wantTally.add(t.amount, ownCount);
    }
    const std::string what = t.recurring_period + " start " + toIso(t.start_date) +
                             (t.has_end_date ? " end " + toIso(t.end_date) : std::string()) + " sum from " +
                             toIso(civilFromDays(sumFrom)) + " split " + toIso(civilFromDays(split)) +
                             (t.pay_on_business_day ? (t.pay_early ? " early" : " later") : "") + " adjusted " +
                             std::to_string(adjs.size());
    SumTally tally;
    std::vector<DayOccurrence> list{DayOccurrence{}};  // appended after what a list holds
    const double sum =
        sumAndAppendIn(prepareSeries(t), own, prepareWindow(sumFrom, split - 1), prepareWindow(split, listTo), &tally, list);
    list.erase(list.begin());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(sum), std::bit_cast<std::uint64_t>(wantSum)) << what;
    ASSERT_EQ(tally.terms, wantTally.terms) << what;
    ASSERT_EQ(tally.cents, wantTally.cents) << what;
    ASSERT_EQ(linesOf(list), linesOf(want)) << what;
  }
}

// A series with many adjusted occurrences, some adjusted twice and listed in
// no order: what is taken off the sum and the listing is each replaced day
// once, whether the series has a handful of adjustments or dozens.
TEST(PreparedSeries, ManyAdjustmentsOfOneSeriesMatchTheWalk) {
  std::mt19937_64 rng(71);
  const char* rules[] = {"nth_1_days", "nth_1_weeks", "dom_last_every", "specific_last_friday_every", "nth_1_months"};
  for (int round = 0; round < 600; ++round) {
    Transaction t = series(rules[round % std::size(rules)], "2020-01-01");
    t.start_date = randomDate(rng, 2019, 2021);
    t.pay_on_business_day = rng() % 2;
    t.pay_early = rng() % 2;
    const std::int64_t split = daysFromCivil(randomDate(rng, 2021, 2022));
    const auto generated = reference::occurrencesBetween(t, {}, civilFromDays(split - 200), civilFromDays(split + 41));
    std::vector<TransactionAdjustment> adjs;
    const int n = round % 3 == 0 ? 1 + static_cast<int>(rng() % 6) : 10 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n && !generated.empty(); ++i) {
      TransactionAdjustment a;
      a.id = 100 + i;
      a.transaction_id = t.id;
      // Every fourth names a day already adjusted.
      a.original_date = i % 4 == 3 && !adjs.empty() ? adjs[rng() % adjs.size()].original_date
                                                    : generated[rng() % generated.size()].date;
      a.new_date = rng() % 3 == 0 ? civilFromDays(split + static_cast<std::int64_t>(rng() % 60) - 30) : a.original_date;
      a.is_deleted = rng() % 5 == 0;
      a.has_amount = rng() % 2;
      a.amount = -static_cast<double>(rng() % 10000) / 100;
      adjs.push_back(a);
    }
    std::vector<const TransactionAdjustment*> own;
    for (const auto& a : adjs) own.push_back(&a);
    const std::int64_t sumFrom = split - 300, listTo = split + 41;
    const auto before = reference::occurrencesBetween(t, adjs, civilFromDays(sumFrom), civilFromDays(split - 1));
    const auto want = reference::occurrencesBetween(t, adjs, civilFromDays(split), civilFromDays(listTo));
    double wantSum = 0;
    for (const Occurrence& o : before) wantSum += o.amount;
    const std::string what = t.recurring_period + " start " + toIso(t.start_date) + " split " +
                             toIso(civilFromDays(split)) + " adjustments " + std::to_string(adjs.size());
    const Series s = prepareSeries(t);
    std::vector<DayOccurrence> list;
    const double sum = sumAndAppendIn(s, own, prepareWindow(sumFrom, split - 1), prepareWindow(split, listTo), nullptr, list);
    ASSERT_NEAR(sum, wantSum, 1e-6) << what;
    ASSERT_EQ(linesOf(list), linesOf(want)) << what;
    ASSERT_NEAR(occurrenceSum(s, own, civilFromDays(sumFrom), civilFromDays(split - 1)), wantSum, 1e-6) << what;
    std::vector<Occurrence> dated;
    appendOccurrences(s, own, civilFromDays(split), civilFromDays(listTo), dated);
    ASSERT_EQ(linesOf(dated), linesOf(want)) << what;
  }
}

// A tally's verdicts (whole cents, exact) and its exact sum in cents, against
// their plain definitions, for amounts at the edges: half cents, non-numbers,
// amounts too large to be exact and too large to scale by 100.
TEST(SumTally, AddsAsDefined) {
  const double amounts[] = {0,      -0.0,    12.34,  -12.34, 0.005,     0.1 + 0.2, 1e15 - 0.01, 1e15,
                            -1e15,  1e300,   -1e308, 1.5e308, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 123456789.01, 2.675};
  for (const double first : amounts) {
    for (const double second : amounts) {
      for (const std::int64_t times : {std::int64_t{1}, std::int64_t{3}, std::int64_t{-1}}) {
        SumTally tally;
        tally.add(first, 1);
        tally.add(second, times);
        bool whole = true, exact = true;
        __int128 cents = 0;
        const auto plain = [&](double amount, std::int64_t n) {
          if (whole && !(std::isfinite(amount) && roundCents(amount) == amount)) whole = false;
          if (!exact) return;
          if (!whole || !(std::fabs(amount) < 1e15) || n < 0) {
            exact = false;
            return;
          }
          cents += static_cast<__int128>(std::llround(amount * 100)) * n;
        };
        plain(first, 1);
        plain(second, times);
        const std::string what = std::to_string(first) + " then " + std::to_string(second) + " x" + std::to_string(times);
        ASSERT_EQ(tally.wholeCents, whole) << what;
        ASSERT_EQ(tally.exact, exact) << what;
        if (exact) {
          ASSERT_TRUE(tally.cents == cents) << what;
        }
        ASSERT_EQ(tally.terms, 1 + times) << what;
      }
    }
  }
}

// Amounts of every size up to the exact bound and past it: whole cents, a
// hair off them, halves of a cent (whose product by 100 lies halfway between
// two whole numbers), each added alone and many times; the tally finds whole
// cents and their sum as the definition does.
TEST(SumTally, FindsWholeCentsAsDefinedOnRandomAmounts) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 200000; ++round) {
    const int digits = 1 + static_cast<int>(rng() % 18);  // cents up to 10^18
    std::int64_t whole = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(std::pow(10.0, digits)));
    if (rng() % 2) whole = -whole;
    double amount = static_cast<double>(whole) / 100;
    switch (rng() % 4) {
      case 0:
        amount = std::nextafter(amount, rng() % 2 ? 1e300 : -1e300);
        break;
      case 1:
        amount = (static_cast<double>(whole) + 0.5) / 100;
        break;
      default:
        break;
    }
    const std::int64_t times = 1 + static_cast<std::int64_t>(rng() % 1000);
    SumTally tally;
    tally.add(amount, times);
    const bool wantWhole = roundCents(amount) == amount;
    const bool wantExact = wantWhole && std::fabs(amount) < 1e15;
    const std::string what = std::to_string(amount) + " x" + std::to_string(times);
    ASSERT_EQ(tally.wholeCents, wantWhole) << what;
    ASSERT_EQ(tally.exact, wantExact) << what;
    if (wantExact) {
      ASSERT_TRUE(tally.cents == static_cast<__int128>(std::llround(amount * 100)) * times) << what;
    }
    ASSERT_EQ(tally.magnitude, std::fabs(amount) * static_cast<double>(times)) << what;
  }
}

#ifndef _WIN32
// The outside checker runs on the Linux host only.
// ---------------------------------------------------------------------------
// The common ground with python-dateutil's rrule.
// ---------------------------------------------------------------------------

struct RruleCase {
  Transaction t;
  Date from, to;
  std::string line;  // the case as the script reads it
};

std::string field(std::int64_t v) { return std::to_string(v); }

RruleCase randomRruleCase(std::mt19937_64& rng) {
  RruleCase c;
  Transaction& t = c.t;
  t.id = 1;
  t.is_recurring = true;
  Date start = randomDate(rng, 1950, 2060);
  const int kind = static_cast<int>(rng() % 8);
  std::string freq, bymonth = "-", bymonthday = "-", wd = "-", nth = "0";
  std::int64_t interval = 1;
  const char* weekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  switch (kind) {
    case 0:
      interval = 1 + static_cast<std::int64_t>(rng() % 30);
      freq = "daily";
      t.recurring_period = "nth_" + field(interval) + "_days";
      break;
    case 1:
      interval = 1 + static_cast<std::int64_t>(rng() % 8);
      freq = "weekly";
      t.recurring_period = "nth_" + field(interval) + "_weeks";
      break;
    case 2:
      interval = 1 + static_cast<std::int64_t>(rng() % 18);
      start.day = 1 + static_cast<std::int64_t>(rng() % 28);
      freq = "monthly";
      t.recurring_period = "nth_" + field(interval) + "_months";
      break;
    case 3: {  // day of every month, a number up to 28 or the last day
      freq = "monthly";
      const bool last = rng() % 3 == 0;
      start.day = last ? daysInMonth(start.year, start.month) : 1 + static_cast<std::int64_t>(rng() % 28);
      bymonthday = last ? "-1" : field(start.day);
      const int form = static_cast<int>(rng() % 3);
      const std::string d = last ? "last" : field(start.day);
      t.recurring_period = form == 0 ? "dom_" + d + "_every" : "dom_" + d;
      if (!last && start.day == 1 && form == 2) t.recurring_period = "dom";
      break;
    }
    case 4: {  // a day of one month every year
      freq = "yearly";
      const bool last = rng() % 3 == 0;
      start.day = last ? daysInMonth(start.year, start.month) : 1 + static_cast<std::int64_t>(rng() % 28);
      bymonth = field(start.month);
      bymonthday = last ? "-1" : field(start.day);
      t.recurring_period = "dom_" + (last ? std::string("last") : field(start.day)) + "_" + field(start.month);
      break;
    }
    case 5:
    case 6: {  // the n-th or last weekday, every month or one month a year
      const int w = static_cast<int>(rng() % 7);
      const std::int64_t n = rng() % 5 == 0 ? -1 : 1 + static_cast<std::int64_t>(rng() % 4);
      start = nthWeekdayOfMonth(start.year, start.month, w, n);
      wd = field(w);
      nth = field(n);
      const std::string ord = n < 0 ? "last" : field(n);
      if (kind == 5) {
        freq = "monthly";
        t.recurring_period = "specific_" + ord + "_" + weekdays[w] + "_every";
      } else {
        freq = "yearly";
        bymonth = field(start.month);
        t.recurring_period = "specific_" + ord + "_" + weekdays[w] + "_" + field(start.month);
      }
      break;
    }
    default:
      interval = 1 + static_cast<std::int64_t>(rng() % 5);
      if (start.month == 2 && start.day == 29) start.day = 28;
      freq = "yearly";
      t.recurring_period = "nth_" + field(interval) + "_years";
      break;
  }
  t.start_date = start;
  std::string until = "-";
  if (rng() % 3 == 0) {
    t.has_end_date = true;
    t.end_date = addDays(start, static_cast<std::int64_t>(rng() % 5000));
    until = toIso(t.end_date);
  }
  // Windows from a little before the start up to 30 years on, well inside the
  // walk's candidate budget.
  c.from = addDays(start, static_cast<std::int64_t>(rng() % 11000) - 400);
  c.to = addDays(c.from, static_cast<std::int64_t>(rng() % 1500));
  c.line = freq + " " + field(interval) + " " + toIso(start) + " " + until + " " + toIso(c.from) + " " +
           toIso(c.to) + " " + bymonth + " " + bymonthday + " " + wd + " " + nth;
  return c;
}

TEST(OccurrencesBetween, AgreesWithDateutilRrule) {
  const char* python = "/usr/bin/python3";
  const std::string script = std::string(QM_SOURCE_DIR) + "/tools/testing/rrule_dates.py";
  std::mt19937_64 rng(2024);
  std::vector<RruleCase> cases;
  for (int i = 0; i < 1500; ++i) cases.push_back(randomRruleCase(rng));

  std::string inPath = (std::filesystem::temp_directory_path() / "qm_rrule_XXXXXX").string();
  const int fd = mkstemp(inPath.data());
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string outPath = inPath + ".out";
  {
    std::ofstream in(inPath);
    for (const RruleCase& c : cases) in << c.line << "\n";
  }
  const std::string command = std::string(python) + " " + script + " < " + inPath + " > " + outPath;
  const int status = std::system(command.c_str());
  std::remove(inPath.c_str());
  ASSERT_EQ(status, 0) << command;
  std::ifstream out(outPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  std::remove(outPath.c_str());
  ASSERT_EQ(lines.size(), cases.size());

  int nonEmpty = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::istringstream words(lines[i]);
    std::vector<std::string> want;
    for (std::string w; words >> w;) want.push_back(w);
    const auto got = datesOf(occurrencesBetween(cases[i].t, {}, cases[i].from, cases[i].to));
    ASSERT_EQ(got, want) << cases[i].t.recurring_period << " | " << cases[i].line;
    nonEmpty += !want.empty();
  }
  EXPECT_GT(nonEmpty, 1000);  // the windows really hold occurrences
}

#endif

}  // namespace
}  // namespace qm::budget

namespace qm::budget {
namespace {

// ---------------------------------------------------------------------------
// The editor's form and the description.
// ---------------------------------------------------------------------------

TEST(RecurrenceForm, ReadsWritesBackAndDescribes) {
  struct Case {
    const char* rule;
    int kind;
    const char* written;
    const char* description;
  };
  const Case cases[] = {
      {"", 0, "", "Repeats"},
      {"weekly", 0, "", "Repeats"},
      {"_1_days", 0, "", "Repeats"},
      {"nth", 1, "nth_1_months", "Every month"},
      {"nth_1_days", 1, "nth_1_days", "Every day"},
      {"nth_0_days", 1, "nth_1_days", "Every day"},
      {"nth_-4_days", 1, "nth_1_days", "Every day"},
      {"nth_2_weeks", 1, "nth_2_weeks", "Every 2 weeks"},
      {"nth_2_fortnights", 1, "nth_2_months", "Every 2 months"},
      {"nth_x_years", 1, "nth_1_years", "Every year"},
      {"dom", 2, "dom_1_every", "The 1st of every month"},
      {"dom_15_every", 2, "dom_15_every", "The 15th of every month"},
      {"dom_45_every", 2, "dom_45_every", "The 45th of every month"},
      {"dom_last_12", 2, "dom_last_12", "The last day of December"},
      {"dom_5_13", 2, "dom_5_13", "The 5th of every month"},
      {"dom_x_1", 2, "dom_x_1", "The 1st of January"},
      {"dom_22_x", 2, "dom_22_x", "The 22nd of every month"},
      {"specific_3_sunday_every", 3, "specific_3_sunday_every", "The 3rd Sunday of every month"},
      {"specific_last_monday_1", 3, "specific_last_monday_1", "The last Monday of January"},
      {"specific_2_tuesday", 3, "specific_2_tuesday_every", "The 2nd Tuesday of every month"},
      {"specific_2__3", 3, "specific_2__3", "The 2nd  of March"},
      {"specific_11_friday_11", 3, "specific_11_friday_11", "The 11th Friday of November"},
  };
  for (const Case& c : cases) {
    const RecurrenceForm form = parseRecurrenceForm(c.rule);
    EXPECT_EQ(form.kind, c.kind) << c.rule;
    EXPECT_EQ(recurrenceRuleText(form), c.written) << c.rule;
    EXPECT_EQ(describeRecurrence(c.rule), c.description) << c.rule;
    // Written back once, the rule reads back to the same text.
    EXPECT_EQ(recurrenceRuleText(parseRecurrenceForm(recurrenceRuleText(form))), recurrenceRuleText(form)) << c.rule;
  }
  EXPECT_EQ(monthLabel("3"), "March");
  EXPECT_EQ(monthLabel("+12"), "December");
  for (const char* other : {"", "every", "0", "13", "x", "3 "}) EXPECT_EQ(monthLabel(other), "every month") << other;
  RecurrenceForm big;
  big.kind = 9;
  EXPECT_EQ(recurrenceRuleText(big), "specific_1_monday_every");
}

}  // namespace
}  // namespace qm::budget
