// The whole program as the tests run it against the stand-in service: the
// program's own main, and QMERE_CA_FILE listened to from before it starts.
#include "service/support/ca_switch.h"

namespace {

[[maybe_unused]] const bool listening = (qm::service::testing::listenToCaFileSwitch(), true);

}  // namespace
