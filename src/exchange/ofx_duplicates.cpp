// Duplicate scoring: every statement row against every transaction of the
// budget, by description similarity (Ratcliff-Obershelp over bytes, as
// difflib's SequenceMatcher), amount and the distance to the transaction's
// dates.
//
// The score of a pair needs all three tests to pass; each is pure, so they run
// cheapest first: the amount, a one-off transaction's single date, the bound
// 2 min(la, lb) / (la + lb) on the similarity, the similarity itself, and only
// then the expansion of a recurring transaction's occurrences. The order
// changes no result.
#include <algorithm>
#include <cmath>

#include "budget/ledger_prepared.h"
#include "exchange/ofx.h"

namespace qm::exchange {

namespace {

// Finds the longest common block of each pending pair of ranges with the
// table of common-suffix lengths (two rows of counters), then queues the
// parts before and after it. The rows are kept between calls.
struct Matcher {
  struct Ranges {
    std::size_t aBegin, aEnd, bBegin, bEnd;
  };
  std::vector<std::uint32_t> prev, cur;
  std::vector<Ranges> pending;

  std::int64_t count(std::string_view a, std::string_view b, Ranges whole) {
    whole.aEnd = std::min(whole.aEnd, a.size());
    whole.bEnd = std::min(whole.bEnd, b.size());
    if (whole.aBegin >= whole.aEnd || whole.bBegin >= whole.bEnd) return 0;
    const std::size_t width = whole.bEnd - whole.bBegin + 1;
    if (prev.size() < width) {
      prev.resize(width);
      cur.resize(width);
    }
    std::int64_t total = 0;
    pending.clear();
    pending.push_back(whole);
    while (!pending.empty()) {
      const Ranges r = pending.back();
      pending.pop_back();
      if (r.aBegin >= r.aEnd || r.bBegin >= r.bEnd) continue;
      const std::size_t lb = r.bEnd - r.bBegin;
      const char* bp = b.data() + r.bBegin;
      std::fill(prev.begin(), prev.begin() + static_cast<std::ptrdiff_t>(lb + 1), 0u);
      cur[0] = 0;
      std::uint32_t best = 0;
      std::size_t bestA = 0, bestB = 0;
      for (std::size_t i = r.aBegin; i < r.aEnd; ++i) {
        const char c = a[i];
        for (std::size_t j = 1; j <= lb; ++j) {
          const std::uint32_t k = bp[j - 1] == c ? prev[j - 1] + 1 : 0;
          cur[j] = k;
          // Strictly greater: the block that ends first in a wins, then in b.
          if (k > best) {
            best = k;
            bestA = i + 1 - k;
            bestB = r.bBegin + j - k;
          }
        }
        std::swap(prev, cur);
      }
      if (best == 0) continue;
      total += best;
      pending.push_back(Ranges{r.aBegin, bestA, r.bBegin, bestB});
      pending.push_back(Ranges{bestA + best, r.aEnd, bestB + best, r.bEnd});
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
  bool expands = false;   // recurring with a rule: its occurrences are the dates
  bool startKnown = false;
  std::int64_t startDay = 0;
};

std::vector<Candidate> candidatesOf(const budget::BudgetData& data) {
  std::vector<Candidate> out(data.transactions.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const budget::Transaction& t = data.transactions[i];
    Candidate& c = out[i];
    c.index = i;
    c.text = comparedText(t.description);
    c.expands = t.is_recurring && !t.recurring_period.empty();
    c.startKnown = budget::ledgerDayNumber(t.start_date, c.startDay);
  }
  return out;
}

}  // namespace

std::int64_t matchingChars(std::string_view a, std::string_view b, std::size_t aBegin, std::size_t aEnd,
                           std::size_t bBegin, std::size_t bEnd) {
  Matcher m;
  return m.count(a, b, Matcher::Ranges{aBegin, aEnd, bBegin, bEnd});
}

double similarityRatio(std::string_view a, std::string_view b) {
  Matcher m;
  return m.ratio(a, b);
}

void markDuplicates(std::vector<ImportRow>& rows, const budget::BudgetData& data) {
  const budget::PreparedLedger ledger = budget::prepareLedger(data);
  const std::vector<Candidate> candidates = candidatesOf(data);
  Matcher matcher;
  std::vector<budget::Occurrence> occurrences;
  for (ImportRow& row : rows) {
    const std::string text = comparedText(row.description);
    std::int64_t rowDay = 0;
    if (!budget::ledgerDayNumber(row.date, rowDay)) continue;
    double best = 0;
    std::int64_t bestId = 0;
    const std::string* bestDescription = nullptr;
    auto consider = [&](const Candidate& c, std::int64_t day, double similarity, bool exact) {
      const std::int64_t d = day > rowDay ? day - rowDay : rowDay - day;
      if (d > 7) return;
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
      const double difference = std::fabs(row.amount - t.amount);
      if (!(difference <= 0.2 * std::fabs(t.amount) + 0.01)) continue;
      const bool exact = difference <= 0.01;
      if (!c.expands && (!c.startKnown || std::max(c.startDay, rowDay) - std::min(c.startDay, rowDay) > 7)) continue;
      const std::size_t la = text.size(), lb = c.text.size();
      if (la + lb > 0 && 2.0 * static_cast<double>(std::min(la, lb)) / static_cast<double>(la + lb) < 0.4) continue;
      const double similarity = matcher.ratio(text, c.text);
      if (similarity < 0.4) continue;
      if (!c.expands) {
        consider(c, c.startDay, similarity, exact);
        continue;
      }
      occurrences.clear();
      budget::appendOccurrences(ledger.series[c.index], ledger.adjustmentsOf(c.index), budget::addDays(row.date, -45),
                                budget::addDays(row.date, 45), occurrences);
      if (occurrences.empty()) {
        if (c.startKnown) consider(c, c.startDay, similarity, exact);
        continue;
      }
      for (const budget::Occurrence& o : occurrences) {
        std::int64_t day = 0;
        if (budget::ledgerDayNumber(o.date, day)) consider(c, day, similarity, exact);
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
