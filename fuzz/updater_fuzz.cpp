// The updater's outside inputs: the update answer, the manifest, version
// texts and a signature check. The first 96 bytes (when there are so many)
// are a signature and a key; the rest is the text.
#include <string_view>

#include "fuzz_input.h"
#include "service/ed25519.h"
#include "service/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole = qm::fuzz::textOf(data, size);
  qm::fuzz::expectOnlyOwnErrors([&] { qm::service::parseUpdateResponse(whole); });
  qm::fuzz::expectOnlyOwnErrors([&] { qm::service::parseManifest(whole); });
  const std::size_t half = size / 2;
  qm::fuzz::expectOnlyOwnErrors([&] {
    const int forward = qm::service::compareVersions(whole.substr(0, half), whole.substr(half));
    const int backward = qm::service::compareVersions(whole.substr(half), whole.substr(0, half));
    if (forward != -backward) __builtin_trap();
  });
  if (size >= 96) {
    const auto signature = qm::fuzz::bytesOf(data, 64);
    const auto key = qm::fuzz::bytesOf(data + 64, 32);
    const auto message = qm::fuzz::bytesOf(data + 96, size - 96);
    qm::fuzz::expectOnlyOwnErrors([&] { qm::service::ed25519Verify(message, signature, key); });
    qm::fuzz::expectOnlyOwnErrors(
        [&] { qm::service::verifyManifest(whole.substr(96), signature, {qm::base::Bytes(key.begin(), key.end())}); });
  }
  return 0;
}
