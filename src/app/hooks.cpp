#include "app/hooks.h"

#include "app/standins.h"

namespace qm::app {

namespace {

Hooks standInHooks() {
  namespace s = standins;
  Hooks h;
  h.accountStartHook = s::accountStartHook;
  h.initLegalGate = s::initLegalGate;
  h.drawLegalPage = s::drawLegalPage;
  h.drawAccountPage = s::drawAccountPage;
  h.drawWelcome = s::drawWelcome;
  h.uploadAvatar = s::uploadAvatar;
  return h;
}

}  // namespace

Hooks& hooks() {
  static Hooks table = standInHooks();
  return table;
}

void resetHooks() { hooks() = standInHooks(); }

}  // namespace qm::app
