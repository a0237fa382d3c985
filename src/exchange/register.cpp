#include "exchange/register.h"

#include "exchange/ical.h"
#include "exchange/ofx.h"

namespace qm::exchange {

void registerExchange(app::Hooks& hooks) {
  hooks.exportOfxFile = exportOfxFile;
  hooks.exportIcal = exportIcal;
}

}  // namespace qm::exchange
