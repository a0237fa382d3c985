#pragma once
// "Check for Updates": the dialog over the updater's state (service/updater.h).
#include <string>

#include "app/context.h"

namespace qm::screens {

// "quit", "restart" or the empty text.
std::string drawUpdateDialog(app::AppContext& c);

}  // namespace qm::screens
