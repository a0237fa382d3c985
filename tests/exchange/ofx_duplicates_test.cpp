// Duplicate scoring: the similarity beside Python's difflib, and the scores of
// statement rows against the budget's transactions.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "budget/model.h"
#include "exchange/ofx.h"
#include "exchange/support/outside_tools.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

using namespace testing;

// ---------------------------------------------------------------------------
// Similarity
// ---------------------------------------------------------------------------

TEST(MatchingChars, Cases) {
  const struct {
    const char *a, *b;
    std::size_t aBegin, aEnd, bBegin, bEnd;
    std::int64_t want;
  } cases[] = {
      {"ABCD", "BCDA", 0, 4, 0, 4, 3},       // the block BCD, nothing on either side
      {"ABCD", "BCDA", 0, 1, 0, 4, 1},       // A alone
      {"ABCD", "BCDA", 1, 3, 0, 2, 2},       // BC
      {"ABCD", "BCDA", 2, 2, 0, 4, 0},       // an empty range
      {"ABCD", "BCDA", 0, 99, 0, 99, 3},     // ends clamped to the texts
      {"ABCD", "BCDA", 5, 9, 0, 4, 0},
      {"", "", 0, 0, 0, 0, 0},
      {"abxcd", "abycd", 0, 5, 0, 5, 4},     // ab, then cd after it
      {"qabxcd", "abycdf", 0, 6, 0, 6, 4},
      {"aaaa", "abababab", 0, 4, 0, 8, 4},   // one a per block, left to right
      {"private Thread currentThread;", "private volatile Thread currentThread;", 0, 29, 0, 38, 29},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchingChars(c.a, c.b, c.aBegin, c.aEnd, c.bBegin, c.bEnd), c.want) << c.a << " | " << c.b;
}

TEST(SimilarityRatio, Cases) {
  EXPECT_EQ(similarityRatio("ABCD", "BCDA"), 0.75);
  EXPECT_EQ(similarityRatio("", ""), 1.0);
  EXPECT_EQ(similarityRatio("", "A"), 0.0);
  EXPECT_EQ(similarityRatio("A", ""), 0.0);
  EXPECT_EQ(similarityRatio("ABCDE", "ABCXY"), 0.6);
  EXPECT_EQ(similarityRatio("same", "same"), 1.0);
  EXPECT_EQ(similarityRatio("abc", "ABC"), 0.0);  // bytes as they are
}

// Pairs that exercise the block search: small alphabets (many equal blocks of
// one length, so the tie rules decide), mutations of one text, bytes beyond
// ASCII, empty texts and a few long ones.
std::vector<std::pair<std::string, std::string>> randomPairs(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto text = [&](int length, int alphabet) {
    std::string s;
    for (int i = 0; i < length; ++i) {
      const int k = pick(alphabet);
      s += alphabet > 40 ? static_cast<char>(pick(256)) : static_cast<char>('A' + k);
    }
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < count; ++i) {
    const int alphabet = (const int[]){2, 3, 4, 8, 26, 256}[pick(6)];
    const int la = pick(10) == 0 ? pick(400) : pick(40), lb = pick(10) == 0 ? pick(400) : pick(40);
    std::string a = text(la, alphabet), b;
    if (pick(2) == 0) {
      b = a;
      for (int m = pick(6); m > 0; --m) {
        const std::size_t at = b.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(b.size()) + 1));
        switch (pick(3)) {
          case 0: b.insert(at, text(1 + pick(4), alphabet)); break;
          case 1:
            if (at < b.size()) b.erase(at, 1 + static_cast<std::size_t>(pick(3)));
            break;
          default:
            if (at < b.size()) b[at] = text(1, alphabet)[0];
        }
      }
    } else {
      b = text(lb, alphabet);
    }
    pairs.emplace_back(std::move(a), std::move(b));
  }
  return pairs;
}

TEST(SimilarityRatio, EqualsDifflibBitForBit) {
  if (!haveTool(kPython)) GTEST_SKIP() << "no python3";
  const auto pairs = randomPairs(7, 4000);
  TempDir dir;
  const std::string in = dir / "pairs.txt";
  std::string lines;
  for (const auto& [a, b] : pairs) lines += difflibHex(a) + " " + difflibHex(b) + "\n";
  writeBytes(in, lines);
  const CommandResult r =
      runCommand(std::string(kPython) + " " + shellQuoted(toolScript("difflib_ratio.py")) + " < " + shellQuoted(in));
  ASSERT_EQ(r.status, 0);
  std::istringstream out(r.out);
  std::size_t i = 0, partial = 0;
  for (std::string line; std::getline(out, line); ++i) {
    ASSERT_LT(i, pairs.size());
    const double want = std::strtod(line.c_str(), nullptr);
    const double got = similarityRatio(pairs[i].first, pairs[i].second);
    EXPECT_EQ(got, want) << difflibHex(pairs[i].first) << " " << difflibHex(pairs[i].second);
    partial += got > 0 && got < 1;
  }
  EXPECT_EQ(i, pairs.size());
  EXPECT_GT(partial, pairs.size() / 2);
}

// ---------------------------------------------------------------------------
// Scoring rows against the budget
// ---------------------------------------------------------------------------

struct Outcome {
  std::string status;
  std::int64_t match = 0;
};

Outcome scoreOne(const budget::BudgetData& data, const ImportRow& row) {
  std::vector<ImportRow> rows{row};
  markDuplicates(rows, data);
  const ImportRow& r = rows[0];
  // A duplicate is deselected; every other row keeps its selection.
  EXPECT_EQ(r.selected, r.status != "duplicate");
  if (r.status == "new") {
    EXPECT_EQ(r.match_id, 0);
    EXPECT_TRUE(r.match_description.empty());
  }
  return {r.status, r.match_id};
}

TEST(MarkDuplicates, OneOffCases) {
  const Date day{2024, 3, 15};
  budget::BudgetData data;
  data.transactions.push_back(transaction(41, "Grocery Store", -42.10, day));
  const struct {
    const char* name;
    ImportRow row;
    const char* status;
  } cases[] = {
      {"equal apart from case: score 1", importRow("GROCERY store", -42.10, day), "duplicate"},
      {"3 days away: 0.91", importRow("Grocery Store", -42.10, budget::addDays(day, 3)), "duplicate"},
      {"7 days before: 0.79", importRow("Grocery Store", -42.10, budget::addDays(day, -7)), "duplicate"},
      {"8 days away", importRow("Grocery Store", -42.10, budget::addDays(day, 8)), "new"},
      {"amount within a cent is exact", importRow("Grocery Store", -42.11, day), "duplicate"},
      {"amount 10 % off: 0.7", importRow("Grocery Store", -46.31, day), "possible_duplicate"},
      {"amount 10 % off, 2 days: 0.658", importRow("Grocery Store", -46.31, budget::addDays(day, 2)),
       "possible_duplicate"},
      {"amount 25 % off", importRow("Grocery Store", -52.63, day), "new"},
      {"the other sign", importRow("Grocery Store", 42.10, day), "new"},
      {"similarity below 0.4", importRow("Grocery Store xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", -42.10, day),
       "new"},
  };
  for (const auto& c : cases) {
    const Outcome o = scoreOne(data, c.row);
    EXPECT_EQ(o.status, c.status) << c.name;
    if (o.status != "new") {
      EXPECT_EQ(o.match, 41) << c.name;
    }
  }
}

TEST(MarkDuplicates, SetsMatchAndScoresFromSimilarity) {
  const Date day{2024, 3, 15};
  budget::BudgetData data;
  data.transactions.push_back(transaction(5, "ABCXY", 10, day));
  std::vector<ImportRow> rows{importRow("abcde", 10, day), importRow("ABCXY", 10, day)};
  markDuplicates(rows, data);
  // Similarity 0.6, exact amount, same day: 0.6.
  EXPECT_EQ(rows[0].status, "possible_duplicate");
  EXPECT_TRUE(rows[0].selected);
  EXPECT_EQ(rows[0].match_id, 5);
  EXPECT_EQ(rows[0].match_description, "ABCXY");
  EXPECT_EQ(rows[1].status, "duplicate");
  EXPECT_FALSE(rows[1].selected);
}

TEST(MarkDuplicates, ZeroAmountsEmptyBudgetTiesAndIds) {
  const Date day{2024, 3, 15};
  budget::BudgetData zero;
  zero.transactions.push_back(transaction(1, "Fee", 0, day));
  EXPECT_EQ(scoreOne(zero, importRow("Fee", 0.01, day)).status, "duplicate");
  EXPECT_EQ(scoreOne(zero, importRow("Fee", -0.02, day)).status, "new");

  EXPECT_EQ(scoreOne(budget::BudgetData{}, importRow("Fee", 0, day)).status, "new");

  budget::BudgetData tie;
  tie.transactions.push_back(transaction(7, "Fee", 5, day));
  tie.transactions.push_back(transaction(8, "FEE", 5, day));
  EXPECT_EQ(scoreOne(tie, importRow("fee", 5, day)).match, 7);

  // A closer one later in the list still wins; a transaction without an id
  // never becomes the match.
  budget::BudgetData closer;
  closer.transactions.push_back(transaction(7, "Fee", 5, budget::addDays(day, 2)));
  closer.transactions.push_back(transaction(8, "Fee", 5, day));
  EXPECT_EQ(scoreOne(closer, importRow("Fee", 5, day)).match, 8);
  budget::BudgetData unsaved;
  unsaved.transactions.push_back(transaction(0, "Fee", 5, day));
  EXPECT_EQ(scoreOne(unsaved, importRow("Fee", 5, day)).status, "new");

  // Two empty descriptions are alike.
  budget::BudgetData empty;
  empty.transactions.push_back(transaction(3, "", 5, day));
  EXPECT_EQ(scoreOne(empty, importRow("", 5, day)).status, "duplicate");
}

TEST(MarkDuplicates, RecurringTransactionsOfferTheirOccurrences) {
  budget::BudgetData data;
  data.transactions.push_back(monthlyTransaction(9, "Rent", -900, {2022, 1, 1}));
  // The March 2024 occurrence moved to the 20th.
  budget::TransactionAdjustment moved = adjustment(1, 9, {2024, 3, 1});
  moved.new_date = {2024, 3, 20};
  data.transaction_adjustments.push_back(moved);

  EXPECT_EQ(scoreOne(data, importRow("RENT", -900, {2024, 2, 5})).status, "duplicate");  // 4 days
  EXPECT_EQ(scoreOne(data, importRow("RENT", -900, {2024, 2, 12})).status, "new");       // 11 days
  EXPECT_EQ(scoreOne(data, importRow("RENT", -900, {2024, 3, 22})).status, "duplicate"); // the moved one
  EXPECT_EQ(scoreOne(data, importRow("RENT", -900, {2024, 3, 3})).status, "new");        // not on the 1st now

  // No occurrence within 45 days of the row (the only one was deleted): the
  // start date alone counts.
  budget::BudgetData once;
  budget::Transaction gym = monthlyTransaction(4, "Gym", -30, {2024, 5, 1});
  gym.has_end_date = true;
  gym.end_date = {2024, 5, 20};
  once.transactions.push_back(gym);
  budget::TransactionAdjustment deleted = adjustment(2, 4, {2024, 5, 1});
  deleted.is_deleted = true;
  once.transaction_adjustments.push_back(deleted);
  EXPECT_EQ(scoreOne(once, importRow("Gym", -30, {2024, 5, 3})).status, "duplicate");

  // A recurring flag without a rule is a one-off.
  budget::BudgetData noRule;
  budget::Transaction odd = transaction(6, "Odd", -5, {2024, 1, 1});
  odd.is_recurring = true;
  noRule.transactions.push_back(odd);
  EXPECT_EQ(scoreOne(noRule, importRow("Odd", -5, {2024, 2, 1})).status, "new");
  EXPECT_EQ(scoreOne(noRule, importRow("Odd", -5, {2024, 1, 2})).status, "duplicate");
}

// Descriptions are compared by their first 1 024 bytes: a megabyte NAME
// neither freezes the scoring nor makes it depend on what follows.
TEST(MarkDuplicates, ComparesTheFirst1024BytesOfLongDescriptions) {
  const Date day{2024, 3, 15};
  std::mt19937 rng(3);
  std::string head;
  for (int i = 0; i < 1024; ++i) head += static_cast<char>('A' + rng() % 26);
  budget::BudgetData data;
  data.transactions.push_back(transaction(2, "", -10, day));
  data.transactions[0].description = head + std::string(3000, 'x');
  ImportRow row = importRow("", -10, day);
  row.description = head + std::string(3000, 'y');
  ASSERT_EQ(scoreOne(data, row).status, "duplicate");

  row.description = head + std::string(1'000'000, 'y');
  data.transactions[0].description = head + std::string(1'000'000, 'z');
  EXPECT_EQ(scoreOne(data, row).status, "duplicate");
}

void* runChain(void* result) {
  const std::string a(600, 'a');
  std::string b;
  for (int i = 0; i < 600; ++i) b += "ab";
  *static_cast<std::int64_t*>(result) = matchingChars(a, b, 0, a.size(), 0, b.size());
  return nullptr;
}

// Six hundred blocks of one byte, each found in what the one before left over,
// on a thread with a 64 KiB stack: the pending ranges live in a list, not on
// the stack.
TEST(MatchingChars, DeepChainsOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  std::int64_t result = -1;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runChain, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result, 600);
  EXPECT_EQ(similarityRatio("aaaa", "abababab"), 8.0 / 12.0);
}

std::string repeated(std::string_view unit, std::size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// Repetitive texts, where the longest block is short and found near one end,
// so the plain recursion splits some hundred times and rescans nearly the
// whole grid each time. The matching stays what difflib finds and reads at
// most a few times |a| |b| cells of the grid.
TEST(MatchingChars, RepetitiveTextsReadTheGridAFewTimesAtMost) {
  std::mt19937 rng(11);
  auto random = [&](std::size_t n, int alphabet) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + rng() % unsigned(alphabet));
    return s;
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {repeated("AB", 1024), repeated("A", 1024)},  // the statements of the fuzz finding
      {repeated("A", 1024), repeated("AB", 1024)},
      {repeated("AAB", 1024), repeated("ABB", 1024)},
      {repeated("ABC", 1024), repeated("CBA", 1024)},
      {repeated("AB", 1024), repeated("AAB", 700)},
      {random(1024, 2), random(1024, 2)},
      {random(1024, 3), random(900, 3)},
  };
  std::string lines;
  for (const auto& [a, b] : pairs) {
    const double cells = static_cast<double>(a.size() * b.size());
    similarityRatio(a, b);
    EXPECT_LE(static_cast<double>(matchingCellsForTesting()), 3 * cells) << a.substr(0, 6) << " " << b.substr(0, 6);
    lines += difflibHex(a) + " " + difflibHex(b) + "\n";
  }
  if (!haveTool(kPython)) GTEST_SKIP() << "no python3";
  TempDir dir;
  writeBytes(dir / "pairs.txt", lines);
  const CommandResult r = runCommand(std::string(kPython) + " " + shellQuoted(toolScript("difflib_ratio.py")) + " < " +
                                     shellQuoted(dir / "pairs.txt"));
  ASSERT_EQ(r.status, 0);
  std::istringstream out(r.out);
  std::size_t i = 0;
  for (std::string line; std::getline(out, line) && i < pairs.size(); ++i)
    EXPECT_EQ(similarityRatio(pairs[i].first, pairs[i].second), std::strtod(line.c_str(), nullptr)) << i;
  EXPECT_EQ(i, pairs.size());
}

// An occurrence whose amount an adjustment changed is scored with that
// amount, as the calendar shows it, one-off or in a series; the
// transaction's own amount then no longer counts for that occurrence.
TEST(MarkDuplicates, AdjustedOccurrencesAreScoredWithTheirOwnAmount) {
  budget::BudgetData data;
  data.transactions.push_back(transaction(3, "Lunch", -12.75, {2024, 3, 15}));
  budget::TransactionAdjustment lunch = adjustment(1, 3, {2024, 3, 15});
  lunch.has_amount = true;
  lunch.amount = -15.40;
  data.transaction_adjustments.push_back(lunch);
  data.transactions.push_back(monthlyTransaction(9, "Rent", -900, {2022, 1, 1}));
  budget::TransactionAdjustment rent = adjustment(2, 9, {2024, 3, 1});
  rent.has_amount = true;
  rent.amount = -1000;
  data.transaction_adjustments.push_back(rent);

  const struct {
    const char* name;
    double amount;
    Date date;
    const char* status;
  } cases[] = {
      {"Lunch", -15.40, {2024, 3, 15}, "duplicate"},            // the adjusted amount: exact
      {"Lunch", -12.75, {2024, 3, 15}, "possible_duplicate"},   // the plan's amount: within a fifth of -15.40
      {"Rent", -1000, {2024, 3, 1}, "duplicate"},               // the adjusted occurrence
      {"Rent", -900, {2024, 3, 1}, "possible_duplicate"},       // within a fifth of -1000
      {"Rent", -900, {2024, 4, 1}, "duplicate"},                // the next month's, not adjusted
      {"Rent", -1000, {2024, 4, 1}, "possible_duplicate"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scoreOne(data, importRow(c.name, c.amount, c.date)).status, c.status)
        << c.name << " " << c.amount << " " << budget::toIso(c.date);
}

TEST(ImportCounts, CountsStatusesAndSeries) {
  std::vector<ImportRow> rows(6);
  rows[0].status = "new";
  rows[1].status = "possible_duplicate";
  rows[1].group_id = 3;
  rows[2].status = "duplicate";
  rows[2].group_id = 0;
  rows[3].status = "duplicate";
  rows[3].group_id = 3;
  rows[4].status = "recurring";  // no status: counted only in the total
  rows[5].status = "new";
  const ImportCounts c = importCounts(rows);
  EXPECT_EQ(c.total, 6);
  EXPECT_EQ(c.new_count, 2);
  EXPECT_EQ(c.possible_count, 1);
  EXPECT_EQ(c.duplicate_count, 2);
  EXPECT_EQ(c.group_count, 2);
  EXPECT_EQ(importCounts({}).total, 0);
}

}  // namespace
}  // namespace qm::exchange

