// CRC-32 (the reflected 0x04C11DB7 polynomial of zip, gzip and PNG).
//
// Two ways to the same value: eight table lookups per eight bytes, and on x86
// processors with carry-less multiplication a fold of 64 bytes per step (four
// 128-bit lanes, each multiplied forward by x^512 modulo the polynomial), then
// a Barrett reduction of the last 128 bits. The constants are the polynomial's
// residues in the bit-reflected domain; the table path is kept for other
// processors and short inputs, and tests hold the two to the same values.
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "codecs/png.h"
#include "codecs/processor_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_CRC_X86 1
#endif

namespace qm::codecs {

using qm::base::ByteView;

namespace {

// Table k maps a byte to its CRC contribution k bytes further on, so eight
// bytes are folded per step; table 0 is the classic one-byte table.
constexpr auto kCrcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}();

// The running register (before the final inversion) over n more bytes.
std::uint32_t crcTable(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrcTables;
  while (n >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c;
}

#ifdef QM_CRC_X86
// A lane carried forward by the residues in k, plus the lane that meets it.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The register over n bytes, n a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crcFold(std::uint32_t c, const std::uint8_t* p,
                                                                 std::size_t n) {
  const auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  // x^(512±32) and x^(128±32) modulo the polynomial: a lane's two halves
  // carried 64 and 16 bytes forward.
  const __m128i by64 = _mm_set_epi64x(0x01C6E41596, 0x0154442BD4);
  const __m128i by16 = _mm_set_epi64x(0x00CCAA009E, 0x01751997D0);
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = fold(x0, by64, load(p));
    x1 = fold(x1, by64, load(p + 16));
    x2 = fold(x2, by64, load(p + 32));
    x3 = fold(x3, by64, load(p + 48));
  }
  x0 = fold(fold(fold(x0, by16, x1), by16, x2), by16, x3);
  for (; n >= 16; p += 16, n -= 16) x0 = fold(x0, by16, load(p));

  // 128 bits to 64, then Barrett's reduction to the 32-bit register.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by16, 0x10));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, 0x0163CD6124), 0x00));
  const __m128i poly = _mm_set_epi64x(0x01F7011641, 0x01DB710641);  // (x^64 / P, P)
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool haveFold() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

using CrcPath = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

#ifdef QM_CRC_X86
std::uint32_t crcFolded(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  if (n >= 64) {
    const std::size_t bulk = n & ~std::size_t(15);
    c = crcFold(c, p, bulk);
    p += bulk;
    n -= bulk;
  }
  return crcTable(c, p, n);
}
#endif

std::uint32_t crcBest(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
#ifdef QM_CRC_X86
  if (n >= 64 && haveFold()) return crcFolded(c, p, n);
#endif
  return crcTable(c, p, n);
}

ProcessorPaths<CrcPath> crcPaths() {
  ProcessorPaths<CrcPath> out{{"table", crcTable}};
#ifdef QM_CRC_X86
  if (haveFold()) out.emplace_back("pclmul", crcFolded);
#endif
  return out;
}

std::uint32_t crcOver(ByteView data, std::int64_t start, std::int64_t count, CrcPath path) {
  const auto size = std::int64_t(data.size());
  if (start < 0 || start > size) throw qm::base::IndexError("CRC range outside the data");
  if (count < 0) count = size - start;
  if (count > size - start) throw qm::base::IndexError("CRC range outside the data");
  if (count == 0) return 0;
  return path(0xFFFFFFFFu, data.data() + start, std::size_t(count)) ^ 0xFFFFFFFFu;
}

}  // namespace

std::uint32_t crc32(ByteView data, std::int64_t start, std::int64_t count) {
  return crcOver(data, start, count, crcBest);
}

std::uint32_t crc32Continue(std::uint32_t crc, ByteView data) {
  if (data.empty()) return crc;
  return crcBest(crc ^ 0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu;
}

std::vector<std::string> crc32Paths() { return processorPathNames(crcPaths()); }

std::uint32_t crc32On(const std::string& path, ByteView data, std::int64_t start, std::int64_t count) {
  return crcOver(data, start, count, processorPath(crcPaths(), path, "CRC-32"));
}

}  // namespace qm::codecs
