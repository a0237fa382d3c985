// Zip, gzip and tar readers. gunzip inflates without an output limit, so the
// input is capped: deflate expands at most about 1 032 times, which keeps an
// input within 64 MB of output.
#include "codecs/zip.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::bytesOf(data, size);
  qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::unzipBytes(input); });
  qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::tarFile(input, "package/index.json"); });
  if (size <= 64 * 1024) {
    qm::fuzz::expectOnlyOwnErrors([&] {
      const qm::base::Bytes tar = qm::codecs::gunzip(input);
      qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::tarFile(tar, "package/index.json"); });
    });
  }
  return 0;
}
