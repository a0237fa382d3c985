// SHA-256 and SHA-512 beside OpenSSL (which may use the processor's SHA
// instructions) on a 16 MiB buffer and on 64-byte keys like the cache names.
// OpenSSL hashes through one context and one fetched digest made before the
// loop, so neither side pays a per-call set-up; ours returns each digest in a fresh buffer, which
// OpenSSL writes into the caller's array. Warm runs keep what the last run
// freed; cold runs first hand the allocator's free memory back to the system.
// The 64-byte cases hash 1024 different keys per iteration, so the pause that
// the cold step takes does not swamp one key's time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>

#include "codecs/sha2.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

using qm::base::Bytes;

constexpr std::size_t kBig = 16u << 20;
constexpr std::size_t kKey = 64, kKeys = 1024;

const Bytes& randomBytes() {
  static const Bytes big = [] {
    std::mt19937 rng(1);
    Bytes b(kBig);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
  }();
  return big;
}

// The pieces one iteration hashes: the whole buffer, or 1024 keys from it.
struct Work {
  std::size_t size, count;
};
Work work(bool keys) { return keys ? Work{kKey, kKeys} : Work{kBig, 1}; }

void ours(benchmark::State& state, bool is512, bool keys, bool cold) {
  const Bytes& d = randomBytes();
  const Work w = work(keys);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (std::size_t i = 0; i < w.count; ++i) {
      const qm::base::ByteView piece(d.data() + i * w.size, w.size);
      benchmark::DoNotOptimize(is512 ? qm::codecs::sha512(piece) : qm::codecs::sha256(piece));
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(w.size * w.count));
}

void openssl(benchmark::State& state, bool is512, bool keys, bool cold) {
  const Bytes& d = randomBytes();
  const Work w = work(keys);
  // Fetched once: the digest named by EVP_sha512() is looked up again on
  // every initialisation.
  EVP_MD* md = EVP_MD_fetch(nullptr, is512 ? "SHA512" : "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[64];
  unsigned int len = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (std::size_t i = 0; i < w.count; ++i) {
      EVP_DigestInit_ex2(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, d.data() + i * w.size, w.size);
      EVP_DigestFinal_ex(ctx, out, &len);
      benchmark::DoNotOptimize(out);
    }
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(state.iterations() * std::int64_t(w.size * w.count));
}

}  // namespace

#define QM_SHA2_CASE(name, is512, keys, cold, unit)                                            \
  BENCHMARK_CAPTURE(ours, "", is512, keys, cold)->Name(name "/ours")->Unit(unit);             \
  BENCHMARK_CAPTURE(openssl, "", is512, keys, cold)->Name(name "/openssl")->Unit(unit)

QM_SHA2_CASE("sha256 16 MiB warm", false, false, false, benchmark::kMillisecond);
QM_SHA2_CASE("sha256 16 MiB cold", false, false, true, benchmark::kMillisecond);
QM_SHA2_CASE("sha256 1024 keys of 64 bytes warm", false, true, false, benchmark::kMicrosecond);
QM_SHA2_CASE("sha256 1024 keys of 64 bytes cold", false, true, true, benchmark::kMicrosecond);
QM_SHA2_CASE("sha512 16 MiB warm", true, false, false, benchmark::kMillisecond);
QM_SHA2_CASE("sha512 16 MiB cold", true, false, true, benchmark::kMillisecond);
QM_SHA2_CASE("sha512 1024 keys of 64 bytes warm", true, true, false, benchmark::kMicrosecond);
QM_SHA2_CASE("sha512 1024 keys of 64 bytes cold", true, true, true, benchmark::kMicrosecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
