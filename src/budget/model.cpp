#include "budget/model.h"

namespace qm::budget {

namespace {

template <typename T>
std::int64_t findById(const std::vector<T>& list, std::int64_t id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return static_cast<std::int64_t>(i);
  return -1;
}

template <typename T>
std::int64_t findByName(const std::vector<T>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<std::int64_t>(i);
  return -1;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

BudgetDataPtr newBudgetData() { return std::make_shared<BudgetData>(); }

std::int64_t findTransaction(const BudgetData& data, std::int64_t id) { return findById(data.transactions, id); }
std::int64_t findCategory(const BudgetData& data, std::int64_t id) { return findById(data.categories, id); }
std::int64_t findAccount(const BudgetData& data, std::int64_t id) {
  return id == 0 ? -1 : findById(data.accounts, id);
}
std::int64_t findIcon(const BudgetData& data, std::int64_t id) { return id == 0 ? -1 : findById(data.icons, id); }
std::int64_t findAdjustment(const BudgetData& data, std::int64_t id) {
  return findById(data.transaction_adjustments, id);
}
std::int64_t findCategoryByName(const BudgetData& data, std::string_view name) {
  return findByName(data.categories, name);
}
std::int64_t findAccountByName(const BudgetData& data, std::string_view name) {
  return findByName(data.accounts, name);
}

bool isTransfer(const Transaction& t) { return !t.transfer_to_account.empty(); }

bool isHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!isHexDigit(text[i])) return false;
  return true;
}

}  // namespace qm::budget
