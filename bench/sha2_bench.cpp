// SHA-256 and SHA-512 beside OpenSSL (which may use the processor's SHA
// instructions) on a 16 MiB buffer and on 64-byte keys like the cache names.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>

#include "codecs/sha2.h"
#include "ratio_report.h"

namespace {

using qm::base::Bytes;

const Bytes& data(std::size_t n) {
  static const Bytes big = [] {
    std::mt19937 rng(1);
    Bytes b(16 << 20);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
  }();
  static Bytes small;
  if (n == big.size()) return big;
  small.assign(big.begin(), big.begin() + std::ptrdiff_t(n));
  return small;
}

void ours(benchmark::State& state, bool is512, std::size_t n) {
  const Bytes& d = data(n);
  for (auto _ : state) benchmark::DoNotOptimize(is512 ? qm::codecs::sha512(d) : qm::codecs::sha256(d));
  state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

void openssl(benchmark::State& state, bool is512, std::size_t n) {
  const Bytes& d = data(n);
  unsigned char md[64];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(d.data(), d.size(), md, &len, is512 ? EVP_sha512() : EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

}  // namespace

BENCHMARK_CAPTURE(ours, "", false, 16u << 20)->Name("sha256 16 MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openssl, "", false, 16u << 20)->Name("sha256 16 MiB/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, "", false, 64u)->Name("sha256 64 bytes/ours");
BENCHMARK_CAPTURE(openssl, "", false, 64u)->Name("sha256 64 bytes/openssl");
BENCHMARK_CAPTURE(ours, "", true, 16u << 20)->Name("sha512 16 MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openssl, "", true, 16u << 20)->Name("sha512 16 MiB/openssl")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
