#pragma once
// The defaults of a new budget (categories, accounts, icons), category colours
// and the icon glyph suggested for a transaction.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "budget/model.h"

namespace qm::budget {

// The named colour of a category name (ASCII case ignored), else palette entry
// (index floor-mod 10).
std::string defaultCategoryColor(std::string_view name, std::int64_t index);

// Fills each of categories, accounts and icons, in that order and only when
// empty, with the defaults; nextId hands out each new record's id.
void seedDefaults(BudgetData& data, const std::function<std::int64_t()>& nextId);

// The colour a category name is shown in: its own, its default, or for a name
// no category has a palette entry chosen by a hash of the name.
std::string categoryColorByName(const BudgetData& data, std::string_view name);

// The built-in glyph suggested for a description ("tune" when nothing matches).
std::string suggestIconName(std::string_view description);

// The glyph name, or custom icon address, shown for a transaction.
std::string transactionIconName(const BudgetData& data, const Transaction& t);
// The same from the transaction's icon id and description.
std::string transactionIconName(const BudgetData& data, std::int64_t iconId, std::string_view description);

}  // namespace qm::budget
