// Stand-ins: see standins.h.
#include "app/standins.h"

namespace qm::app {

namespace standins {

// ---- account, sync, updates -------------------------------------------------------

void accountStartHook(AppContext&) {}

}  // namespace standins

}  // namespace qm::app
