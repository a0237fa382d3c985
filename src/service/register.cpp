#include "service/register.h"

#include "service/ed25519.h"

namespace qm::service {

void registerService(app::Hooks&) {
  // Module start-up, before any thread exists.
  initEd25519();
}

}  // namespace qm::service
