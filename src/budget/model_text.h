#pragma once
// The data set written straight to text: a save writes every record, and
// building a JSON value per record first costs more than writing it.
#include <functional>
#include <string>

#include "budget/model.h"

namespace qm::budget {

// The members of dumpJson(budgetDataToJson(data)) without its braces
// ("accounts":[...],...,"user":{...}), after which a caller may add members
// of its own and close the object.
// `spill`, when given, is called after each record (a save hands the text
// to its file in pieces).
void appendBudgetDataMembers(std::string& out, const BudgetData& data,
                             const std::function<void(std::string&)>& spill = {});

}  // namespace qm::budget
