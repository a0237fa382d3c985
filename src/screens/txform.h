#pragma once
// The transaction form: its openers, the check that turns it into a
// transaction, saving through the store, and its window with the question of
// how far an edit of a series reaches.
#include <string>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"
#include "budget/model.h"

namespace qm::screens {

using app::AppContext;
using budget::Date;

struct TxValidation {
  bool ok = false;
  budget::Transaction transaction;  // as far as the check got when not ok
  std::string error;
};

// Clears the form (the three dates stay) and presets the account.
void resetTxForm(AppContext& c);
void openNewTransaction(AppContext& c, int kind, const Date& date);
void openEditTransaction(AppContext& c, const budget::LedgerEntry& entry);
TxValidation validateTxForm(const AppContext& c);
// Saves at once, or asks first how far an edit of a stored series reaches.
void submitTxForm(AppContext& c);
void saveTxForm(AppContext& c, bool thisAndFollowing);

// "1st" .. "31st", "Last day".
std::vector<std::string> dayOfMonthLabels();
// "Every month", "January" .. "December".
std::vector<std::string> monthChoiceLabels();

void drawTxForm(AppContext& c);

}  // namespace qm::screens
