#pragma once
// The sample budget: ordinary records marked is_demo, dated in the month of the
// day handed in, journaled like any change and removed by removeDemoData.
#include <cstdint>
#include <string>

#include "budget/dates.h"
#include "budget/model.h"
#include "budget/store.h"

namespace qm::budget {

// Replaces any earlier sample with a fresh one for today's month.
void fillDemoBudget(Store& s, const Date& today);

// Id of the first icon bearing exactly this name; 0 when none does.
std::int64_t iconIdByName(const BudgetData& d, const std::string& name);

// Day `day` of the month of `month`, lowered to the month's last day.
Date demoDate(std::int64_t day, const Date& month);

// One row of the sample; icon_id and id are left 0.
Transaction makeDemoTransaction(const Date& date, double amount, const std::string& description,
                                const std::string& category, const std::string& account,
                                const std::string& iconName, const std::string& rule,
                                bool payOnBusinessDay, bool payEarly);

}  // namespace qm::budget
