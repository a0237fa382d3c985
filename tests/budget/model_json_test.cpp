/*
 * Checks how budget records turn into JSON and back, from single fields up to a whole data set.
 * Fixed examples pin the exact text of each record type and the values the readers fall back to.
 * Seeded random tests then feed odd values to the readers, send a generated data set through
 * write, read and write again, and compare the direct text writer with the tree writer. The last
 * two share randomDataSet, so a change to its draws alters the data of both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "base/json.h"
#include "budget/model.h"
#include "budget/model_text.h"

// Records are built with designated initialisers naming only the fields a test needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace qm::budget;
using qm::base::dumpJson;
using qm::base::Json;
using qm::base::parseJson;

namespace {
std::string write(const Json& j) { return dumpJson(j); }
Json obj(std::string_view text) { return parseJson(text); }
}  // namespace

TEST(ModelJson, NewDataSetWritesSixEmptyListsAndADefaultUser) {
  // The whole text is compared, so a new, renamed or reordered key shows up here. An unset account
  // id or first name is written as null, while the empty email stays an empty string.
  EXPECT_EQ(write(budgetDataToJson(*newBudgetData())),
            R"({"accounts":[],"categories":[],"icons":[],"transactions":[],"transaction_adjustments":[],)"
            R"("running_total_adjustments":[],"user":{"selected_account_id":null,"default_account_id":null,)"
            R"("theme_preference":"system","has_completed_tour":false,"first_name":null,"last_name":null,)"
            R"("email":"","calendar_token":null,"two_factor_enabled":false,"pending_email":null,)"
            R"("is_verified":false,"avatar":null,"gravatar_hash":null}})");
}

// Apart from the user, each record type appears once with unset values and once filled. A linking
// id such as icon_id or account_id is written as null when it is 0, but a record's own id and an
// adjustment's transaction_id stay 0. Optional texts such as color turn from empty to null,
// whereas name, url and description stay empty strings. A display_order of -5 gives null, yet 0 is
// a real position.
TEST(ModelJson, RecordsWriteTheirKeysInOrderWithTheirNullRules) {
  struct Case {
    Json written;
    // Filled records are built by position, so reordering a model struct's members means
    // reordering the values here. has_end_date and has_amount have no key of their own: when unset
    // they show as a null end_date or amount.
    const char* text;
  } cases[] = {
      {accountToJson(Account{.id = 0, .name = "", .display_order = -5}),
       R"({"id":0,"name":"","account_type":null,"color":null,"display_order":null,"mask":null})"},
      {accountToJson(Account{3, "Checking", "checking", "#00ff00", 0, "1234"}),
       R"({"id":3,"name":"Checking","account_type":"checking","color":"#00ff00","display_order":0,"mask":"1234"})"},
      {categoryToJson(Category{}), R"({"id":0,"name":"","color":null,"hidden":false,"icon_id":null})"},
      {categoryToJson(Category{-2, "Rent", "#112233", true, -19}),
       R"({"id":-2,"name":"Rent","color":"#112233","hidden":true,"icon_id":-19})"},
      {iconToJson(Icon{}), R"({"id":0,"name":"","url":"","is_default":false})"},
      {iconToJson(Icon{-19, "Dining", "builtin:food", true}),
       R"({"id":-19,"name":"Dining","url":"builtin:food","is_default":true})"},
      {transactionToJson(Transaction{}),
       R"({"id":0,"start_date":"0000-00-00","end_date":null,"amount":0.0,"description":"","category":null,)"
       R"("account":null,"transfer_to_account":null,"is_recurring":false,"recurring_period":null,)"
       R"("pay_on_business_day":false,"pay_early":false,"icon_id":null,"is_adjustment":false,"is_demo":false})"},
      {transactionToJson(Transaction{7, initDate(2024, 1, 31), initDate(2024, 12, 31), -100, "Rent", "Rent", "Checking",
                                     "Savings", "dom_last_every", 4, true, true, true, true, true, true}),
       R"({"id":7,"start_date":"2024-01-31","end_date":"2024-12-31","amount":-100.0,"description":"Rent",)"
       R"("category":"Rent","account":"Checking","transfer_to_account":"Savings","is_recurring":true,)"
       R"("recurring_period":"dom_last_every","pay_on_business_day":true,"pay_early":true,"icon_id":4,)"
       R"("is_adjustment":true,"is_demo":true})"},
      {adjustmentToJson(TransactionAdjustment{}),
       R"({"id":0,"transaction_id":0,"original_date":"0000-00-00","new_date":"0000-00-00","amount":null,)"
       R"("is_paid":false,"is_deleted":false,"is_demo":false})"},
      {adjustmentToJson(TransactionAdjustment{5, 7, initDate(2024, 3, 1), initDate(2024, 3, 4), true, 12.25, true,
                                              true, true}),
       R"({"id":5,"transaction_id":7,"original_date":"2024-03-01","new_date":"2024-03-04","amount":12.25,)"
       R"("is_paid":true,"is_deleted":true,"is_demo":true})"},
      {anchorToJson(RunningTotalAdjustment{}),
       R"({"id":0,"account_id":null,"date":"0000-00-00","amount":0.0,"is_demo":false})"},
      {anchorToJson(RunningTotalAdjustment{9, 3, initDate(2024, 2, 29), 1500.1, true}),
       R"({"id":9,"account_id":3,"date":"2024-02-29","amount":1500.1,"is_demo":true})"},
      {userToJson(User{1, 2, "dark", true, "Ann", "Lee", "a@b.c", "tok", true, "n@b.c", true, "av", "gh"}),
       R"({"selected_account_id":1,"default_account_id":2,"theme_preference":"dark","has_completed_tour":true,)"
       R"("first_name":"Ann","last_name":"Lee","email":"a@b.c","calendar_token":"tok","two_factor_enabled":true,)"
       R"("pending_email":"n@b.c","is_verified":true,"avatar":"av","gravatar_hash":"gh"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.written), c.text);
}

TEST(ModelJson, NonFiniteAmountsAreWrittenAsStringsAndReadBack) {
  Transaction t;
  t.amount = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(transactionToJson(t)["amount"], "nan");
  // JSON numbers cannot hold NaN, so it has to survive as text. isnan is needed because NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(readTransaction(parseJson(write(transactionToJson(t)))).amount));
  RunningTotalAdjustment r;
  r.amount = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(anchorToJson(r)["amount"], "-inf");
  EXPECT_EQ(readAnchor(anchorToJson(r)).amount, -std::numeric_limits<double>::infinity());
  TransactionAdjustment a;
  // Without this flag the amount would be written as null and the infinity lost.
  a.has_amount = true;
  a.amount = std::numeric_limits<double>::infinity();
  EXPECT_EQ(readAdjustment(adjustmentToJson(a)).amount, std::numeric_limits<double>::infinity());
}

TEST(ModelJson, FieldReadersAcceptTheirKindsAndFallBackOtherwise) {
  // The tables below look up the same keys with different readers. The value of big is 2^64 - 1,
  // too large for a signed 64-bit integer.
  const Json v = obj(R"({"i":12,"big":18446744073709551615,"neg":-4,"f":12.0,"s":"12","t":true,"n":null,
      "a":[1],"o":{},"yes":"Yes","on":"ON","two":2,"zero":0,"blank":" yes","y":"y","half":0.5,
      "one":"1","tr":"TRUE","num":"12.50","dollar":"$12","nan":"NaN","inf":"INF","minf":"-inf",
      "exp":"-1.5e3","plus":"+2.5","spaced":" 1.5","hex":"0x10","infinity":"infinity","date":"2024-12-31T00:00:00Z",
      "baddate":"2024-02-30","empty":""})");
  // Only an integer that fits in 64 signed bits is taken. Nothing is converted: 12.0, the text 12
  // and true give 0, just like a missing key.
  struct IntCase {
    const char* key;
    std::int64_t want;
  } ints[] = {{"i", 12},  {"neg", -4}, {"big", 0}, {"f", 0}, {"s", 0}, {"t", 0},
              {"n", 0},   {"a", 0},    {"o", 0},   {"missing", 0}};
  for (const auto& c : ints) EXPECT_EQ(jsonInt(v, c.key), c.want) << c.key;

  // Non-zero integers count as true, so 12 and 2 do, but the fraction 0.5 does not. The texts yes,
  // on, 1 and true are taken here, capitals included; y and a yes after a space are not.
  struct BoolCase {
    const char* key;
    bool want;
  } bools[] = {{"t", true},      {"yes", true},    {"on", true},   {"two", true},  {"one", true},
               {"tr", true},     {"i", true},      {"zero", false}, {"blank", false}, {"y", false},
               {"half", false},  {"n", false},     {"a", false},   {"o", false},   {"missing", false}};
  for (const auto& c : bools) EXPECT_EQ(jsonBool(v, c.key), c.want) << c.key;

  // The whole text must read as a decimal number: +2.5 and -1.5e3 do, while a dollar sign, a
  // leading space or hex does not. INF is taken, but the word infinity is refused, and true is not
  // read as 1.
  struct FloatCase {
    const char* key;
    double want;
  } floats[] = {{"f", 12.0},     {"i", 12.0},     {"s", 12.0},       {"num", 12.5}, {"dollar", -7},
                {"exp", -1500},  {"plus", 2.5},   {"spaced", -7},    {"hex", -7},   {"infinity", -7},
                {"t", -7},       {"n", -7},       {"a", -7},         {"missing", -7},
                {"inf", std::numeric_limits<double>::infinity()},
                {"minf", -std::numeric_limits<double>::infinity()}};
  // The data holds no -7, so a fallback cannot be mistaken for a value that was read.
  for (const auto& c : floats) EXPECT_EQ(jsonFloat(v, c.key, -7), c.want) << c.key;
  EXPECT_TRUE(std::isnan(jsonFloat(v, "nan", 0)));

  EXPECT_EQ(jsonText(v, "s"), "12");
  EXPECT_EQ(jsonText(v, "i"), "");
  EXPECT_EQ(jsonText(v, "n"), "");

  bool found = false;
  EXPECT_EQ(jsonDate(v, "date", &found), initDate(2024, 12, 31));
  EXPECT_TRUE(found);
  for (const char* key : {"baddate", "empty", "n", "i", "missing"}) {
    // Set to true before each call, so the check proves that the reader clears the flag itself.
    // 2024-02-30 has the form of a date but fails, since that February ends on the 29th.
    found = true;
    EXPECT_EQ(jsonDate(v, key, &found), Date{}) << key;
    EXPECT_FALSE(found) << key;
  }
  // Not an object: every key counts as missing.
  for (const char* text : {"[1,2]", "7", "\"id\"", "null"}) {
    const Json notObject = parseJson(text);
    EXPECT_EQ(jsonInt(notObject, "id"), 0);
    EXPECT_EQ(jsonFloat(notObject, "id", 3.5), 3.5);
    EXPECT_FALSE(jsonBool(notObject, "id"));
  }
}

TEST(ModelJson, RecordReadersApplyTheirRules) {
  // Here -1 stands for no display order. Null, the float 2.0, the text 3 and a number too large
  // for the field all end there, while 0 is kept.
  EXPECT_EQ(readAccount(obj(R"({"display_order":null})")).display_order, -1);
  EXPECT_EQ(readAccount(obj(R"({"display_order":0})")).display_order, 0);
  EXPECT_EQ(readAccount(obj(R"({"display_order":2.0})")).display_order, -1);
  EXPECT_EQ(readAccount(obj(R"({"display_order":"3"})")).display_order, -1);
  EXPECT_EQ(readAccount(obj(R"({"display_order":18446744073709551615})")).display_order, -1);
  EXPECT_EQ(readAccount(accountToJson(Account{.display_order = -5})).display_order, -1);
  EXPECT_EQ(readAccount(obj("7")), (Account{.display_order = -1}));

  // Several rules meet in one record: an empty recurring_period overrides is_recurring, an
  // impossible start date becomes the empty Date, and quoted digits are accepted for the amount
  // but not for the id.
  const Transaction t = readTransaction(obj(R"({"is_recurring":true,"recurring_period":"","amount":"12.50",
      "start_date":"2024-02-30","end_date":"2024-12-31T00:00:00Z","id":"12"})"));
  EXPECT_FALSE(t.is_recurring);
  EXPECT_EQ(t.amount, 12.5);
  EXPECT_EQ(t.start_date, Date{});
  EXPECT_TRUE(t.has_end_date);
  EXPECT_EQ(t.end_date, initDate(2024, 12, 31));
  EXPECT_EQ(t.id, 0);
  EXPECT_EQ(readTransaction(obj(R"({"amount":"$12","id":12.0})")).amount, 0);
  EXPECT_TRUE(readTransaction(obj(R"({"is_recurring":"yes","recurring_period":"nth_1_weeks"})")).is_recurring);
  // has_end_date stays false while end_date holds a date. The flag decides: the writer emits null,
  // so the leftover date is gone after reading back.
  Transaction noEnd;
  noEnd.end_date = initDate(2025, 1, 1);
  const Transaction back = readTransaction(transactionToJson(noEnd));
  EXPECT_FALSE(back.has_end_date);
  EXPECT_EQ(back.end_date, Date{});

  // new_date takes the value of original_date when it is missing, and also when it cannot be read,
  // as with x below.
  const TransactionAdjustment a1 = readAdjustment(obj(R"({"original_date":"2024-03-01"})"));
  EXPECT_EQ(a1.new_date, initDate(2024, 3, 1));
  EXPECT_FALSE(a1.has_amount);
  const TransactionAdjustment a2 = readAdjustment(obj(R"({"original_date":"2024-03-01","new_date":"x","amount":null})"));
  EXPECT_EQ(a2.new_date, initDate(2024, 3, 1));
  EXPECT_FALSE(a2.has_amount);
  // has_amount separates an amount of 0 from no amount. Null or a missing key leaves it unset, but
  // the text junk counts as present and is read as 0.
  const TransactionAdjustment a3 = readAdjustment(obj(R"({"amount":0})"));
  EXPECT_TRUE(a3.has_amount);
  EXPECT_EQ(a3.amount, 0);
  const TransactionAdjustment a4 = readAdjustment(obj(R"({"amount":"junk"})"));
  EXPECT_TRUE(a4.has_amount);
  EXPECT_EQ(a4.amount, 0);

  // Theme names must match exactly, so a capital letter or a leading space gives system, as a
  // missing value does.
  for (const char* theme : {R"({"theme_preference":"Dark"})", R"({"theme_preference":1})", "{}",
                            R"({"theme_preference":" dark"})"})
    EXPECT_EQ(readUser(obj(theme)).theme_preference, "system") << theme;
  EXPECT_EQ(readUser(obj(R"({"theme_preference":"light"})")).theme_preference, "light");
  EXPECT_EQ(readCategory(obj(R"({"hidden":"ON","icon_id":null})")), (Category{.hidden = true}));
}

TEST(ModelJson, ReadBudgetDataNeverFailsOnTheShapeOfTheData) {
  const BudgetDataPtr empty = newBudgetData();
  for (const char* text : {"null", "7", "\"x\"", "[]", "[{}]", "true", "{}",
                           R"({"accounts":{},"categories":"x","icons":null,"transactions":3,"user":[]})"}) {
    const BudgetDataPtr d = readBudgetData(parseJson(text));
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(write(budgetDataToJson(*d)), write(budgetDataToJson(*empty))) << text;
  }
  // Each element of a list becomes a record even when it is not an object, so 7 and null turn into
  // accounts with default fields. Positions are kept that way: the account named A is at index 2.
  const BudgetDataPtr d = readBudgetData(obj(
      R"({"meta":{"v":1},"accounts":[7,null,{"name":"A"}],"transactions":[[],"x"],"user":{"email":"e"},)"
      R"("running_total_adjustments":[{"amount":"inf","account_id":true}]})"));
  ASSERT_EQ(d->accounts.size(), 3u);
  EXPECT_EQ(d->accounts[0], (Account{.display_order = -1}));
  EXPECT_EQ(d->accounts[2].name, "A");
  EXPECT_EQ(d->transactions.size(), 2u);
  EXPECT_EQ(d->user.email, "e");
  EXPECT_EQ(d->user.theme_preference, "system");
  ASSERT_EQ(d->running_total_adjustments.size(), 1u);
  EXPECT_EQ(d->running_total_adjustments[0].account_id, 0);
  EXPECT_TRUE(std::isinf(d->running_total_adjustments[0].amount));
}

// Random JSON values at every key of every record: the readers must take any
// shape without throwing.
TEST(ModelJson, ReadersTakeRandomValuesAtEveryKey) {
  std::mt19937_64 rng(5);
  const char* keys[] = {"id", "name", "account_type", "color", "display_order", "mask", "hidden", "icon_id",
                        "url", "is_default", "start_date", "end_date", "amount", "description", "category",
                        "account", "transfer_to_account", "is_recurring", "recurring_period",
                        "pay_on_business_day", "pay_early", "is_adjustment", "is_demo", "transaction_id",
                        "original_date", "new_date", "is_paid", "is_deleted", "account_id", "date",
                        "selected_account_id", "default_account_id", "theme_preference", "email"};
  // Holds each JSON kind, the edges of the integer types and texts that nearly parse: 1e999 is
  // beyond the range of a double, and +1_9-01-01 has the length and dashes of a date.
  const Json values[] = {nullptr, true, false, 0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::uint64_t>::max(), 0.5, -1e308,
                         std::numeric_limits<double>::infinity(), "", "2024-01-01", "nan", "-INF", "1e999",
                         "yes", "0000-00-00", "+1_9-01-01", Json::array({1, 2}), Json::object({{"id", 1}})};
  for (int round = 0; round < 300; ++round) {
    Json record = Json::object();
    // Each key is left out about half the time, so missing keys mix with odd values. The one
    // record serves all the lists, so each type also meets keys it does not use.
    for (const char* key : keys)
      if (rng() % 2) record[key] = values[rng() % std::size(values)];
    Json data = Json::object();
    for (const char* list : {"accounts", "categories", "icons", "transactions", "transaction_adjustments",
                             "running_total_adjustments"})
      data[list] = Json::array({record, values[rng() % std::size(values)]});
    data["user"] = record;
    BudgetDataPtr d;
    ASSERT_NO_THROW(d = readBudgetData(data));
    ASSERT_NO_THROW((void)dumpJson(budgetDataToJson(*d)));
  }
}

namespace {

// A random data set in normal form: years 0..9999, every date set and valid,
// the invariants kept (recurring only with a rule, display order -1 or above,
// a known theme). Texts include non-ASCII and characters that need escaping.
BudgetDataPtr randomDataSet(std::mt19937_64& rng) {
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  auto coin = [&] { return rng() % 2 == 0; };
  // Joins one to four fragments, which include control characters and UTF-8 sequences of two to
  // four bytes. With mayBeEmpty set, about a third of the texts are empty and reach the null
  // rules.
  auto text = [&](bool mayBeEmpty) -> std::string {
    static const char* parts[] = {"Rent", " ", "caf\xC3\xA9", "\"q\"", "back\\slash", "tab\t", "\xE2\x88\x92",
                                  "\xF0\x9F\x92\xB8", "line\nfeed", "\x01", "#ad7b3d", "builtin:cart", "/"};
    if (mayBeEmpty && rng() % 3 == 0) return "";
    std::string s;
    for (std::int64_t n = pick(1, 4); n > 0; --n) s += parts[rng() % std::size(parts)];
    return s;
  };
  // Zero gets a quarter of the draws, because a linking id of 0 is written as null and must come
  // back as 0. The full-range case would expose an id passed through a double, which holds
  // integers exactly only up to 2^53.
  auto id = [&] {
    switch (rng() % 4) {
      case 0: return pick(-1000, -1);
      case 1: return pick(1, 1000000);
      case 2: return pick(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      default: return std::int64_t{0};
    }
  };
  auto date = [&] {
    // The day is bounded by the month drawn, so 2024-02 allows up to 29. An invalid date would be
    // read back as the empty Date and break the round trip.
    const std::int64_t y = pick(0, 9999), m = pick(1, 12);
    return initDate(y, m, pick(1, daysInMonth(y, m)));
  };
  // Covers whole cents, large fractions and, through ldexp, magnitudes from subnormals up to about
  // 2^1020, then NaN, infinity and -0.0.
  auto amount = [&]() -> double {
    switch (rng() % 5) {
      case 0: return static_cast<double>(pick(-100000000, 100000000)) / 100;
      case 1: return std::uniform_real_distribution<double>(-1e15, 1e15)(rng);
      case 2: return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), static_cast<int>(pick(-1070, 1020)));
      case 3: return std::numeric_limits<double>::quiet_NaN();
      default: return coin() ? std::numeric_limits<double>::infinity() : -0.0;
    }
  };
  BudgetDataPtr d = newBudgetData();
  // Braced initialisers are evaluated from left to right, so the draws happen in a fixed order. No
  // display order below -1 is used, because it would come back as -1.
  for (std::int64_t n = pick(0, 5); n > 0; --n)
    d->accounts.push_back(Account{id(), text(true), text(true), text(true), coin() ? -1 : pick(0, 50), text(true)});
  for (std::int64_t n = pick(0, 5); n > 0; --n)
    d->categories.push_back(Category{id(), text(true), text(true), coin(), id()});
  for (std::int64_t n = pick(0, 5); n > 0; --n) d->icons.push_back(Icon{id(), text(true), text(true), coin()});
  for (std::int64_t n = pick(0, 8); n > 0; --n) {
    // Drawn member by member, in the order the generator has always drawn them.
    Transaction t;
    t.id = id();
    t.start_date = date();
    t.has_end_date = coin();
    t.amount = amount();
    t.description = text(true);
    t.category = text(true);
    t.account = text(true);
    t.transfer_to_account = text(true);
    t.recurring_period = text(true);
    t.pay_on_business_day = coin();
    t.pay_early = coin();
    t.icon_id = id();
    t.is_adjustment = coin();
    t.is_demo = coin();
    // Drawn only with the flag set: the writer drops a date behind a cleared flag, and the records
    // would then differ.
    if (t.has_end_date) t.end_date = date();
    // The reader clears is_recurring when the rule is empty, so that pair must not be generated.
    t.is_recurring = !t.recurring_period.empty() && coin();
    d->transactions.push_back(t);
  }
  for (std::int64_t n = pick(0, 5); n > 0; --n) {
    TransactionAdjustment a{id(), id(), date(), date(), coin(), 0, coin(), coin(), coin()};
    if (a.has_amount) a.amount = amount();
    d->transaction_adjustments.push_back(a);
  }
  for (std::int64_t n = pick(0, 5); n > 0; --n)
    d->running_total_adjustments.push_back(RunningTotalAdjustment{id(), id(), date(), amount(), coin()});
  static const char* themes[] = {"light", "dark", "system"};
  // The theme must be a known name, since others are read back as system.
  d->user = User{id(),      id(),      themes[rng() % 3], coin(), text(true), text(true), text(true),
                 text(true), coin(), text(true), coin(), text(true), text(true)};
  return d;
}

}  // namespace

TEST(ModelJson, WriteReadWriteIsByteIdenticalForRandomDataSetsInNormalForm) {
  std::mt19937_64 rng(20240305);
  for (int round = 0; round < 1500; ++round) {
    const BudgetDataPtr d = randomDataSet(rng);
    const std::string first = dumpJson(budgetDataToJson(*d));
    const BudgetDataPtr back = readBudgetData(parseJson(first));
    const std::string second = dumpJson(budgetDataToJson(*back));
    // Comparing texts works even with NaN, which is written as a word. Adjustments and running
    // total adjustments are compared in this way only.
    ASSERT_EQ(first, second) << "round " << round;
    // The records come back equal too, but for amounts that are not a number.
    ASSERT_EQ(back->accounts, d->accounts);
    ASSERT_EQ(back->categories, d->categories);
    ASSERT_EQ(back->icons, d->icons);
    ASSERT_EQ(back->user, d->user);
    ASSERT_EQ(back->transactions.size(), d->transactions.size());
    for (std::size_t i = 0; i < d->transactions.size(); ++i) {
      // Copies, so that a NaN on both sides can be replaced by 0 before comparing. If only one
      // side is NaN, nothing is replaced and the test fails.
      Transaction a = d->transactions[i], b = back->transactions[i];
      if (std::isnan(a.amount) && std::isnan(b.amount)) a.amount = b.amount = 0;
      ASSERT_EQ(a, b) << "round " << round;
      // -0.0 equals 0.0, so the record comparison alone would not notice a lost sign.
      ASSERT_EQ(std::signbit(a.amount), std::signbit(b.amount));
    }
  }
}

TEST(ModelJson, DirectWriterGivesTheTreeWritersText) {
  // The save writes records straight to text; it must give the very bytes of
  // the JSON value's writer, also for dates and values outside normal form.
  std::mt19937_64 rng(20261215);
  // Years beyond four digits, three-digit months and zero or negative parts make both writers pad
  // and sign alike.
  const Date odd[] = {initDate(-1, 1, 1), initDate(12345, 6, 7), initDate(2024, 0, 0), initDate(9999, 99, 99),
                      initDate(2024, 100, 5), initDate(2024, 5, -3), initDate(0, 1, 1)};
  const double amounts[] = {1e20, -38192208312888991744.0, 1e16, 123456789012345678.0, 5e-324, -0.0, 0.1};
  // All but the DEL text are invalid UTF-8: a lead byte without its follower, an encoded surrogate
  // and a code point past U+10FFFF. Both writers must treat such bytes the same way.
  const char* texts[] = {"bad \xC3 byte", "\xED\xA0\x80 surrogate", "\x7F del", "\xF4\x90\x80\x80 high"};
  for (int round = 0; round < 500; ++round) {
    const BudgetDataPtr d = randomDataSet(rng);
    for (auto& t : d->transactions) {
      if (rng() % 3 == 0) t.start_date = odd[rng() % std::size(odd)];
      if (rng() % 3 == 0) t.amount = amounts[rng() % std::size(amounts)];
      if (rng() % 3 == 0) t.description = texts[rng() % std::size(texts)];
    }
    for (auto& a : d->transaction_adjustments) a.new_date = odd[rng() % std::size(odd)];
    // appendBudgetDataMembers adds the members without the enclosing braces, so the caller
    // supplies both.
    std::string direct = "{";
    appendBudgetDataMembers(direct, *d);
    direct += "}";
    ASSERT_EQ(direct, dumpJson(budgetDataToJson(*d))) << "round " << round;
  }
}
