// Ed25519 beside OpenSSL's. The input chooses a key, a message and what to do
// with a signature: OpenSSL signs (ours must accept that signature), or the
// input's own 64 bytes stand as one, possibly after one change to a signed one
// (ours must accept nothing OpenSSL refuses).
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "service/ed25519.h"

namespace {

bool opensslVerifies(qm::base::ByteView message, qm::base::ByteView signature, qm::base::ByteView key) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// OpenSSL's key pair of the 32-byte seed, and its signature of the message.
bool opensslSign(const std::uint8_t* seed, qm::base::ByteView message, std::uint8_t publicKey[32],
                 std::uint8_t signature[64]) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
  if (!pkey) return false;
  std::size_t keyLength = 32, signatureLength = 64;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_PKEY_get_raw_public_key(pkey, publicKey, &keyLength) == 1 && ctx &&
                  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestSign(ctx, signature, &signatureLength, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok && keyLength == 32 && signatureLength == 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // mode, then 32 bytes of seed or key, then 64 of signature (own modes), then the message.
  if (size < 1 + 32) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* keyBytes = data + 1;
  if (mode == 0) {
    // OpenSSL signs with the seed; ours accepts.
    const qm::base::ByteView message(data + 33, size - 33);
    std::uint8_t key[32], signature[64];
    qm::fuzz::require(opensslSign(keyBytes, message, key, signature), "OpenSSL could not sign");
    qm::fuzz::require(qm::service::ed25519Verify(message, {signature, 64}, {key, 32}), "refused what OpenSSL signed");
    qm::fuzz::require(qm::service::ed25519KeyUsable({key, 32}), "a key OpenSSL made is not usable");
    return 0;
  }
  if (size < 1 + 32 + 64) return 0;
  std::uint8_t key[32], signature[64];
  std::memcpy(signature, data + 33, 64);
  const qm::base::ByteView message(data + 97, size - 97);
  if (mode == 1) {
    // A signature of OpenSSL's, then the input's bytes laid over part of it:
    // near misses that reach deep into the check.
    std::uint8_t own[64];
    qm::fuzz::require(opensslSign(keyBytes, message, key, own), "OpenSSL could not sign");
    const std::size_t at = signature[0] % 64, length = 1 + signature[1] % 8;
    for (std::size_t i = 0; i < length && at + i < 64; ++i) own[at + i] ^= signature[2 + i];
    std::memcpy(signature, own, 64);
  } else {
    std::memcpy(key, keyBytes, 32);
  }
  const bool ours = qm::service::ed25519Verify(message, {signature, 64}, {key, 32});
  if (ours) qm::fuzz::require(opensslVerifies(message, {signature, 64}, {key, 32}), "accepted what OpenSSL refuses");
  return 0;
}
