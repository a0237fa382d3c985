#include "app/hooks.h"

#include "app/standins.h"

namespace qm::app {

namespace {

Hooks standInHooks() {
  namespace s = standins;
  Hooks h;
  h.accountStartHook = s::accountStartHook;
  return h;
}

}  // namespace

Hooks& hooks() {
  static Hooks table = standInHooks();
  return table;
}

void resetHooks() { hooks() = standInHooks(); }

}  // namespace qm::app
