// Markdown help pages, plain and with the extensions.
#include "fuzz_input.h"
#include "markdown/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qm::fuzz::textOf(data, size);
  for (const bool extended : {false, true})
    qm::fuzz::expectOnlyOwnErrors([&] { qm::markdown::parseMarkdown(text, extended); });
  return 0;
}
