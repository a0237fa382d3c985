// The program's entry: run the application and report what stopped it.
#include <cstdio>
#include <exception>

#include "app/start.h"

int main() {
  try {
    return qm::app::runApplication();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quillmere stopped: %s\n", e.what());
    return 1;
  }
}
