#pragma once
// Readable names for event kinds in test failure messages.
#include <ostream>

#include "platform/input.h"

namespace qm::platform {
void PrintTo(EventKind kind, std::ostream* os);
}
