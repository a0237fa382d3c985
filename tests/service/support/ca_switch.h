#pragma once
// What the tests build trusts the test service's authority named by
// QMERE_CA_FILE, as the program a configure builds never does: the network
// calls read it only through the source installed here.
#include <string>

#include "platform/desktop.h"
#include "service/netclient.h"

namespace qm::service::testing {

inline std::string caFileNamedByEnvironment() {
  return platform::environmentVariable("QMERE_CA_FILE").value_or("");
}

inline void listenToCaFileSwitch() { setCaFileSourceForTesting(&caFileNamedByEnvironment); }

}  // namespace qm::service::testing
