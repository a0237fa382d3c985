#include "app/start_trace.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/switches.h"
#include "base/errors.h"
#include "base/files.h"

namespace qm::app {

namespace {

struct StartTrace {
  std::string path;
  std::string text;
  bool written = false;  // the first frame's marks are out: later marks follow at once
};

StartTrace& trace() {
  static StartTrace t = [] {
    StartTrace made;
    made.path = envText("QMERE_START_TRACE");
    return made;
  }();
  return t;
}

}  // namespace

void markStart(std::string_view step) {
  StartTrace& t = trace();
  if (t.path.empty()) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  t.text.append(step);
  t.text += ' ';
  t.text += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  t.text += '\n';
  if (t.written) writeStartTrace();
}

void writeStartTrace() {
  StartTrace& t = trace();
  if (t.path.empty()) return;
  t.written = true;
  try {
    base::writeFile(t.path + ".part", t.text);
    base::moveFile(t.path + ".part", t.path);
  } catch (const base::Error&) {
    // The benchmark that asked finds no trace and says so.
  }
}

}  // namespace qm::app
