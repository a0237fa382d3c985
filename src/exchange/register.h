#pragma once
// Puts this module's entries into the shell's hook table (the OFX and
// iCalendar exports); the program's main.cpp calls it before the application
// starts.
#include "app/hooks.h"

namespace qm::exchange {

void registerExchange(app::Hooks& hooks);

}  // namespace qm::exchange
