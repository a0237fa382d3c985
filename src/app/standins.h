#pragma once
// Stand-ins for the parts of the program that are not built yet. Those of the
// modules above the shell (the screens, reports and data exchange, help, the
// account, sync and update services with the terms-of-use gate) are the hook
// table's first entries (app/hooks.h).
// Each does the least that lets the program run, under the name its module will
// give it; those modules replace them one by one.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context.h"

namespace qm::app {

namespace standins {

// Account, sync, updates.
void accountStartHook(AppContext& c);

}  // namespace standins

}  // namespace qm::app
