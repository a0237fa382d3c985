/*
 * Checks the records a new budget starts with and the rules that pick a colour or an icon when
 * none is stored. Seeding is driven by a counter of predictable negative ids, so each id reveals
 * when it was drawn. The colour tests start with the choice from a name and an index, then go
 * through a whole data set, where a stored colour comes first and unknown names are hashed. The
 * icon tests do the same: first the guess from a description, then the lookup that falls back on
 * that guess.
 */
#include "budget/defaults.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json.h"

using namespace qm::budget;

namespace {
// The counter lives behind a shared pointer because std::function may be copied: every copy then
// continues one sequence instead of restarting it. The post-decrement hands out -1 first, then -2,
// -3 and so on.
std::function<std::int64_t()> countDown() {
  auto next = std::make_shared<std::int64_t>(-1);
  return [next] { return (*next)--; };
}
}  // namespace

// Ids tell the order of drawing, not of printing. Categories are printed second but hold -1 to
// -11, accounts follow with -12 to -18 and icons with -19 to -35, which makes 35 draws. Adding or
// removing a default shifts every id drawn after it.
TEST(Defaults, NewDataSetGetsExactlyTheDefaultRecordsWithLocalIdsInOrder) {
  const BudgetDataPtr d = newBudgetData();
  seedDefaults(*d, countDown());
  // The whole seeded form at once, so any name, colour, order or id slip shows.
  const std::string json = qm::base::dumpJson(budgetDataToJson(*d));
  EXPECT_EQ(json,
            R"({"accounts":[)"
            R"({"id":-12,"name":"Checking","account_type":null,"color":null,"display_order":0,"mask":null},)"
            R"({"id":-13,"name":"Savings","account_type":null,"color":null,"display_order":1,"mask":null},)"
            R"({"id":-14,"name":"Credit Card","account_type":null,"color":null,"display_order":2,"mask":null},)"
            R"({"id":-15,"name":"Cash","account_type":null,"color":null,"display_order":3,"mask":null},)"
            R"({"id":-16,"name":"Investment","account_type":null,"color":null,"display_order":4,"mask":null},)"
            R"({"id":-17,"name":"Emergency Fund","account_type":null,"color":null,"display_order":5,"mask":null},)"
            R"({"id":-18,"name":"Retirement","account_type":null,"color":null,"display_order":6,"mask":null}],)"
            R"("categories":[)"
            R"({"id":-1,"name":"Groceries","color":"#ad7b3d","hidden":false,"icon_id":null},)"
            R"({"id":-2,"name":"Transportation","color":"#4378ad","hidden":false,"icon_id":null},)"
            R"({"id":-3,"name":"Entertainment","color":"#686cb4","hidden":false,"icon_id":null},)"
            R"({"id":-4,"name":"Healthcare","color":"#368c74","hidden":false,"icon_id":null},)"
            R"({"id":-5,"name":"Shopping","color":"#a55d96","hidden":false,"icon_id":null},)"
            R"({"id":-6,"name":"Income","color":"#378450","hidden":false,"icon_id":null},)"
            R"({"id":-7,"name":"Utilities","color":"#2e828b","hidden":false,"icon_id":null},)"
            R"({"id":-8,"name":"Rent/Mortgage","color":"#ad6351","hidden":false,"icon_id":null},)"
            R"({"id":-9,"name":"Insurance","color":"#657b3d","hidden":false,"icon_id":null},)"
            R"({"id":-10,"name":"Subscriptions","color":"#8160a5","hidden":false,"icon_id":null},)"
            R"({"id":-11,"name":"Other","color":"#868d95","hidden":false,"icon_id":null}],)"
            R"("icons":[)"
            R"({"id":-19,"name":"Dining","url":"builtin:food","is_default":true},)"
            R"({"id":-20,"name":"Groceries","url":"builtin:cart","is_default":true},)"
            R"({"id":-21,"name":"Shopping","url":"builtin:bag","is_default":true},)"
            R"({"id":-22,"name":"Coffee","url":"builtin:coffee","is_default":true},)"
            R"({"id":-23,"name":"Home","url":"builtin:home","is_default":true},)"
            R"({"id":-24,"name":"Car","url":"builtin:car","is_default":true},)"
            R"({"id":-25,"name":"Utilities","url":"builtin:bolt","is_default":true},)"
            R"({"id":-26,"name":"Phone","url":"builtin:phone","is_default":true},)"
            R"({"id":-27,"name":"Subscription","url":"builtin:music","is_default":true},)"
            R"({"id":-28,"name":"Travel","url":"builtin:plane","is_default":true},)"
            R"({"id":-29,"name":"Health","url":"builtin:heart","is_default":true},)"
            R"({"id":-30,"name":"Fitness","url":"builtin:fitness","is_default":true},)"
            R"({"id":-31,"name":"Education","url":"builtin:school","is_default":true},)"
            R"({"id":-32,"name":"Gifts","url":"builtin:gift","is_default":true},)"
            R"({"id":-33,"name":"Income","url":"builtin:wallet","is_default":true},)"
            R"({"id":-34,"name":"Savings","url":"builtin:savings","is_default":true},)"
            R"({"id":-35,"name":"Other","url":"builtin:tune","is_default":true}],)"
            R"("transactions":[],"transaction_adjustments":[],"running_total_adjustments":[],)"
            R"("user":{"selected_account_id":null,"default_account_id":null,"theme_preference":"system",)"
            R"("has_completed_tour":false,"first_name":null,"last_name":null,"email":"","calendar_token":null,)"
            R"("two_factor_enabled":false,"pending_email":null,"is_verified":false,"avatar":null,"gravatar_hash":null}})");
}

TEST(Defaults, SeedingFillsOnlyEmptyListsAndDrawsIdsInListOrder) {
  BudgetData d;
  // One category of the user's own is enough to keep the default categories out.
  d.categories.push_back(Category{5, "Mine", "", false, 0});
  seedDefaults(d, countDown());
  ASSERT_EQ(d.categories.size(), 1u);
  ASSERT_EQ(d.accounts.size(), 7u);
  ASSERT_EQ(d.icons.size(), 17u);
  // The skipped category list uses up no ids, so the accounts start at -1 here rather than at -12,
  // and the 17 icons run on from -8 to -24.
  EXPECT_EQ(d.accounts.front().id, -1);
  EXPECT_EQ(d.accounts.back().id, -7);
  EXPECT_EQ(d.icons.front().id, -8);
  EXPECT_EQ(d.icons.back().id, -24);
  // A second seeding changes nothing and draws no id.
  int calls = 0;
  // Every list now holds something, so the generator must not be called; the counter would show
  // even a draw whose id was thrown away.
  seedDefaults(d, [&] { return ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(d.accounts.size(), 7u);
}

// A known name fixes the colour whatever the index and letter case: "GROCERIES" with 5 gives the
// same as "Groceries" with 0. Other names take the palette entry at the index modulo 10, and the
// match is on the whole name, so "Rent" with 12 gets entry 2 and " income", with its leading
// space, gets entry 4.
TEST(Defaults, DefaultCategoryColours) {
  struct Case {
    const char* name;
    // Negative values must wrap upwards: -1 gives entry 9 and -3 gives entry 7. The smallest
    // 64-bit value leaves a remainder of -8, hence entry 2, and cannot be negated on the way
    // without overflow.
    std::int64_t index;
    const char* color;
  } cases[] = {{"Groceries", 0, "#ad7b3d"}, {"GROCERIES", 5, "#ad7b3d"}, {"Rent/Mortgage", 0, "#ad6351"},
               {"Rent", 12, "#ad7b3d"},     {"Pets", -1, "#868d95"},     {"Pets", -3, "#368c74"},
               {"Pets", 0, "#378450"},      {"Pets", 10, "#378450"},     {" income", 4, "#2e828b"},
               {"\xC3\x89" "ducation", std::numeric_limits<std::int64_t>::min(), "#ad7b3d"}};
  for (const auto& c : cases) EXPECT_EQ(defaultCategoryColor(c.name, c.index), c.color) << c.name << " " << c.index;
}

TEST(Defaults, CategoryColourByName) {
  BudgetData d;
  // Three sources of colour: one stored with the category, one from the id because "Gym" is no
  // known name, and one from the known name "Income", whose id 4 would otherwise give "#2e828b".
  d.categories = {Category{3, "Pets", "#010203", false, 0}, Category{-3, "Gym", "", false, 0},
                  Category{4, "Income", "", false, 0}};
  EXPECT_EQ(categoryColorByName(d, "Pets"), "#010203");
  EXPECT_EQ(categoryColorByName(d, "Gym"), "#368c74");     // palette entry -3 floor-mod 10 = 7
  EXPECT_EQ(categoryColorByName(d, "Income"), "#378450");  // the named colour wins over the id
  // With no bytes to add, the hash stays 0 and selects entry 0.
  EXPECT_EQ(categoryColorByName(d, ""), "#378450");
  // Unknown names: h = h * 31 + byte over 32 bits. "ab" = 97 * 31 + 98 = 3105 -> entry 5.
  EXPECT_EQ(categoryColorByName(d, "ab"), "#8160a5");
  // A long name wraps the 32-bit hash; the bytes count unsigned.
  const std::string longName(40, '\xFF');
  // Unsigned arithmetic wraps modulo 2^32 by definition, so this loop can repeat the expected hash
  // without undefined overflow.
  std::uint32_t h = 0;
  for (int i = 0; i < 40; ++i) h = h * 31u + 255u;
  const char* palette[] = {"#378450", "#ad6351", "#ad7b3d", "#4378ad", "#2e828b",
                           "#8160a5", "#a55d96", "#368c74", "#657b3d", "#868d95"};
  EXPECT_EQ(categoryColorByName(d, longName), palette[h % 10]);
  // The data set holds "Pets", not "pets". Equal results with and without it show that the lookup
  // respects case, since a match would have returned "#010203", which is not in the palette.
  EXPECT_EQ(categoryColorByName(BudgetData{}, "pets"), categoryColorByName(d, "pets"));
}

// Words match inside longer ones, so "Card fee" gets the car. Group order settles descriptions
// that fit several: "Car park at the doctor's" gives the heart although "Car insurance" gives the
// car. "tune" is the answer when nothing matches, the empty text included.
TEST(Defaults, IconSuggestionsTakeTheFirstMatchingGroup) {
  struct Case {
    const char* description;
    const char* glyph;
  } cases[] = {
      {"Weekly groceries", "cart"},  {"Coffee with a friend", "food"}, {"Monthly rent", "home"},
      {"Paycheck", "wallet"},        {"Phone bill", "bolt"},           {"Gym membership", "fitness"},
      {"Car insurance", "car"},      {"Insurance", "tune"},            {"Dental checkup", "heart"},
      {"Dentist", "tune"},           {"", "tune"},                     {"Credit card payment", "wallet"},
      {"Card fee", "car"},           {"NETFLIX", "music"},             {"Flight to Oslo", "plane"},
      {"Mobile top-up", "phone"},    {"Charity run", "gift"},          {"Tuition", "school"},
      {"Emergency fund", "savings"}, {"Grocery delivery food", "cart"}, {"Water", "bolt"},
      {"Tax refund", "tune"},        {"Clothes", "bag"},               {"Ride with Uber", "car"},
      {"Healthcare", "heart"},       {"Pharmacy by car", "heart"},     {"Car park at the doctor's", "heart"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestIconName(c.description), c.glyph) << c.description;
}

TEST(Defaults, TransactionIconName) {
  BudgetData d;
  // A "builtin:" prefix is cut off, even if that leaves an empty name, while another address comes
  // back whole. The icon with id 0 is there to show that 0 on a transaction means no icon: the
  // result is the suggested "cart", not "home".
  d.icons = {Icon{1, "Empty", "builtin:", true}, Icon{2, "Cart", "builtin:cart", true},
             Icon{3, "Mine", "https://example.org/i.svg", false}, Icon{0, "Zero", "builtin:home", true}};
  Transaction t;
  t.description = "Weekly groceries";
  struct Case {
    std::int64_t icon;
    const char* name;
  } cases[] = {{1, ""}, {2, "cart"}, {3, "https://example.org/i.svg"}, {0, "cart"}, {99, "cart"}};
  for (const auto& c : cases) {
    // The description stays the same throughout, so ids 0 and 99 both fall back to the suggestion
    // for groceries.
    t.icon_id = c.icon;
    EXPECT_EQ(transactionIconName(d, t), c.name) << c.icon;
  }
  t.icon_id = 99;
  // Still an unknown icon, but with another description: the fallback follows the text and moves
  // from "cart" to "wallet".
  t.description = "Salary";
  EXPECT_EQ(transactionIconName(d, t), "wallet");
}
