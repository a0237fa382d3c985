// The network calls as the program has them, without the source of an
// authority the tests install: the test service's authority named by
// QMERE_CA_FILE must not replace the system's certificates. Exits 0 when it
// does not.
#include <cstdio>
#include <cstdlib>

#include "service/netclient.h"

int main() {
  ::setenv("QMERE_CA_FILE", "/tmp/the-test-service-ca.pem", 1);
  const std::string ca = qm::service::caFileFromEnvironment();
  if (!ca.empty()) {
    std::printf("a build without the tests trusts QMERE_CA_FILE (%s)\n", ca.c_str());
    return 1;
  }
  std::puts("a build without the tests ignores QMERE_CA_FILE");
  return 0;
}
