// Run while the build is configured: exit 0 only when the argument is the
// base64 of a usable Ed25519 public key (service/ed25519.h).
#include <cstdio>

#include "base/base64.h"
#include "base/bytes.h"
#include "service/ed25519.h"

// Only signature checks hash; the key check never does.
namespace qm::codecs {
qm::base::Bytes sha512(qm::base::ByteView) { return qm::base::Bytes(64); }
}  // namespace qm::codecs

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto key = qm::base::decodeBase64(argv[1]);
  if (!key || key->size() != 32) {
    std::puts("not 44 base64 characters of 32 bytes");
    return 1;
  }
  if (!qm::service::ed25519KeyUsable(qm::base::toBytes(*key))) {
    std::puts("not a point of the curve, or one of small order");
    return 1;
  }
  return 0;
}
