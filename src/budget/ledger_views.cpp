// Range views, month statistics, the account list and the month grid.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/emplace.h"
#include "base/room.h"
#include "base/rounding.h"
#include "base/text.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/ledger_prepared.h"
#include "budget/ledger_records.h"
#include "budget/money.h"

namespace qm::budget {

struct SeriesMemo;

namespace {

// What a caller that keeps prepared data hands the range view.
struct RangeExtras {
  // Keeps `shown` alive; entries point at its records. Null: a record is made
  // for each listed transaction, its texts copied and its colour looked up.
  std::shared_ptr<const void> owner;
  const std::vector<ShownTransaction>* shown = nullptr;  // per transaction
  // Each transaction's walk of its series over the last two windows (two
  // memos), kept by a cache that forgets the transactions a change touched;
  // null: every series is walked.
  SeriesMemo* memos = nullptr;
};

}  // namespace

// What walking each transaction's series over one range gave: its listed
// occurrences and the sum of those before the range (the opening's share).
// They depend on the transaction, its adjustments and the windows alone, never
// on the view, so a frame after a change walks again only the transactions the
// change touched. Whoever keeps one must forget every transaction whose record
// or adjustments changed, and clear it when the list is taken afresh.
struct SeriesMemo {
  struct Walked {
    std::uint32_t begin = 0, end = 0;  // in `occurrences`
    bool done = false;
    bool transfer = false;  // the transaction is a transfer
    double sum = 0;  // of the days before the range, when summed there
    SumTally tally;
  };
  // The windows the walks were made over.
  bool valid = false;
  bool summed = false;
  std::int64_t fromDay = 0, toDay = 0, sumFrom = 0, sumTo = 0;
  std::vector<Walked> walked;  // per transaction
  std::size_t listed = 0;      // occurrences in use when last used
  std::uint64_t used = 0;      // when last used (the older of two is made anew)
  // Ranges of `walked`; a forgotten transaction's range stays behind until the
  // list is made again.
  std::vector<DayOccurrence> occurrences;

  void clear() {
    valid = false;
    walked.clear();
    occurrences.clear();
  }
  void forget(std::size_t i) {
    if (i < walked.size()) walked[i].done = false;
  }
};

// A range view's working lists, kept by a cache between calls so that their
// memory is reused; after a call, income and expenses hold each day's
// unrounded sums.
struct LedgerScratch {
  std::vector<double> income, expenses;
  std::vector<DayOccurrence> occurrences;
  std::size_t listed = 0;  // occurrences the last range listed
  // A listed transaction: its place, its occurrences and its viewSign. With
  // a step, its occurrences are its own (see DayRun): `end` of them from the
  // range's day `begin` (counted from its first), `step` days apart.
  struct Run {
    std::uint32_t index, begin, end;
    int sign;
    std::uint32_t step = 0;
  };
  std::vector<Run> runs;
  std::vector<std::uint32_t> perDay;
  std::vector<const RunningTotalAdjustment*> anchors;
  std::vector<DayEntry> days;  // day records (with their entries' storage) between month views
  std::vector<LedgerEntry*> cursors;  // per day: where its next entry goes
  std::vector<SharedName> sharedNames;  // the slots of the records' shared names
  std::shared_ptr<ShownRecords> records;  // the last records made, refilled once nobody else holds them
  std::vector<std::uint32_t> changed;  // transactions a refresh of the cache's records changed
  std::vector<std::int64_t> adjusted;  // ids of transactions whose adjustments it changed
  // The own fields of the cache's last month view, reused once no day holds
  // them; they keep the cache's records alive too.
  std::shared_ptr<EntryFields> fields;
  // The walks over the last two windows, so that going back to the month
  // shown before walks again only what changed; used by the cache's month
  // views only.
  SeriesMemo memos[2];
  std::uint64_t memoClock = 0;
  // Of the last range built: its opening was the exact sum of whole cents (or
  // an anchor of whole cents), and every amount and anchor inside it is a
  // whole number of cents.
  bool exactOpening = false;
  bool wholeCents = false;
  // Of the last range built: the tally of its opening (an anchor on the day
  // before it, or the base and every occurrence from the balance's start up to
  // that day), when it was made.
  bool openingTallied = false;
  SumTally openingTally;
  // Set before a range is built (0, 0: nothing asked): two of its days, as
  // places in it; the build then tallies the occurrences it counts (those its
  // sums count, with their sign) of the days before each. Only what their
  // exact sum needs is kept (`exact` and `cents`), the same whatever the order.
  std::size_t tallyBefore[2] = {0, 0};
  SumTally listedBefore[2];
  // The days of the month statistics made from a grid (see statsFromTallies).
  std::vector<DayEntry> statsDays;
};

namespace {

// Empties a day record, keeping its entries' storage.
void resetDay(DayEntry& d) {
  std::vector<LedgerEntry> entries = std::move(d.entries);
  entries.clear();
  d = DayEntry{};
  d.entries = std::move(entries);
}

}  // namespace

// What the cache's records (LedgerCopy) keep their texts in, and the maker
// that adds the texts of records made again after a change: those of the
// records they replace stay behind until all are made afresh.
struct LedgerTexts {
  ShownRecords records;  // its list of records stays empty: the copy holds them
  std::vector<SharedName> slots;
  RecordMaker maker;
};

namespace {

// Writes the listed transactions' entries, each at the cursor of its day
// (`cursor[day - fromDay]`); run j shows shown[j] when `ownRecords`, else
// shown[its transaction's place]. An occurrence that differs from its
// transaction keeps fields aside. Out of line: alone, the loop keeps what it
// reads in registers. `daysFit`: every day of the range fits an entry's own
// 32 bits, so no day needs checking.
template <bool daysFit>
[[gnu::noinline]] void writeEntries(std::span<const LedgerScratch::Run> runs, bool ownRecords,
                                    const ShownTransaction* shown, const DayOccurrence* occurrences,
                                    LedgerEntry** cursor, std::int64_t fromDay, EntryFields& fields) {
  for (std::size_t j = 0; j < runs.size(); ++j) {
    const LedgerScratch::Run& run = runs[j];
    const ShownTransaction* const record = &shown[ownRecords ? j : run.index];
    const bool incoming = run.sign < 0;    // the transfer's destination
    const bool uncounted = run.sign == 0;  // a transfer in the all-accounts view
    const std::uint64_t ownAmount = std::bit_cast<std::uint64_t>(record->amount);
    // Most entries are this with their day and paid flag set.
    const LedgerEntry plain{record, 0, false, incoming, uncounted, false};
    if (run.step != 0) {
      // Nothing of their own but, out of 32 bits, the day.
      for (std::size_t i = 0, d = run.begin; i < run.end; ++i, d += run.step) {
        const std::int64_t dn = fromDay + static_cast<std::int64_t>(d);
        LedgerEntry* const e = cursor[d]++;
        std::memcpy(static_cast<void*>(e), &plain, sizeof(LedgerEntry));
        e->day = static_cast<std::int32_t>(dn);
        if (!daysFit && dn != std::int64_t{static_cast<std::int32_t>(dn)}) {
          e->setOwn(fields.add(OccurrenceFields{dn, incoming ? -record->amount : record->amount, 0, {}, record}));
        }
      }
      continue;
    }
    for (const DayOccurrence *o = occurrences + run.begin, *end = occurrences + run.end; o != end; ++o) {
      const std::int64_t dn = o->day;
      LedgerEntry* const e = cursor[static_cast<std::size_t>(dn - fromDay)]++;
      std::memcpy(static_cast<void*>(e), &plain, sizeof(LedgerEntry));
      e->day = static_cast<std::int32_t>(dn);
      e->is_paid = o->is_paid;
      // Only an occurrence that differs from its transaction keeps fields
      // aside (the amount compared by its bits: a NaN or -0 stays itself),
      // every field tested at once.
      const std::uint64_t differs =
          static_cast<std::uint64_t>(o->adjustment_id) | (std::bit_cast<std::uint64_t>(o->amount) ^ ownAmount) |
          static_cast<std::uint64_t>(o->date.kept) |
          (daysFit ? 0
                   : static_cast<std::uint64_t>(dn) ^
                         static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(dn)}));
      if (differs != 0) [[unlikely]] {
        e->setOwn(fields.add(OccurrenceFields{dn, incoming ? -o->amount : o->amount, o->adjustment_id, o->date, record}));
      }
    }
  }
}

// The range view; `withEntries` false leaves every day's entries empty (the
// month statistics and the balance curve need only the sums, which are added
// in the same order either way). Fills `r`, whose days (and their entries'
// storage) are reused.
void buildRangeInto(RangeView& r, const PreparedLedger& ledger, const Date& from, const Date& to, const View& view,
                    const Date& today, bool withEntries, const RangeExtras& extras, LedgerScratch& scratch) {
  const BudgetData& data = *ledger.data;
  r.from = from;
  r.to = to;
  r.account_id = view.id;
  r.income = r.expenses = r.net = 0;
  scratch.exactOpening = scratch.wholeCents = scratch.openingTallied = false;
  scratch.listedBefore[0] = scratch.listedBefore[1] = SumTally{};
  std::int64_t fromDay, toDay, todayDay = 0;
  if (!ledgerDayNumber(from, fromDay) || !ledgerDayNumber(to, toDay) || fromDay > toDay) {
    r.days.clear();
    scratch.income.clear();
    scratch.expenses.clear();
    r.opening = roundCents(balanceWith(ledger, subDays(from, 1), view));
    return;
  }
  const bool haveToday = ledgerDayNumber(today, todayDay);
  const std::size_t count = static_cast<std::size_t>(toDay - fromDay + 1);
  r.days.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    DayEntry& d = r.days[i];
    resetDay(d);
    const std::int64_t dn = fromDay + static_cast<std::int64_t>(i);
    d.date = civilFromDays(dn);
    d.day = d.date.day;
    d.is_today = haveToday && dn == todayDay;
  }

  // Each day's income and expenses, in transaction order and then occurrence
  // order, as the day's entries stand.
  std::vector<double>& income = scratch.income;
  std::vector<double>& expenses = scratch.expenses;
  income.assign(count, 0.0);
  expenses.assign(count, 0.0);
  std::vector<DayOccurrence>& occurrences = scratch.occurrences;
  auto& runs = scratch.runs;
  std::vector<std::uint32_t>& perDay = scratch.perDay;
  occurrences.clear();
  runs.clear();
  perDay.assign(withEntries ? count : 0, 0);
  const SeriesWindow window = prepareWindow(fromDay, toDay);
  // The opening balance is summed in the same pass: where the days before the
  // range are summed from, each series is walked once for both.
  const Date dayBefore = subDays(from, 1);
  std::int64_t beforeDay = 0;
  const bool beforeOk = ledgerDayNumber(dayBefore, beforeDay);
  const BalanceStart start = beforeOk ? balanceStart(data, beforeDay, view) : BalanceStart{};
  const bool sumHere = beforeOk && beforeDay + 1 == fromDay && !start.fixed;
  const SeriesWindow before = sumHere ? prepareWindow(start.start, beforeDay) : SeriesWindow{};
  double openingSum = start.base;
  SumTally tally;
  tally.add(start.base, 1);
  Series local;
  DayRun dayRun;
  bool rangeWholeCents = true;
  double lastWhole = 0;  // most occurrences repeat their series' amount: checked once
  // With a memo the walks of the last call over the same windows are taken
  // as they are and only the forgotten ones made again (their occurrences
  // appended to the memo's list); else every series is walked into the
  // scratch list.
  SeriesMemo* memo = nullptr;
  const std::size_t n = data.transactions.size();
  if (extras.memos != nullptr) {
    const auto fits = [&](const SeriesMemo& m) {
      return m.valid && m.walked.size() == n && m.fromDay == fromDay && m.toDay == toDay && m.summed == sumHere &&
             (!sumHere || (m.sumFrom == before.from && m.sumTo == before.to));
    };
    SeriesMemo* a = &extras.memos[0];
    SeriesMemo* b = &extras.memos[1];
    memo = fits(*a) ? a : fits(*b) ? b : (a->used <= b->used ? a : b);
    memo->used = ++scratch.memoClock;
    // Ranges left behind by forgotten walks are dropped by walking all again
    // once they outgrow what is in use.
    if (!fits(*memo) || memo->occurrences.size() > 4 * memo->listed + 4096) {
      memo->clear();
      memo->valid = true;
      qm::base::makeRoom(memo->walked, n);
      memo->walked.resize(n);
      memo->fromDay = fromDay;
      memo->toDay = toDay;
      memo->summed = sumHere;
      memo->sumFrom = sumHere ? before.from : 0;
      memo->sumTo = sumHere ? before.to : 0;
    }
  }
  std::vector<DayOccurrence>& into = memo != nullptr ? memo->occurrences : occurrences;
  // One record of each listed transaction, shared by its entries, unless the
  // caller's owner already keeps them: made as each is listed, while the
  // transaction is at hand (a pass of their own read a large data set's
  // transactions from memory a second time).
  std::shared_ptr<ShownRecords> records;
  RecordMaker maker;
  if (withEntries && !extras.owner) {
    // The last records are refilled when no view holds them any more (the
    // fence orders the last holder's reads before the writes here).
    if (scratch.records.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      scratch.records->clear();
    } else {
      scratch.records = std::make_shared<ShownRecords>();
    }
    records = scratch.records;
    // The table starts as large as the names of the last records needed.
    maker.start(*records, data, scratch.sharedNames, records->names.capacity());
    // A month lists about one occurrence per transaction: the lists start
    // with that room rather than grow into it (see RecordMaker::expect).
    if (count >= 28) {
      into.reserve(n + n / 2);
      runs.reserve(n);
    }
    maker.expect(count >= 28 ? n : 0);
  }
  std::size_t listed = 0;
  // Whether the range stays whole cents with this amount (a whole number of
  // cents negated is one too).
  const auto noteCents = [&](double amount) {
    if (amount != lastWhole && rangeWholeCents) {
      if (wholeCents(amount)) lastWhole = amount;
      else rangeWholeCents = false;
    }
  };
  // The day total an amount seen with `sign` adds to and what it adds; ±0
  // and not-a-number add to neither.
  struct Adds {
    double* into;
    double add;
  };
  const auto addsOf = [&](double amount, int sign) {
    const double v = sign < 0 ? -amount : amount;
    return Adds{v > 0 ? income.data() : v < 0 ? expenses.data() : nullptr, v > 0 ? v : -v};
  };
  // The tallies asked for (see LedgerScratch::tallyBefore): an amount seen
  // with `sign` on `seen[k]` of the days before each.
  const std::size_t* const tallyBefore = scratch.tallyBefore;
  const bool tallying = tallyBefore[1] > 0;
  const auto tallyListed = [&](double amount, int sign, const std::size_t (&seen)[2]) {
    // Most series of a month have no occurrence before the asked days.
    if ((seen[0] | seen[1]) == 0) return;
    // The amount's cents are worked out once for both, as a tally takes them.
    SumTally one;
    one.add(amount, 1);
    const __int128 cents = sign < 0 ? -one.cents : one.cents;
    for (int k = 0; k < 2; ++k) {
      SumTally& t = scratch.listedBefore[k];
      if (seen[k] == 0) continue;
      t.exact = t.exact && one.exact;
      if (t.exact) t.cents += cents * static_cast<std::int64_t>(seen[k]);
    }
  };
  // Transaction i listed: its run, and its record unless the caller keeps them.
  const auto addRun = [&](const LedgerScratch::Run& run) {
    runs.push_back(run);
    if (records) maker.add(data.transactions[run.index]);
  };
  // A daily series' run, summed and counted as its occurrences would be.
  const auto addDayRun = [&](std::size_t i, int sign, double amount) {
    const std::size_t begin = static_cast<std::size_t>(dayRun.first - fromDay);
    const std::size_t step = static_cast<std::size_t>(dayRun.step);
    const std::size_t count = static_cast<std::size_t>(dayRun.count);
    const auto [addInto, add] = addsOf(amount, sign);
    noteCents(amount);
    for (std::size_t k = 0, d = begin; k < count; ++k, d += step) {
      if (addInto != nullptr) addInto[d] += add;
      if (withEntries) ++perDay[d];
    }
    if (tallying && sign != 0) {
      // Days begin + k * step, k < count, before each asked day.
      std::size_t seen[2];
      for (int k = 0; k < 2; ++k) {
        seen[k] = tallyBefore[k] <= begin ? 0 : std::min(count, (tallyBefore[k] - begin - 1) / step + 1);
      }
      tallyListed(amount, sign, seen);
    }
    listed += count;
    if (withEntries) {
      addRun({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(count),
              sign, static_cast<std::uint32_t>(step)});
    }
  };
  const bool everyAccount = view.id == 0;  // sees every transaction
  constexpr std::size_t kWalkAhead = 64;
  for (std::size_t i = 0; i < n; ++i) {
    if (!everyAccount && !viewSees(ledger, i, view)) continue;
    int sign = 0;
    std::size_t first = into.size();
    if (memo != nullptr) {
      // A kept walk is taken without reading the series.
      SeriesMemo::Walked& w = memo->walked[i];
      if (!w.done) {
        const Series& series = seriesOf(ledger, i, local);
        w.transfer = series.transfer;
        w.begin = static_cast<std::uint32_t>(into.size());
        w.tally = SumTally{};
        w.sum = sumHere ? sumAndAppendIn(series, ledger.adjustmentsOf(i), before, window, &w.tally, into) : 0;
        if (!sumHere) appendOccurrencesIn(series, ledger.adjustmentsOf(i), window, into);
        w.end = static_cast<std::uint32_t>(into.size());
        w.done = true;
      }
      sign = w.transfer ? viewSign(ledger, i, view, true) : 1;
      if (sumHere && sign != 0) {
        tally.merge(w.tally, sign);
        openingSum += sign > 0 ? w.sum : -w.sum;
      }
      first = w.begin;
    } else if (i >= ledger.series.size() && sumHere) {
      // The series is prepared and walked in one call, which settles most
      // one-offs without preparing theirs.
      const Transaction& t = data.transactions[i];
      // One transaction well ahead asked for from memory each step: the
      // adjustments' grouping reads ahead in bursts, which stall.
      if (i + kWalkAhead < n) __builtin_prefetch(&data.transactions[i + kWalkAhead]);
      sign = t.transfer_to_account.empty() ? 1 : viewSign(ledger, i, view, true);
      const auto adjustments = ledger.adjustmentsOf(i);
      if (sign > 0 && adjustments.empty()) {
        // Unadjusted, the walk adds to a tally once at most: added straight
        // to the range's, it gives what a tally of its own merged would.
        openingSum += prepareSumAndAppend(local, t, adjustments, before, window, &tally, into, &dayRun);
        if (dayRun.count > 0) [[unlikely]] {
          addDayRun(i, sign, t.amount);
          continue;
        }
      } else if (sign != 0) {
        SumTally own;
        const double s = prepareSumAndAppend(local, t, adjustments, before, window, &own, into);
        tally.merge(own, sign);
        openingSum += sign > 0 ? s : -s;
      } else {
        appendOccurrencesIn(seriesOf(ledger, i, local), adjustments, window, into);
      }
    } else {
      const Series& series = seriesOf(ledger, i, local);
      sign = series.transfer ? viewSign(ledger, i, view, true) : 1;
      if (sumHere && sign != 0) {
        SumTally own;
        const double s = sumAndAppendIn(series, ledger.adjustmentsOf(i), before, window, &own, into);
        tally.merge(own, sign);
        openingSum += sign > 0 ? s : -s;
      } else {
        appendOccurrencesIn(series, ledger.adjustmentsOf(i), window, into);
      }
    }
    const std::size_t last = memo != nullptr ? memo->walked[i].end : into.size();
    const DayOccurrence* const listedFrom = into.data() + first;
    const DayOccurrence* const listedTo = into.data() + last;
    if (listedFrom != listedTo) {
      if (sign != 0) {
        // Most occurrences carry the amount of the first (their series'):
        // where it goes and whether it is whole cents are settled once for
        // them (the same values added in the same order).
        const double common = listedFrom->amount;
        const std::uint64_t commonBits = std::bit_cast<std::uint64_t>(common);
        const auto [commonInto, commonAdd] = addsOf(common, sign);
        noteCents(common);
        std::size_t seen[2] = {0, 0};  // occurrences of the common amount before each asked day
        for (const DayOccurrence* o = listedFrom; o != listedTo; ++o) {
          const std::size_t day = static_cast<std::size_t>(o->day - fromDay);
          if (std::bit_cast<std::uint64_t>(o->amount) == commonBits) [[likely]] {
            if (commonInto != nullptr) commonInto[day] += commonAdd;
            seen[0] += day < tallyBefore[0];
            seen[1] += day < tallyBefore[1];
          } else {
            const double v = sign < 0 ? -o->amount : o->amount;
            if (v > 0) income[day] += v;
            else if (v < 0) expenses[day] += -v;
            noteCents(o->amount);
            if (tallying) {
              tallyListed(o->amount, sign, {std::size_t{day < tallyBefore[0]}, std::size_t{day < tallyBefore[1]}});
            }
          }
          if (withEntries) ++perDay[day];
        }
        if (tallying) tallyListed(common, sign, seen);
      } else if (withEntries) {
        for (const DayOccurrence* o = listedFrom; o != listedTo; ++o) ++perDay[static_cast<std::size_t>(o->day - fromDay)];
      }
    }
    listed += last - first;
    if (withEntries && last > first) {
      addRun(
          {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), sign});
    }
  }
  if (records) maker.finish();
  scratch.listed = listed;
  if (memo != nullptr) memo->listed = listed;
  if (beforeOk && start.fixed) {
    scratch.openingTally = SumTally{};
    scratch.openingTally.add(start.base, 1);
    scratch.openingTallied = true;
  } else if (sumHere) {
    scratch.openingTally = tally;
    scratch.openingTallied = true;
  }

  // The days carry the opening balance on; it is the in-turn sum itself when
  // the range's amounts could make another order round differently.
  double running = 0;
  scratch.exactOpening = false;
  if (beforeOk && start.fixed) {
    running = start.base;
    scratch.exactOpening = wholeCents(start.base);
  } else if (sumHere && rangeWholeCents && tally.exactSum(running)) {
    scratch.exactOpening = true;
  } else if (!sumHere || !rangeWholeCents || !quickBalance(openingSum, tally, running)) {
    running = balanceWith(ledger, dayBefore, view, !rangeWholeCents);
  }
  r.opening = roundCents(running);

  if (!runs.empty()) {
    // Each day's entries are sized first and written through a cursor per
    // day: no check of room per entry.
    std::vector<LedgerEntry*>& cursors = scratch.cursors;
    cursors.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<LedgerEntry>& entries = r.days[i].entries;
      entries.resize(perDay[i]);
      cursors[i] = entries.data();
    }
    std::shared_ptr<const void> owner = records;
    EntryFields* fields = records ? &records->fields : nullptr;
    if (!records) {
      // The days hold the own fields, which hold the caller's owner; the
      // fields of the last call are refilled once nobody holds them (every
      // day of this view was emptied above).
      std::shared_ptr<EntryFields>& kept = scratch.fields;
      if (kept.use_count() != 1) kept = std::make_shared<EntryFields>();
      kept->clear();
      kept->keep = extras.owner;
      fields = kept.get();
      owner = kept;
    }
    for (DayEntry& d : r.days) d.owner = owner;
    // Records of their own, or the caller's, one per transaction.
    const ShownTransaction* const shown = records ? records->shown.data() : extras.shown->data();
    if (fromDay >= INT32_MIN && toDay <= INT32_MAX) {
      writeEntries<true>(runs, records != nullptr, shown, into.data(), cursors.data(), fromDay, *fields);
    } else {
      writeEntries<false>(runs, records != nullptr, shown, into.data(), cursors.data(), fromDay, *fields);
    }
  }

  // The first anchor of a day in list order fixes it, as in balanceAt.
  std::vector<const RunningTotalAdjustment*>& anchors = scratch.anchors;
  anchors.assign(count, nullptr);
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    std::int64_t dn;
    if (a.account_id != view.id || !ledgerDayNumber(a.date, dn) || dn < fromDay || dn > toDay) continue;
    const std::size_t at = static_cast<std::size_t>(dn - fromDay);
    if (anchors[at] == nullptr) anchors[at] = &a;
    rangeWholeCents = rangeWholeCents && wholeCents(a.amount);
  }
  scratch.wholeCents = rangeWholeCents;

  double totalIncome = 0, totalExpenses = 0;
  for (std::size_t i = 0; i < count; ++i) {
    DayEntry& d = r.days[i];
    totalIncome += income[i];
    totalExpenses += expenses[i];
    d.start_balance = roundCents(running);
    running += income[i] - expenses[i];
    d.computed_balance = roundCents(running);
    if (anchors[i] != nullptr) {
      running = anchors[i]->amount;
      d.has_anchor = true;
    }
    d.income = roundCents(income[i]);
    d.expenses = roundCents(expenses[i]);
    d.net = roundCents(d.income - d.expenses);
    d.balance = roundCents(running);
  }
  r.income = roundCents(totalIncome);
  r.expenses = roundCents(totalExpenses);
  r.net = roundCents(r.income - r.expenses);
}

RangeView buildRangeWith(const PreparedLedger& ledger, const Date& from, const Date& to, const View& view,
                         const Date& today, bool withEntries, const RangeExtras& extras = {}) {
  RangeView r;
  LedgerScratch scratch;
  buildRangeInto(r, ledger, from, to, view, today, withEntries, extras, scratch);
  return r;
}

}  // namespace

MonthStats statsOf(std::span<const DayEntry> days, double opening, double income, double expenses,
                   const Date& from, const Date& to, const Date& today, const std::function<double()>& current) {
  MonthStats m;
  m.opening = opening;
  m.income = income;
  m.expenses = expenses;
  m.net = roundCents(m.income - m.expenses);
  if (days.empty()) {
    m.closing = m.opening;
  } else {
    m.closing = days.back().balance;
    m.minimum = m.maximum = days.front().balance;
    double sum = 0;
    for (const DayEntry& d : days) {
      sum += d.balance;
      if (std::isnan(d.balance)) continue;
      if (d.balance < m.minimum || std::isnan(m.minimum)) m.minimum = d.balance;
      if (d.balance > m.maximum || std::isnan(m.maximum)) m.maximum = d.balance;
    }
    m.average = roundCents(sum / static_cast<double>(days.size()));
    std::int64_t todayDay;
    const bool haveToday = ledgerDayNumber(today, todayDay);
    for (const DayEntry& d : days) {
      if (haveToday && daysFromCivil(d.date) <= todayDay) {
        m.income_to_date += d.income;
        m.expenses_to_date += d.expenses;
      }
    }
  }
  m.income_to_date = roundCents(m.income_to_date);
  m.expenses_to_date = roundCents(m.expenses_to_date);
  std::int64_t todayDay, toDay;
  if (today.year == from.year && today.month == from.month && ledgerDayNumber(today, todayDay) &&
      ledgerDayNumber(to, toDay) && todayDay <= toDay) {
    m.has_current = true;
    m.current = current();
  }
  if (m.expenses > 0) {
    m.has_ratio = true;
    m.ratio = base::roundHalfAway(m.expenses_to_date / m.expenses * 10000) / 10000;
  }
  return m;
}

namespace {

MonthStats monthStatsWith(const PreparedLedger& ledger, const Date& from, const Date& to, const View& view,
                          const Date& today) {
  const RangeView r = buildRangeWith(ledger, from, to, view, today, false);
  return statsOf(r.days, r.opening, r.income, r.expenses, from, to, today,
                 [&] { return roundCents(balanceWith(ledger, today, view)); });
}

// Whether the grid's balances over the month round to the cents the month's
// own range view gives. They are the same sums from another start (the grid's
// opening and its days before the month against the month's opening), so they
// agree when both starts are exact sums of whole cents and no addition after
// them can stray a quarter of a cent: the error bound of quickBalance, over the
// grid's amounts and the largest figure it reaches.
bool gridStatsExact(const RangeView& r, const LedgerScratch& scratch) {
  if (!scratch.exactOpening || !scratch.wholeCents) return false;
  double largest = std::fabs(r.opening);
  for (std::size_t i = 0; i < r.days.size(); ++i) {
    const DayEntry& d = r.days[i];
    largest = std::max({largest, std::fabs(d.balance), std::fabs(d.computed_balance), scratch.income[i],
                        scratch.expenses[i]});
  }
  constexpr double kUnitRoundoff = 1.1102230246251565e-16;  // 2^-53
  const double additions = double(scratch.listed + 4 * r.days.size() + 4);
  return std::isfinite(largest) && additions * (largest + 1) * 100 * kUnitRoundoff < 0.25;
}

// The month's statistics as its own range view gives them, from the grid's
// range view just built, where the grid's sums could round otherwise (see
// gridStatsExact): the month's own opening and today's balance are the exact
// sums in cents of the grid's opening tally and the grid's occurrences before
// the month and up to today, which are what the month's own view and
// balanceWith take when every amount is whole cents; the month's days carry
// that opening on over the grid's day sums, which are the month's own (each
// day adds its occurrences in the same order whatever the range). False, with
// `out` untouched, where the month's own figures could come another way: an
// amount that is not whole cents, a tally that is not exact, or an anchor of
// the view after the grid's opening up to the last balance needed.
bool statsFromTallies(MonthStats& out, const RangeView& r, const PreparedLedger& ledger, const View& view,
                      std::int64_t firstDay, std::int64_t fromDay, std::int64_t toDay, const Date& from,
                      const Date& to, const Date& today, LedgerScratch& scratch) {
  if (!scratch.openingTallied || !scratch.wholeCents) return false;
  std::int64_t todayDay = 0;
  const bool todayInside = ledgerDayNumber(today, todayDay) && todayDay >= fromDay && todayDay <= toDay;
  // A today of the month's year and month that is no calendar date may lie
  // outside it and still ask for today's balance.
  if (!todayInside && today.year == from.year && today.month == from.month) return false;
  // The last day whose balance is summed: the month's opening, or today.
  const std::int64_t lastSummed = todayInside ? todayDay : fromDay - 1;
  for (const RunningTotalAdjustment& a : ledger.data->running_total_adjustments) {
    std::int64_t dn;
    if (a.account_id == view.id && ledgerDayNumber(a.date, dn) && dn >= firstDay && dn <= lastSummed) return false;
  }
  SumTally opening = scratch.openingTally;
  SumTally current = scratch.openingTally;
  opening.merge(scratch.listedBefore[0], 1);
  current.merge(scratch.listedBefore[1], 1);
  double running = 0, now = 0;
  if (!opening.exactSum(running) || (todayInside && !current.exactSum(now))) return false;

  const std::size_t a = static_cast<std::size_t>(fromDay - firstDay);
  const std::size_t n = static_cast<std::size_t>(toDay - fromDay + 1);
  const double openingCents = roundCents(running);
  std::vector<DayEntry>& days = scratch.statsDays;
  days.resize(n);
  double totalIncome = 0, totalExpenses = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DayEntry& grid = r.days[a + i];
    DayEntry& d = days[i];
    totalIncome += scratch.income[a + i];
    totalExpenses += scratch.expenses[a + i];
    d.date = grid.date;
    d.income = grid.income;
    d.expenses = grid.expenses;
    running += scratch.income[a + i] - scratch.expenses[a + i];
    if (const RunningTotalAdjustment* anchor = scratch.anchors[a + i]) running = anchor->amount;
    d.balance = roundCents(running);
  }
  out = statsOf(days, openingCents, roundCents(totalIncome), roundCents(totalExpenses), from, to, today,
                [&] { return roundCents(now); });
  return true;
}

// The grid and the statistics of its month from one range view: the month's
// days are a stretch of the grid's, and a day's balance is balanceAt of that
// day, so the opening is the start balance of the month's first day and the
// current balance today's end-of-day balance. Where the grid's sums could
// round otherwise than the month's own, the statistics come from the month's
// own range view: the header shows what monthStats gives.
// Fills `out`, whose rows and day records are reused.
void monthViewInto(MonthView& out, const PreparedLedger& ledger, std::int64_t year, std::int64_t month,
                   const View& view, const Date& today, const RangeExtras& extras, LedgerScratch& scratch) {
  const MonthGrid g = monthGrid(year, month);
  RangeView r;
  r.days = std::move(scratch.days);
  r.days.clear();
  for (std::vector<DayEntry>& row : out.rows) {
    for (DayEntry& d : row) r.days.push_back(std::move(d));
    row.clear();
  }
  // The month's opening and today's balance are tallied on the way, in case
  // the grid's own sums could round otherwise (see statsFromTallies).
  const Date from{year, month, 1};
  const Date to = lastOfMonth(from);
  std::int64_t firstDay, fromDay, toDay, todayDay = 0;
  const bool haveToday = ledgerDayNumber(today, todayDay);
  // A grid that begins before balances count without an anchor sums days the
  // month's opening and today's balance leave out.
  const bool inside = ledgerDayNumber(g.first, firstDay) && ledgerDayNumber(from, fromDay) &&
                      ledgerDayNumber(to, toDay) && kUnanchoredStart <= firstDay && firstDay <= fromDay &&
                      fromDay <= toDay;
  if (inside) {
    const bool todayInside = haveToday && todayDay >= fromDay && todayDay <= toDay;
    scratch.tallyBefore[0] = static_cast<std::size_t>(fromDay - firstDay);
    scratch.tallyBefore[1] = static_cast<std::size_t>((todayInside ? todayDay + 1 : fromDay) - firstDay);
  }
  buildRangeInto(r, ledger, g.first, addDays(g.first, 7 * g.rows - 1), view, today, true, extras, scratch);
  scratch.tallyBefore[0] = scratch.tallyBefore[1] = 0;
  const std::vector<double>& income = scratch.income;
  const std::vector<double>& expenses = scratch.expenses;
  if (!inside || static_cast<std::size_t>(toDay - firstDay) >= r.days.size() || income.size() != r.days.size()) {
    out.stats = monthStatsWith(ledger, from, to, view, today);
  } else if (!gridStatsExact(r, scratch)) {
    if (!statsFromTallies(out.stats, r, ledger, view, firstDay, fromDay, toDay, from, to, today, scratch)) {
      out.stats = monthStatsWith(ledger, from, to, view, today);
    }
  } else {
    const std::size_t a = static_cast<std::size_t>(fromDay - firstDay);
    const std::size_t n = static_cast<std::size_t>(toDay - fromDay + 1);
    // Summed in the order the month's own range view sums them.
    double totalIncome = 0, totalExpenses = 0;
    for (std::size_t i = a; i < a + n; ++i) {
      totalIncome += income[i];
      totalExpenses += expenses[i];
    }
    out.stats = statsOf(std::span<const DayEntry>(r.days).subspan(a, n), r.days[a].start_balance,
                        roundCents(totalIncome), roundCents(totalExpenses), from, to, today, [&] {
                          // has_current puts today inside the month
                          return haveToday ? r.days[static_cast<std::size_t>(todayDay - firstDay)].balance
                                           : roundCents(balanceWith(ledger, today, view));
                        });
  }
  out.rows.resize(static_cast<std::size_t>(g.rows));
  for (std::size_t i = 0; i < r.days.size(); ++i) {
    DayEntry& d = r.days[i];
    d.in_month = d.date.year == year && d.date.month == month;
    out.rows[i / 7].push_back(std::move(d));
  }
  r.days.clear();
  scratch.days = std::move(r.days);
}

// Display order (unset last), then name ignoring ASCII case.
std::vector<Account> sortedAccounts(const BudgetData& data) {
  std::vector<Account> accounts = data.accounts;
  std::stable_sort(accounts.begin(), accounts.end(), [](const Account& a, const Account& b) {
    const bool aUnset = a.display_order < 0, bUnset = b.display_order < 0;
    if (aUnset != bUnset) return bUnset;
    if (!aUnset && a.display_order != b.display_order) return a.display_order < b.display_order;
    return qm::base::compareAsciiNoCase(a.name, b.name) < 0;
  });
  return accounts;
}

std::vector<AccountBalance> accountBalancesWith(const PreparedLedger& ledger, const Date& date) {
  const BudgetData& data = *ledger.data;
  std::vector<Account> accounts = sortedAccounts(data);
  const Date monthEnd = lastOfMonth(date);
  std::vector<AccountBalance> out;
  out.reserve(accounts.size());
  for (Account& a : accounts) {
    AccountBalance b;
    const View view = resolveView(data, a.id);
    b.balance = roundCents(balanceWith(ledger, date, view));
    b.month_end_balance = roundCents(balanceWith(ledger, monthEnd, view));
    b.needs_opening_balance = std::none_of(data.running_total_adjustments.begin(), data.running_total_adjustments.end(),
                                           [&](const RunningTotalAdjustment& r) { return r.account_id == a.id; });
    b.is_default = a.id == data.user.default_account_id;
    b.account = std::move(a);
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

CategoryColors categoryColors(const BudgetData& data) {
  CategoryColors colors;
  for (const Category& c : data.categories) {
    colors[qm::base::toLowerAscii(c.name)] = c.color.empty() ? defaultCategoryColor(c.name, c.id) : c.color;
  }
  return colors;
}

std::string categoryColorFor(const CategoryColors& colors, std::string_view name) {
  const auto it = colors.find(qm::base::toLowerAscii(name));
  return it == colors.end() ? std::string() : it->second;
}

// Every member of a transaction is carried both ways.
static_assert(sizeof(Transaction) == 5 * sizeof(std::string) + 2 * sizeof(Date) + 4 * sizeof(std::int64_t));

ShownTransaction shownTransaction(const Transaction& t, std::string_view color) {
  ShownTransaction s;
  s.id = t.id;
  s.amount = t.amount;
  s.source = &t;
  s.color = color;
  return s;
}

Date ShownTransaction::startDate() const { return compact() ? unpackedDay(packed.start_day) : whole()->start_date; }

Date ShownTransaction::endDate() const { return compact() ? unpackedDay(packed_end_day) : whole()->end_date; }

Transaction fullTransaction(const ShownTransaction& s) {
  Transaction t;
  t.id = s.id;
  t.start_date = s.startDate();
  t.has_end_date = s.hasEndDate();
  t.end_date = s.endDate();
  t.amount = s.amount;
  t.description = s.description();
  t.category = s.category();
  t.account = s.account();
  t.transfer_to_account = s.transferToAccount();
  t.is_recurring = s.isRecurring();
  t.recurring_period = s.recurringPeriod();
  t.pay_on_business_day = s.payOnBusinessDay();
  t.pay_early = s.payEarly();
  t.icon_id = s.iconId();
  t.is_adjustment = s.isAdjustment();
  t.is_demo = s.isDemo();
  return t;
}

bool isTransfer(const ShownTransaction& t) { return !t.transferToAccount().empty(); }

KeptEntry keepEntry(const DayEntry& day, const LedgerEntry& entry) {
  KeptEntry kept;
  static_cast<LedgerEntry&>(kept) = entry;
  kept.owner = day.owner;
  return kept;
}

RangeView buildRange(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                     const Date& today) {
  return buildRangeWith(prepareLedger(data, false), from, to, resolveView(data, accountId), today, true);
}

DayEntry buildDay(const BudgetData& data, const Date& date, std::int64_t accountId, const Date& today) {
  RangeView r = buildRange(data, date, date, accountId, today);
  return r.days.empty() ? DayEntry{} : std::move(r.days.front());
}

std::vector<BalancePoint> balanceSeries(const BudgetData& data, const Date& from, const Date& to,
                                        std::int64_t accountId, const Date& today) {
  const RangeView r =
      buildRangeWith(prepareLedger(data, false), from, to, resolveView(data, accountId), today, false);
  std::vector<BalancePoint> points;
  points.reserve(r.days.size());
  for (const DayEntry& d : r.days) points.push_back(BalancePoint{d.date, d.balance});
  return points;
}

MonthStats monthStats(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                      const Date& today) {
  return monthStatsWith(prepareLedger(data, false), from, to, resolveView(data, accountId), today);
}

std::vector<AccountBalance> accountBalances(const BudgetData& data, const Date& date) {
  return accountBalancesWith(prepareLedger(data), date);
}

std::vector<Account> accountChoices(const BudgetData& data) { return sortedAccounts(data); }

MonthGrid monthGrid(std::int64_t year, std::int64_t month) {
  const Date first{year, month, 1};
  const std::int64_t offset = (weekday(first) + 1) % 7;
  MonthGrid g;
  g.first = subDays(first, offset);
  g.rows = offset + daysInMonth(year, month) < 36 ? 5 : 6;
  return g;
}

std::vector<std::vector<DayEntry>> monthGridDays(const BudgetData& data, std::int64_t year, std::int64_t month,
                                                 std::int64_t accountId, const Date& today) {
  const MonthGrid g = monthGrid(year, month);
  RangeView r = buildRange(data, g.first, addDays(g.first, 7 * g.rows - 1), accountId, today);
  std::vector<std::vector<DayEntry>> rows(static_cast<std::size_t>(g.rows));
  for (std::size_t i = 0; i < r.days.size(); ++i) {
    DayEntry& d = r.days[i];
    d.in_month = d.date.year == year && d.date.month == month;
    rows[i / 7].push_back(std::move(d));
  }
  return rows;
}

}  // namespace qm::budget

namespace qm::budget {

MonthView monthView(const BudgetData& data, std::int64_t year, std::int64_t month, std::int64_t accountId,
                    const Date& today) {
  MonthView out;
  // The working lists keep their storage per thread from one call to the
  // next: a month's listing is written into memory already sized and warm
  // instead of grown afresh. Each call sets every list it reads.
  thread_local LedgerScratch scratch;
  // So are the adjustments' grouping lists (prepared afresh from `data`).
  thread_local PreparedLedger ledger;
  prepareLedgerInto(ledger, data, false);
  monthViewInto(out, ledger, year, month, resolveView(data, accountId), today, {}, scratch);
  ledger.data = nullptr;
  return out;
}

}  // namespace qm::budget

namespace qm::budget {

namespace {

// Most texts are short: compared in place by two overlapping words (or byte
// by byte below a word) instead of a call each.
bool sameBytes(const char* p, const char* q, std::size_t n) {
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) {
    std::uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, p, 8);
    std::memcpy(&b0, q, 8);
    std::memcpy(&a1, p + n - 8, 8);
    std::memcpy(&b1, q + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

bool sameText(std::string_view kept, const std::string& now) {
  return kept.size() == now.size() && sameBytes(kept.data(), now.data(), now.size());
}

// Every member the same (see the size check on Transaction above), the amount
// bit for bit (a zero's sign shows in the figures); the cheap fields first:
// the numbers and flags on the records' own lines, then the texts' sizes, and
// only then the texts' bytes, which mostly lie on the heap (a cache miss each).
bool sameTransaction(const Transaction& a, const Transaction& b) {
  if (a.id != b.id || std::bit_cast<std::uint64_t>(a.amount) != std::bit_cast<std::uint64_t>(b.amount) ||
      a.icon_id != b.icon_id || !(a.start_date == b.start_date) ||
      !(a.end_date == b.end_date) || a.has_end_date != b.has_end_date || a.is_recurring != b.is_recurring ||
      a.pay_on_business_day != b.pay_on_business_day || a.pay_early != b.pay_early ||
      a.is_adjustment != b.is_adjustment || a.is_demo != b.is_demo) {
    return false;
  }
  return a.description.size() == b.description.size() && a.category.size() == b.category.size() &&
         a.account.size() == b.account.size() && a.transfer_to_account.size() == b.transfer_to_account.size() &&
         a.recurring_period.size() == b.recurring_period.size() &&
         sameBytes(a.description.data(), b.description.data(), a.description.size()) &&
         sameBytes(a.category.data(), b.category.data(), a.category.size()) &&
         sameBytes(a.account.data(), b.account.data(), a.account.size()) &&
         sameBytes(a.transfer_to_account.data(), b.transfer_to_account.data(), a.transfer_to_account.size()) &&
         sameBytes(a.recurring_period.data(), b.recurring_period.data(), a.recurring_period.size());
}

// Whether the record (made by RecordMaker) still holds the transaction as it
// stands: every member compared, as sameTransaction does.
bool sameAsRecord(const ShownTransaction& s, const Transaction& t) {
  if (!s.compact()) return sameTransaction(*s.whole(), t);
  if (s.id != t.id || std::bit_cast<std::uint64_t>(s.amount) != std::bit_cast<std::uint64_t>(t.amount) ||
      s.packed_icon != t.icon_id) {
    return false;
  }
  std::int32_t startDay, endDay;
  if (s.bits != compactBits(t) || !packedDay(t.start_date, startDay) || startDay != s.packed.start_day ||
      !packedDay(t.end_date, endDay) || endDay != s.packed_end_day) {
    return false;
  }
  const ShownTexts& texts = *s.texts();
  return sameText(texts.names[s.packed.category], t.category) && sameText(texts.names[s.packed.account], t.account) &&
         sameText(texts.names[s.packed.transfer], t.transfer_to_account) &&
         sameText(texts.names[s.packed.rule], t.recurring_period) &&
         sameText(texts.description(s.packed.description), t.description);
}

// The ids of the transactions whose adjustments, in list order, differ
// between the two lists: those of every adjustment outside the stretches
// both lists begin and end with. (A transaction whose adjustments all lie in
// those stretches has the same ones in the same order in both.)
void adjustedTransactions(const std::vector<TransactionAdjustment>& was,
                          const std::vector<TransactionAdjustment>& now, std::vector<std::int64_t>& ids) {
  std::size_t head = 0;
  const std::size_t shorter = std::min(was.size(), now.size());
  while (head < shorter && was[head] == now[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) ++tail;
  for (std::size_t i = head; i < was.size() - tail; ++i) ids.push_back(was[i].transaction_id);
  for (std::size_t i = head; i < now.size() - tail; ++i) ids.push_back(now[i].transaction_id);
}

// Copies every list of `from` but the transactions into `to`, whose storage
// is reused; with `adjusted`, it receives the ids of the transactions whose
// adjustments differ (see adjustedTransactions).
void copyLists(BudgetData& to, const BudgetData& from, std::vector<std::int64_t>* adjusted) {
  // Every member of a data set is copied here but the transactions.
  static_assert(sizeof(BudgetData) == 6 * sizeof(std::vector<Account>) + sizeof(User));
  to.accounts = from.accounts;
  to.categories = from.categories;
  to.icons = from.icons;
  if (adjusted != nullptr) adjustedTransactions(to.transaction_adjustments, from.transaction_adjustments, *adjusted);
  to.transaction_adjustments = from.transaction_adjustments;
  to.running_total_adjustments = from.running_total_adjustments;
  to.user = from.user;
}

// Where the records and the transactions differ when one list has more than
// the other (a transaction added or deleted): the stretches both begin and
// end with, the transactions between them replaced.
struct Splice {
  std::size_t head = 0, tail = 0;
};

Splice spliceOf(const std::vector<ShownTransaction>& was, const std::vector<Transaction>& now) {
  Splice sp;
  const std::size_t shorter = std::min(was.size(), now.size());
  while (sp.head < shorter && sameAsRecord(was[sp.head], now[sp.head])) ++sp.head;
  while (sp.tail < shorter - sp.head && sameAsRecord(was[was.size() - 1 - sp.tail], now[now.size() - 1 - sp.tail]))
    ++sp.tail;
  return sp;
}

// `list`'s elements of the old stretch [head, size - tail) replaced by
// `count` made by `make(k)`, k counting from head.
template <class T, class Make>
void spliceList(std::vector<T>& list, const Splice& sp, std::size_t count, Make make) {
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(sp.head);
  list.erase(first, list.end() - static_cast<std::ptrdiff_t>(sp.tail));
  qm::base::makeRoom(list, list.size() + count);
  std::vector<T> added;
  added.reserve(count);
  for (std::size_t k = 0; k < count; ++k) added.push_back(make(k));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(sp.head), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));
}

// Prepares the data set again when it, its change count or where its lists
// lie differs from what the cache last saw. What nobody else holds is
// refilled in place: the month views' days let go of the records first,
// since their entries point into them. A change mostly touches a transaction
// or two: records refilled in place over as many transactions keep the
// series and walks of those that stayed the same.
void refresh(LedgerCache& cache, const std::shared_ptr<const BudgetData>& data, std::int64_t changeCount) {
  static const BudgetData kNoData;
  const BudgetData& from = data ? *data : kNoData;
  const bool same = cache.copy && cache.copy->complete && !cache.source.expired() &&
                    !cache.source.owner_before(data) && !data.owner_before(cache.source) &&
                    cache.change_count == changeCount && cache.copy->seen_transactions == from.transactions.data() &&
                    cache.copy->shown.size() == from.transactions.size() &&
                    cache.copy->seen_adjustments == from.transaction_adjustments.data() &&
                    cache.copy->data.transaction_adjustments.size() == from.transaction_adjustments.size();
  if (same) return;
  cache.source = data;
  cache.change_count = changeCount;
  cache.balances.reset();
  for (KeptMonthView& kept : cache.views) {
    kept.current = false;
    if (kept.view.use_count() == 1) {
      for (std::vector<DayEntry>& row : kept.view->rows) {
        for (DayEntry& d : row) {
          d.entries.clear();
          d.owner.reset();
        }
      }
    } else {
      kept.view.reset();
    }
  }
  // The own fields of the last view hold the records too; nobody else holds
  // them once its days are emptied.
  if (cache.scratch && cache.scratch->fields.use_count() == 1) cache.scratch->fields->keep.reset();
  if (cache.copy.use_count() != 1) cache.copy = std::make_shared<LedgerCopy>();
  if (!cache.prepared) cache.prepared = std::make_shared<PreparedLedger>();
  if (!cache.scratch) cache.scratch = std::make_shared<LedgerScratch>();
  LedgerCopy& copy = *cache.copy;
  PreparedLedger& prepared = *cache.prepared;
  if (!copy.texts) copy.texts = std::make_shared<LedgerTexts>();
  LedgerTexts& texts = *copy.texts;
  const std::vector<Transaction>& transactions = from.transactions;
  // Kept only from a refresh of this very copy that ran to its end. A list
  // that grew or shrank (a transaction added or deleted) keeps what lies
  // before and after the change; everything that points into the list is
  // pointed again.
  const std::size_t had = copy.shown.size();
  const bool keep = copy.complete && prepared.series.size() == had;
  copy.complete = false;
  const bool spliced = keep && had != transactions.size();
  const bool sameCategories = keep && copy.data.categories == from.categories;
  // The walks kept from the last frames hold only once every transaction this
  // refresh touches is forgotten: each memo is set aside until then (one may
  // hold no walks yet).
  bool memoKept[2];
  for (int m = 0; m < 2; ++m) {
    memoKept[m] = keep && cache.scratch->memos[m].valid && cache.scratch->memos[m].walked.size() == had;
    cache.scratch->memos[m].valid = false;
  }
  std::vector<std::uint32_t>& changed = cache.scratch->changed;
  std::vector<std::int64_t>& adjusted = cache.scratch->adjusted;
  changed.clear();
  adjusted.clear();
  Splice sp;
  std::size_t added = 0;  // spliced in
  if (spliced) {
    sp = spliceOf(copy.shown, transactions);
    added = transactions.size() - sp.head - sp.tail;
    for (std::size_t k = 0; k < added; ++k) changed.push_back(static_cast<std::uint32_t>(sp.head + k));
  } else if (keep) {
    // Both lists are read in turn; the texts of a few transactions ahead are
    // fetched while one is compared.
    constexpr std::size_t kAhead = 4;
    const std::size_t n = transactions.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        const Transaction& x = transactions[i + kAhead];
        __builtin_prefetch(x.description.data());
        __builtin_prefetch(x.recurring_period.data());
        const ShownTransaction& y = copy.shown[i + kAhead];
        if (y.compact()) __builtin_prefetch(y.texts()->descriptions + y.packed.description);
      }
      if (!sameAsRecord(copy.shown[i], transactions[i])) changed.push_back(static_cast<std::uint32_t>(i));
    }
  }
  copyLists(copy.data, from, keep ? &adjusted : nullptr);
  // The places of the transactions whose adjustments changed join the changed
  // ones (a list kept only for this).
  std::vector<std::uint32_t> touched;
  if (!adjusted.empty() && (memoKept[0] || memoKept[1])) {
    std::sort(adjusted.begin(), adjusted.end());
    for (std::size_t i = 0; i < transactions.size(); ++i) {
      if (std::binary_search(adjusted.begin(), adjusted.end(), transactions[i].id)) {
        touched.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  for (int m = 0; m < 2; ++m) {
    SeriesMemo& memo = cache.scratch->memos[m];
    if (!memoKept[m]) {
      memo.clear();
      continue;
    }
    if (spliced) spliceList(memo.walked, sp, added, [](std::size_t) { return SeriesMemo::Walked{}; });
    for (const std::uint32_t i : changed) memo.forget(i);
    for (const std::uint32_t i : touched) memo.forget(i);
    memo.valid = true;
  }
  // The records: those of the transactions that changed made again (their
  // texts added to the copy's), or all of them afresh when the colours may
  // differ or nothing is kept.
  RecordMaker& maker = texts.maker;
  const auto made = [&](const Transaction& t) {
    ShownTransaction s;
    maker.make(t, s);
    return s;
  };
  if (keep && sameCategories) {
    if (spliced) {
      spliceList(copy.shown, sp, added, [&](std::size_t k) { return made(transactions[sp.head + k]); });
    } else {
      for (const std::uint32_t i : changed) copy.shown[i] = made(transactions[i]);
    }
  } else {
    texts.records.clear();
    maker = RecordMaker{};
    maker.start(texts.records, from, texts.slots, texts.records.names.capacity());
    maker.expectDescriptions(transactions.size());
    qm::base::makeRoomAfresh(copy.shown, transactions.size());
    copy.shown.resize(transactions.size());
    for (std::size_t i = 0; i < transactions.size(); ++i) maker.make(transactions[i], copy.shown[i] = {});
  }
  maker.finish();
  prepared.data = &from;
  if (spliced) {
    spliceList(prepared.series, sp, added, [&](std::size_t k) { return prepareSeries(transactions[sp.head + k]); });
    changed.clear();
  }
  // Each series points at its transaction, which may have moved.
  if (keep && (spliced || copy.seen_transactions != transactions.data())) {
    for (std::size_t i = 0; i < transactions.size(); ++i) prepared.series[i].transaction = &transactions[i];
  }
  if (keep) {
    reprepareLedgerInto(prepared, from, changed);
  } else {
    qm::base::makeRoomAfresh(prepared.series, transactions.size());
    prepareLedgerInto(prepared, from);
  }
  copy.seen_transactions = transactions.data();
  copy.seen_adjustments = from.transaction_adjustments.data();
  copy.complete = true;
}

}  // namespace

std::shared_ptr<const MonthView> monthView(LedgerCache& cache, const std::shared_ptr<const BudgetData>& data,
                                           std::int64_t changeCount, std::int64_t year, std::int64_t month,
                                           std::int64_t accountId, const Date& today) {
  refresh(cache, data, changeCount);
  for (KeptMonthView& k : cache.views) {
    if (k.view && k.current && k.year == year && k.month == month && k.account == accountId &&
        sameDate(k.today, today)) {
      k.used = ++cache.view_clock;
      return k.view;
    }
  }
  KeptMonthView& k = cache.views[0].used <= cache.views[1].used ? cache.views[0] : cache.views[1];
  // A view still held elsewhere stays as it is; a new one is made.
  if (k.view.use_count() != 1) k.view = std::make_shared<MonthView>();
  RangeExtras extras;
  extras.owner = cache.copy;
  extras.shown = &cache.copy->shown;
  extras.memos = cache.scratch->memos;
  monthViewInto(*k.view, *cache.prepared, year, month, resolveView(cache.copy->data, accountId), today, extras,
                *cache.scratch);
  k.current = true;
  k.year = year;
  k.month = month;
  k.account = accountId;
  k.today = today;
  k.used = ++cache.view_clock;
  return k.view;
}

std::shared_ptr<const std::vector<AccountBalance>> accountBalances(LedgerCache& cache,
                                                                   const std::shared_ptr<const BudgetData>& data,
                                                                   std::int64_t changeCount, const Date& date) {
  refresh(cache, data, changeCount);
  if (cache.balances && sameDate(cache.balances_date, date)) return cache.balances;
  cache.balances = std::make_shared<const std::vector<AccountBalance>>(accountBalancesWith(*cache.prepared, date));
  cache.balances_date = date;
  return cache.balances;
}

NowAndMonthEnd balanceNowAndMonthEnd(LedgerCache& cache, const std::shared_ptr<const BudgetData>& data,
                                     std::int64_t changeCount, std::int64_t accountId, const Date& date) {
  refresh(cache, data, changeCount);
  const View view = resolveView(cache.copy->data, accountId);
  return {roundCents(balanceWith(*cache.prepared, date, view)),
          roundCents(balanceWith(*cache.prepared, lastOfMonth(date), view))};
}

}  // namespace qm::budget
