#pragma once
// The calendar's dialogs: running balance, adjust amount, move, the delete
// question of a series, the question about the budget kept on this device,
// and the category and account managers. Their openers, the actions of their
// buttons, the confirm box's accepted actions, and the per-frame host.
#include <string>
#include <vector>

#include "app/context.h"
#include "budget/model.h"

namespace qm::screens {

using app::AppContext;
using app::Selection;
using budget::Date;

// ---- openers ----
void openBalanceForm(AppContext& c, const Date& date);
void openAdjustForm(AppContext& c, const Selection& s);
void openMoveForm(AppContext& c, const Selection& s);
void openRecurAsk(AppContext& c, const Selection& s);
void openMergeAsk(AppContext& c, std::int64_t transactionCount, std::int64_t balanceCount);
void openCategoryManager(AppContext& c);
void openAccountManager(AppContext& c);

// ---- actions ----
void applyConfirmedAction(AppContext& c);
void applyRunningBalance(AppContext& c);
void applyAdjustment(AppContext& c);
void applyMove(AppContext& c);
void deleteRecurOccurrence(AppContext& c);
void deleteRecurSeries(AppContext& c);

// The money text of a balance: two decimals, no grouping, "-" below zero.
std::string plainSignedAmount(double value);
// "... 14 transactions and 2 balances. Add it ..."
std::string mergeQuestionText(std::int64_t transactionCount, std::int64_t balanceCount);

// ---- category manager ----
extern const char* const kCategoryPalette[10];
std::string newCategoryColor(const budget::BudgetData& d);
void addCategoryFromForm(AppContext& c);
void startCategoryEdit(AppContext& c, const budget::Category& cat);
void saveCategoryEdit(AppContext& c);
void toggleCategoryHidden(AppContext& c, const budget::Category& cat);
void askDeleteCategory(AppContext& c, const budget::Category& cat);
std::int64_t categoryUseCount(const budget::BudgetData& d, const std::string& name);
// "Delete "Rent"? Its 2 transactions keep no category." (1: "transaction
// keeps"; none: "Its 0 transactions keep").
std::string deleteCategoryQuestion(const std::string& name, std::int64_t uses);
// Once the confirm box asking to delete an account's row has closed, however
// it was answered, the row leaves the edit form. (A category's row stays in
// it until its own Cancel.)
void endDeleteQuestion(AppContext& c, std::int64_t& currentId, bool& deleteAsked);

// ---- account manager ----
struct AccountTypeChoice {
  const char* stored;
  const char* label;
};
extern const AccountTypeChoice kAccountTypes[7];
// The index of a stored type, -1 when it is none of the seven.
int accountTypeIndex(const std::string& stored);
void addAccountFromForm(AppContext& c);
void startAccountEdit(AppContext& c, const budget::Account& a);
void saveAccountEdit(AppContext& c);
void toggleDefaultAccount(AppContext& c, std::int64_t accountId);
void askDeleteAccount(AppContext& c, const budget::Account& a);
// The balance text of an account, made when missing; the index into balanceTexts.
std::size_t balanceEntry(AppContext& c, std::int64_t accountId);
// What typing does to an entry: the text and the edited flag.
void editBalanceText(AppContext& c, std::int64_t accountId, const std::string& text);
void saveBalances(AppContext& c);

// ---- drawing ----
void drawDialogs(AppContext& c);

}  // namespace qm::screens
