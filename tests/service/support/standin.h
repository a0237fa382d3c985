#pragma once
// The stand-in web service (tools/testing/standin_service.py) as the tests
// see it. Under CTest a fixture starts one service for every test program
// and names it in a state file; a test program run on its own starts one for
// itself, which stops when the program ends. Where the service may not bind
// port 443 the tests that need it are skipped with the reason, never passed.
#include <string>

#include "base/json.h"
#include "service/netclient.h"

namespace qm::service::testing {

struct StandIn {
  std::string base;       // https://127.0.0.x
  std::string ca;         // the authority that signed its certificate (PEM)
  std::string untrusted;  // a listener whose certificate no known authority signed
  std::string wrongName;  // a listener whose certificate names another host
  std::string second;     // another host of the same service (the same tenants)
  std::string skip;       // why there is no service, when there is none
};

const StandIn& standIn();

// Options for a call that trusts the authority that signed the service's
// certificate.
HttpOptions trustStandIn();

// A base address of its own (https://127.0.0.x/t/<fresh name>), so tests
// running at the same time never see each other's users, scripts or log.
std::string newTenant();

// POSTs body to <tenant>/_control/<route> and returns the answer; a failure
// fails the test.
base::Json control(const std::string& tenant, const std::string& route, const base::Json& body);

// The log of requests of a tenant (control requests left out), oldest first.
base::Json requestLog(const std::string& tenant);

// Makes a verified user with one session token and returns the token.
std::string addUser(const std::string& tenant, const std::string& email, bool verified = true);

// The scripted answers of one path, queued in order.
void script(const std::string& tenant, const std::string& path, const base::Json& answers);

}  // namespace qm::service::testing

#define QM_NEED_STANDIN()                                                        \
  do {                                                                           \
    if (!::qm::service::testing::standIn().skip.empty())                         \
      GTEST_SKIP() << ::qm::service::testing::standIn().skip;                     \
  } while (0)
