#pragma once
// Puts this module's entries into the shell's hook table (every page, dialog
// and card); the program's main.cpp calls it before the application starts.
#include "app/hooks.h"

namespace qm::screens {

void registerScreens(app::Hooks& hooks);

}  // namespace qm::screens
