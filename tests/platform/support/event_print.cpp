/*
 * Prints an event kind by name; GoogleTest finds PrintTo through its namespace.
 */
#include "platform/support/event_print.h"

namespace qm::platform {
void PrintTo(EventKind kind, std::ostream* os) { *os << eventKindName(kind); }
}  // namespace qm::platform
