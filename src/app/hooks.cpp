/*
 * Holds the one hook table, built on first use.
 */
#include "app/hooks.h"

namespace qm::app {

Hooks& hooks() {
  static Hooks table;
  return table;
}

void resetHooks() { hooks() = Hooks{}; }

}  // namespace qm::app
