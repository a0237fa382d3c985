#pragma once
// Dates written as ISO text in test cases.
#include "budget/dates.h"

namespace qm::budget::testing {

inline Date isoDate(const char* text) { return parseIso(text); }

}  // namespace qm::budget::testing
