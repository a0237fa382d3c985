/*
 * Supplies the starting records of an empty budget and picks colours and icon glyphs by name.
 * seedDefaults copies the constant tables into the budget data, and the lookups later fall back on
 * the same colour table and palette, or on keywords, when a record gives no answer. Nothing is
 * written back by the lookups, so a fallback is worked out anew on each call. Name and keyword
 * matching relies on the tables being in lower case, since the input is lowered first.
 */
#include "base/text.h"
#include "budget/defaults.h"

#include <cstdint>

namespace qm::budget {

namespace {

struct NamedColor {
  const char* name;
  const char* color;
};

// Each name in kCategories has an entry here, so the seeded categories do not depend on the
// palette. A default category added without one would take palette entry 0.
constexpr NamedColor kNamedColors[] = {
    {"income", "#378450"},       {"groceries", "#ad7b3d"},      {"rent/mortgage", "#ad6351"},
    {"utilities", "#2e828b"},    {"transportation", "#4378ad"}, {"entertainment", "#686cb4"},
    {"healthcare", "#368c74"},   {"shopping", "#a55d96"},       {"insurance", "#657b3d"},
    {"subscriptions", "#8160a5"}, {"other", "#868d95"},
};

// Both defaultCategoryColor and categoryColorByName reduce their index modulo 10, so a change of
// size must be carried into both.
constexpr const char* kPalette[10] = {"#378450", "#ad6351", "#ad7b3d", "#4378ad", "#2e828b",
                                      "#8160a5", "#a55d96", "#368c74", "#657b3d", "#868d95"};

constexpr const char* kCategories[] = {"Groceries", "Transportation", "Entertainment", "Healthcare",
                                       "Shopping",  "Income",         "Utilities",     "Rent/Mortgage",
                                       "Insurance", "Subscriptions",  "Other"};

// The order here becomes display_order, counted from 0.
constexpr const char* kAccounts[] = {"Checking",   "Savings",        "Credit Card", "Cash",
                                     "Investment", "Emergency Fund", "Retirement"};

struct DefaultIcon {
  const char* name;
  const char* glyph;
};

constexpr DefaultIcon kIcons[] = {
    {"Dining", "food"},     {"Groceries", "cart"},  {"Shopping", "bag"},     {"Coffee", "coffee"},
    {"Home", "home"},       {"Car", "car"},         {"Utilities", "bolt"},   {"Phone", "phone"},
    {"Subscription", "music"}, {"Travel", "plane"}, {"Health", "heart"},     {"Fitness", "fitness"},
    {"Education", "school"}, {"Gifts", "gift"},     {"Income", "wallet"},    {"Savings", "savings"},
    {"Other", "tune"},
};

struct IconGroup {
  // The list does not own its elements; they live as long as the static table below.
  std::initializer_list<const char*> keywords;
  const char* glyph;
};

// Tried in order; the first group with a keyword anywhere in the text wins.
const IconGroup kIconGroups[] = {
    {{"grocer"}, "cart"},
    {{"food", "dining", "restaurant", "lunch", "dinner", "coffee"}, "food"},
    {{"rent", "hous", "mortgage", "home"}, "home"},
    {{"income", "salary", "pay", "wage", "freelance"}, "wallet"},
    {{"util", "electric", "internet", "water", "power", "gas bill", "cellular", "phone bill"}, "bolt"},
    {{"subscript", "stream", "netflix", "spotify", "music"}, "music"},
    // Health before transport: "healthcare" holds "car".
    {{"health", "medical", "pharma", "doctor", "dental"}, "heart"},
    {{"transport", "fuel", "car", "auto", "uber", "transit"}, "car"},
    {{"fitness", "gym", "sport"}, "fitness"},
    {{"saving", "invest", "retirement", "emergency"}, "savings"},
    {{"travel", "flight", "vacation", "trip"}, "plane"},
    {{"shop", "cloth", "amazon"}, "bag"},
    {{"school", "educat", "tuition", "course"}, "school"},
    {{"gift", "donat", "charit"}, "gift"},
    {{"phone", "mobile", "cell"}, "phone"},
    {{"insur", "fee", "tax", "adjust"}, "tune"},
};

}  // namespace

std::string defaultCategoryColor(std::string_view name, std::int64_t index) {
  const std::string key = qm::base::toLowerAscii(name);
  for (const auto& n : kNamedColors)
    if (key == n.name) return n.color;
  // The remainder keeps the sign, so a negative one is lifted into 0..9: -13 gives -3, then entry
  // 7.
  std::int64_t i = index % 10;
  if (i < 0) i += 10;
  return kPalette[i];
}

// Each list is tested by itself, so a budget that has accounts but no categories still gets the
// default categories. nextId is called once for each record added, in table order.
void seedDefaults(BudgetData& data, const std::function<std::int64_t()>& nextId) {
  if (data.categories.empty()) {
    for (const char* name : kCategories) {
      Category c;
      c.id = nextId();
      c.name = name;
      c.color = defaultCategoryColor(name, 0);
      data.categories.push_back(std::move(c));
    }
  }
  if (data.accounts.empty()) {
    std::int64_t order = 0;
    for (const char* name : kAccounts) {
      Account a;
      a.id = nextId();
      a.name = name;
      a.display_order = order++;
      data.accounts.push_back(std::move(a));
    }
  }
  if (data.icons.empty()) {
    for (const auto& icon : kIcons) {
      Icon i;
      i.id = nextId();
      i.name = icon.name;
      // The prefix marks a glyph name as opposed to an address; transactionIconName strips it
      // again, so both must use the same text.
      i.url = std::string("builtin:") + icon.glyph;
      i.is_default = true;
      data.icons.push_back(std::move(i));
    }
  }
}

std::string categoryColorByName(const BudgetData& data, std::string_view name) {
  const std::int64_t i = findCategoryByName(data, name);
  if (i >= 0) {
    const Category& c = data.categories[static_cast<std::size_t>(i)];
    // The id serves as palette index, so a category without a colour of its own or a named one
    // keeps the same colour when the list is reordered.
    return c.color.empty() ? defaultCategoryColor(name, c.id) : c.color;
  }
  std::uint32_t h = 0;
  // Unsigned arithmetic wraps harmlessly on long names, and unsigned bytes keep the result
  // independent of the signedness of char. Case counts here: "ab" hashes to 97 * 31 + 98 = 3105,
  // entry 5, while "Ab" gives 2113, entry 3.
  for (unsigned char b : name) h = h * 31u + b;
  return kPalette[h % 10];
}

// Keywords match inside words too, and the order of the groups settles overlaps: "Phone bill"
// meets "phone bill" first and gives "bolt", while "Mobile phone" gives "phone".
std::string suggestIconName(std::string_view description) {
  const std::string text = qm::base::toLowerAscii(description);
  for (const auto& group : kIconGroups)
    for (const char* keyword : group.keywords)
      if (text.find(keyword) != std::string::npos) return group.glyph;
  return "tune";
}

std::string transactionIconName(const BudgetData& data, const Transaction& t) {
  return transactionIconName(data, t.icon_id, t.description);
}

std::string transactionIconName(const BudgetData& data, std::int64_t iconId, std::string_view description) {
  const std::int64_t i = findIcon(data, iconId);
  // An id that no icon has, for instance after its icon was removed, falls back to the
  // description.
  if (i < 0) return suggestIconName(description);
  const std::string& url = data.icons[static_cast<std::size_t>(i)].url;
  constexpr std::string_view kBuiltin = "builtin:";
  // compare shortens the range to the length of the address, so one shorter than the prefix is
  // simply unequal and is returned whole.
  if (url.compare(0, kBuiltin.size(), kBuiltin) == 0) return url.substr(kBuiltin.size());
  return url;
}

}  // namespace qm::budget
