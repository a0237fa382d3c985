#include "exchange/register.h"

#include "exchange/ical.h"
#include "exchange/ofx.h"

namespace qm::exchange {

void registerExchange(app::Hooks& h) {
  h.exportOfxFile = exportOfxFile;
  h.exportIcal = exportIcal;
}

}  // namespace qm::exchange
