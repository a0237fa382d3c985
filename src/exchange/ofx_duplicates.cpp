// Duplicate scoring: every statement row against every transaction of the
// budget, by description similarity (Ratcliff-Obershelp over bytes, as
// difflib's SequenceMatcher), amount and the distance to the transaction's
// dates.
//
// The score of a pair needs all three tests to pass; each is pure, so they run
// cheapest first: the amount, a one-off transaction's single date, the bound
// 2 min(la, lb) / (la + lb) on the similarity, the similarity itself, and only
// then the expansion of a recurring transaction's occurrences. The order
// changes no result. An adjusted occurrence is scored with its own amount, as
// the calendar shows it: a transaction with adjustments is tested on the
// amount per occurrence.
#include <algorithm>
#include <cmath>

#include "budget/ledger_prepared.h"
#include "exchange/ofx.h"

namespace qm::exchange {

namespace {

// Matching characters, over the grid of byte pairs (i in a, j in b).
//
// The recursion's longest block of a rectangle [a0, a1) x [b0, b1) is the best
// entry of a table anchored at one of its corners:
//   top-left     run(i, j): the common run ending at (i, j), cut at a0 and b0;
//                best(i, j): the best run ending in [a0, i] x [b0, j];
//   bottom-right run(i, j): the common run starting at (i, j), cut at a1 and b1;
//                best(i, j): the best run starting in [i, a1) x [j, b1).
// Best is the longest, then the one starting (so ending) first in a, then in
// b: the block the plain scan of the suffix table keeps. The part before a
// block keeps its rectangle's top-left corner and the part after it the
// bottom-right one, so a part looks its block up in its parent's table when
// that table is anchored at the corner they share. A table is built only where
// the splits change side: a chain of splits on one side (repetitive texts,
// where the plain recursion rescans nearly the whole grid once per matched
// byte) costs one table, and each rectangle's block is then found in O(1).
//
// A block is kept as one 64-bit key that orders the blocks as "best" does:
// length above the complements of its start in a and in b (21 bits each).
struct Matcher {
  struct Ranges {
    std::size_t aBegin, aEnd, bBegin, bEnd;
  };
  static constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << 21) - 1;
  // Tables of more cells than this (8 bytes each) are not built: such a
  // rectangle is scanned as the plain recursion does. Nor are tables of fewer
  // than kScannedCells: scanning such a rectangle again at each of its (few)
  // splits costs less than building one.
  static constexpr std::size_t kTableCells = std::size_t{1} << 22;
  static constexpr std::size_t kScannedCells = 1024;

  struct Table {
    bool topLeft = true;
    Ranges area{};
    std::vector<std::uint64_t> best;
    std::size_t users = 0;  // pending rectangles that look up in it
  };
  struct Pending {
    Ranges r;
    std::int32_t table;  // -1: none anchored at a corner of r
    bool before;         // the part before its parent's block (shares its top-left)
  };
  std::vector<Table> tables;
  std::vector<std::int32_t> freeTables;
  std::vector<Pending> pending;
  std::vector<std::uint32_t> prev, cur;
  std::int64_t cells = 0;  // grid cells the last count read

  static std::uint64_t key(std::uint64_t length, std::size_t startA, std::size_t startB) {
    return length == 0 ? 0
                       : length << 42 | (kPositionMask - startA) << 21 | (kPositionMask - startB);
  }

  std::int32_t newTable() {
    if (!freeTables.empty()) {
      const std::int32_t t = freeTables.back();
      freeTables.pop_back();
      return t;
    }
    tables.emplace_back();
    return static_cast<std::int32_t>(tables.size() - 1);
  }
  void release(std::int32_t t) {
    if (t >= 0 && --tables[std::size_t(t)].users == 0) freeTables.push_back(t);
  }

  void buildTopLeft(std::string_view a, std::string_view b, Table& t) {
    const Ranges r = t.area;
    const std::size_t w = r.bEnd - r.bBegin;
    t.best.resize((r.aEnd - r.aBegin) * w);
    cells += static_cast<std::int64_t>(t.best.size());
    prev.assign(w + 1, 0);
    cur.assign(w + 1, 0);
    std::uint64_t* row = t.best.data();
    const std::uint64_t* up = nullptr;
    for (std::size_t i = r.aBegin; i < r.aEnd; ++i) {
      const char c = a[i];
      const char* bp = b.data() + r.bBegin;
      std::uint64_t left = 0;
      for (std::size_t j = 0; j < w; ++j) {
        const std::uint32_t run = bp[j] == c ? prev[j] + 1 : 0;
        cur[j + 1] = run;
        std::uint64_t k = key(run, i + 1 - run, r.bBegin + j + 1 - run);
        if (up && up[j] > k) k = up[j];
        if (left > k) k = left;
        row[j] = left = k;
      }
      std::swap(prev, cur);
      up = row;
      row += w;
    }
  }

  void buildBottomRight(std::string_view a, std::string_view b, Table& t) {
    const Ranges r = t.area;
    const std::size_t w = r.bEnd - r.bBegin, h = r.aEnd - r.aBegin;
    t.best.resize(h * w);
    cells += static_cast<std::int64_t>(t.best.size());
    prev.assign(w + 1, 0);
    cur.assign(w + 1, 0);
    for (std::size_t y = h; y-- > 0;) {
      const std::size_t i = r.aBegin + y;
      const char c = a[i];
      const char* bp = b.data() + r.bBegin;
      std::uint64_t* row = t.best.data() + y * w;
      const std::uint64_t* down = y + 1 < h ? row + w : nullptr;
      std::uint64_t right = 0;
      for (std::size_t j = w; j-- > 0;) {
        const std::uint32_t run = bp[j] == c ? prev[j + 1] + 1 : 0;
        cur[j] = run;
        std::uint64_t k = key(run, i, r.bBegin + j);
        if (down && down[j] > k) k = down[j];
        if (right > k) k = right;
        row[j] = right = k;
      }
      std::swap(prev, cur);
    }
  }

  // The best block of r from a table anchored at one of its corners.
  static std::uint64_t lookUp(const Table& t, const Ranges& r) {
    const std::size_t w = t.area.bEnd - t.area.bBegin;
    if (t.topLeft) return t.best[(r.aEnd - 1 - t.area.aBegin) * w + (r.bEnd - 1 - t.area.bBegin)];
    return t.best[(r.aBegin - t.area.aBegin) * w + (r.bBegin - t.area.bBegin)];
  }

  struct Block {
    std::size_t length = 0, a = 0, b = 0;
  };
  static Block blockOf(std::uint64_t k) {
    return {static_cast<std::size_t>(k >> 42), kPositionMask - (k >> 21 & kPositionMask), kPositionMask - (k & kPositionMask)};
  }

  // The best block of r by the plain scan, for rectangles too large to table.
  Block scan(std::string_view a, std::string_view b, const Ranges& r) {
    const std::size_t lb = r.bEnd - r.bBegin;
    cells += static_cast<std::int64_t>((r.aEnd - r.aBegin) * lb);
    prev.assign(lb + 1, 0);
    cur.assign(lb + 1, 0);
    std::uint32_t best = 0;
    std::size_t bestA = 0, bestB = 0;
    for (std::size_t i = r.aBegin; i < r.aEnd; ++i) {
      const char c = a[i];
      for (std::size_t j = 1; j <= lb; ++j) {
        const std::uint32_t k = b[r.bBegin + j - 1] == c ? prev[j - 1] + 1 : 0;
        cur[j] = k;
        if (k > best) {
          best = k;
          bestA = i + 1 - k;
          bestB = r.bBegin + j - k;
        }
      }
      std::swap(prev, cur);
    }
    return {best, bestA, bestB};
  }

  std::int64_t count(std::string_view a, std::string_view b, Ranges whole) {
    cells = 0;
    whole.aEnd = std::min(whole.aEnd, a.size());
    whole.bEnd = std::min(whole.bEnd, b.size());
    if (whole.aBegin >= whole.aEnd || whole.bBegin >= whole.bEnd) return 0;
    // Positions must fit the key.
    const bool tabled = whole.aEnd <= kPositionMask && whole.bEnd <= kPositionMask;
    std::int64_t total = 0;
    pending.clear();
    pending.push_back(Pending{whole, -1, true});
    while (!pending.empty()) {
      const Pending p = pending.back();
      pending.pop_back();
      const Ranges& r = p.r;
      std::int32_t table = p.table;
      const std::size_t cells = (r.aEnd - r.aBegin) * (r.bEnd - r.bBegin);
      if (table < 0 && tabled && cells > kScannedCells && cells <= kTableCells) {
        // Anchored at the corner this part shares with its parent, so the
        // rest of its chain of splits on that side finds its blocks here.
        table = newTable();
        Table& t = tables[std::size_t(table)];
        t.topLeft = p.before;
        t.area = r;
        t.users = 1;
        if (t.topLeft) buildTopLeft(a, b, t);
        else buildBottomRight(a, b, t);
      }
      const Block block = table >= 0 ? blockOf(lookUp(tables[std::size_t(table)], r)) : scan(a, b, r);
      const std::size_t length = block.length, i = block.a, j = block.b;
      if (length > 0) {
        total += static_cast<std::int64_t>(length);
        const Ranges before{r.aBegin, i, r.bBegin, j}, after{i + length, r.aEnd, j + length, r.bEnd};
        const bool topLeft = table >= 0 && tables[std::size_t(table)].topLeft;
        for (const auto& [part, isBefore] : {std::pair{before, true}, std::pair{after, false}}) {
          if (part.aBegin >= part.aEnd || part.bBegin >= part.bEnd) continue;
          const bool shares = table >= 0 && topLeft == isBefore;
          if (shares) ++tables[std::size_t(table)].users;
          pending.push_back(Pending{part, shares ? table : -1, isBefore});
        }
      }
      release(table);
    }
    return total;
  }

  double ratio(std::string_view a, std::string_view b) {
    const std::size_t length = a.size() + b.size();
    if (length == 0) return 1.0;
    return 2.0 * static_cast<double>(count(a, b, Ranges{0, a.size(), 0, b.size()})) / static_cast<double>(length);
  }
};

std::string comparedText(std::string_view description) {
  std::string s(description.substr(0, kComparedDescriptionBytes));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A transaction as the scoring reads it, prepared once per statement.
struct Candidate {
  std::size_t index = 0;  // in the data set and the prepared ledger
  std::string text;       // upper-cased description, cut
  // Recurring with a rule, or with adjustments: its occurrences, as the
  // calendar shows them, give the dates and the amounts.
  bool expands = false;
  bool recurring = false;  // recurring with a rule
  bool adjusted = false;   // some occurrence may have another amount or day
  bool startKnown = false;
  std::int64_t startDay = 0;
};

std::vector<Candidate> candidatesOf(const budget::BudgetData& data, const budget::PreparedLedger& ledger) {
  std::vector<Candidate> out(data.transactions.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const budget::Transaction& t = data.transactions[i];
    Candidate& c = out[i];
    c.index = i;
    c.text = comparedText(t.description);
    c.recurring = t.is_recurring && !t.recurring_period.empty();
    c.adjusted = !ledger.adjustmentsOf(i).empty();
    c.expands = c.recurring || c.adjusted;
    c.startKnown = budget::ledgerDayNumber(t.start_date, c.startDay);
  }
  return out;
}

// Whether the amounts are close enough to count, and whether they are exact.
bool amountsMatch(double rowAmount, double amount, bool& exact) {
  const double difference = std::fabs(rowAmount - amount);
  exact = difference <= 0.01;
  return difference <= 0.2 * std::fabs(amount) + 0.01;
}

}  // namespace

namespace {
thread_local std::int64_t lastCells = 0;
}

std::int64_t matchingChars(std::string_view a, std::string_view b, std::size_t aBegin, std::size_t aEnd,
                           std::size_t bBegin, std::size_t bEnd) {
  Matcher m;
  const std::int64_t n = m.count(a, b, Matcher::Ranges{aBegin, aEnd, bBegin, bEnd});
  lastCells = m.cells;
  return n;
}

double similarityRatio(std::string_view a, std::string_view b) {
  Matcher m;
  const double r = m.ratio(a, b);
  lastCells = m.cells;
  return r;
}

std::int64_t matchingCellsForTesting() { return lastCells; }

void markDuplicates(std::vector<ImportRow>& rows, const budget::BudgetData& data) {
  const budget::PreparedLedger ledger = budget::prepareLedger(data);
  const std::vector<Candidate> candidates = candidatesOf(data, ledger);
  Matcher matcher;
  std::vector<budget::Occurrence> occurrences;
  for (ImportRow& row : rows) {
    // Its 0 is no amount to compare.
    if (!row.import_error.empty()) continue;
    const std::string text = comparedText(row.description);
    std::int64_t rowDay = 0;
    if (!budget::ledgerDayNumber(row.date, rowDay)) continue;
    double best = 0;
    std::int64_t bestId = 0;
    const std::string* bestDescription = nullptr;
    auto consider = [&](const Candidate& c, std::int64_t day, double similarity, double amount) {
      const std::int64_t d = day > rowDay ? day - rowDay : rowDay - day;
      bool exact = false;
      if (d > 7 || !amountsMatch(row.amount, amount, exact)) return;
      double score = (1.0 - 0.03 * static_cast<double>(d)) * similarity;
      if (!exact) score *= 0.7;
      if (score > best) {
        best = score;
        bestId = data.transactions[c.index].id;
        bestDescription = &data.transactions[c.index].description;
      }
    };
    for (const Candidate& c : candidates) {
      const budget::Transaction& t = data.transactions[c.index];
      // Without adjustments every occurrence has the transaction's amount.
      bool exact = false;
      if (!c.adjusted && !amountsMatch(row.amount, t.amount, exact)) continue;
      if (!c.expands && (!c.startKnown || std::max(c.startDay, rowDay) - std::min(c.startDay, rowDay) > 7)) continue;
      const std::size_t la = text.size(), lb = c.text.size();
      if (la + lb > 0 && 2.0 * static_cast<double>(std::min(la, lb)) / static_cast<double>(la + lb) < 0.4) continue;
      const double similarity = matcher.ratio(text, c.text);
      if (similarity < 0.4) continue;
      if (!c.expands) {
        consider(c, c.startDay, similarity, t.amount);
        continue;
      }
      occurrences.clear();
      budget::appendOccurrences(ledger.series[c.index], ledger.adjustmentsOf(c.index), budget::addDays(row.date, -45),
                                budget::addDays(row.date, 45), occurrences);
      if (occurrences.empty()) {
        if (c.recurring && c.startKnown) consider(c, c.startDay, similarity, t.amount);
        continue;
      }
      for (const budget::Occurrence& o : occurrences) {
        std::int64_t day = 0;
        if (budget::ledgerDayNumber(o.date, day)) consider(c, day, similarity, o.amount);
      }
    }
    if (bestId != 0 && best >= 0.45) {
      row.match_id = bestId;
      row.match_description = *bestDescription;
      if (best >= 0.75) {
        row.status = "duplicate";
        row.selected = false;
      } else {
        row.status = "possible_duplicate";
      }
    }
  }
}

ImportCounts importCounts(const std::vector<ImportRow>& rows) {
  ImportCounts counts;
  std::vector<std::int64_t> groups;
  for (const ImportRow& r : rows) {
    ++counts.total;
    // A row that cannot be imported has no status to count.
    if (!r.import_error.empty()) continue;
    if (r.status == "new") ++counts.new_count;
    else if (r.status == "possible_duplicate") ++counts.possible_count;
    else if (r.status == "duplicate") ++counts.duplicate_count;
    if (r.group_id >= 0 && std::find(groups.begin(), groups.end(), r.group_id) == groups.end())
      groups.push_back(r.group_id);
  }
  counts.group_count = static_cast<std::int64_t>(groups.size());
  return counts;
}

}  // namespace qm::exchange
