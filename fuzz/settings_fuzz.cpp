// The settings and session files, which people may edit by hand: reading
// them never fails, whatever they hold, so no error of any kind may escape.
#include "app/settings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qm::fuzz::textOf(data, size);
  const qm::app::Settings settings = qm::app::settingsFromText(text);
  qm::app::settingsFromText(qm::app::settingsText(settings));
  const qm::app::Session session = qm::app::sessionFromText(text);
  qm::app::sessionFromText(qm::app::sessionText(session));
  return 0;
}
