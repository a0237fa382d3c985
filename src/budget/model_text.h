#pragma once
// The data set written straight to text: a save writes every record, and
// building a JSON value per record first costs more than writing it.
#include <string>

#include "budget/model.h"

namespace qm::budget {

// The members of dumpJson(budgetDataToJson(data)) without its braces
// ("accounts":[...],...,"user":{...}), after which a caller may add members
// of its own and close the object.
void appendBudgetDataMembers(std::string& out, const BudgetData& data);

}  // namespace qm::budget
