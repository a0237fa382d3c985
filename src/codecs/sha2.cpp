// Module sha2.
//
// SHA-256 uses the processor's SHA instructions when it has them, SHA-512 its
// vector units for the message schedule and BMI2 rotations for the rounds.
//
// Invariants: whole blocks are read straight from the caller's bytes; only
// the padded tail (the last r < B bytes, 0x80, zeros and the bit length) is
// copied, into a buffer of two blocks, which is all the padding can ever need.
#include "codecs/sha2.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "codecs/processor_paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QM_SHA_X86 1
#endif

namespace qm::codecs {

using qm::base::Bytes;
using qm::base::ByteView;

namespace {

constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint64_t kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

constexpr std::array<std::uint32_t, 8> kInit256 = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::array<std::uint64_t, 8> kInit512 = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

inline std::uint32_t rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

void compress256(std::array<std::uint32_t, 8>& h, const std::uint8_t* p) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t)
    w[t] = (std::uint32_t(p[4 * t]) << 24) | (std::uint32_t(p[4 * t + 1]) << 16) |
           (std::uint32_t(p[4 * t + 2]) << 8) | p[4 * t + 3];
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 = k + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kK256[t] + w[t];
    const std::uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

void compress512(std::array<std::uint64_t, 8>& h, const std::uint8_t* p) {
  std::uint64_t w[80];
  for (int t = 0; t < 16; ++t) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[8 * t + i];
    w[t] = v;
  }
  for (int t = 16; t < 80; ++t) {
    const std::uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
    const std::uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int t = 0; t < 80; ++t) {
    const std::uint64_t t1 = k + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kK512[t] + w[t];
    const std::uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

#ifdef QM_SHA_X86
// SHA-256 with the processor's SHA extensions: the same function, four rounds
// per pair of instructions. The state is kept as the ABEF/CDGH halves the
// instructions want and converted back after the last block.
__attribute__((target("sha,sse4.1,ssse3"))) void compress256Blocks(std::array<std::uint32_t, 8>& h,
                                                                   const std::uint8_t* p, std::size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                 // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);           // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);   // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);        // CDGH
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i saved0 = state0, saved1 = state1;
    __m128i m[4];
    for (int g = 0; g < 16; ++g) {
      __m128i& w = m[g & 3];
      if (g < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
      } else {
        // W[t..t+3] from W[t-16..t-1]: sigma0 terms, the W[t-7] terms, then sigma1.
        __m128i x = _mm_sha256msg1_epu32(w, m[(g + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4));
        w = _mm_sha256msg2_epu32(x, m[(g + 3) & 3]);
      }
      __m128i msg = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kK256[4 * g])));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    }
    state0 = _mm_add_epi32(state0, saved0);
    state1 = _mm_add_epi32(state1, saved1);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), state1);
}

bool haveShaExtensions() {
  static const bool have = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
  }();
  return have;
}
#endif

// Whole blocks of SHA-256, through the SHA extensions when the processor has them.
void compress256Many(std::array<std::uint32_t, 8>& h, const std::uint8_t* p, std::size_t blocks) {
#ifdef QM_SHA_X86
  if (haveShaExtensions()) {
    compress256Blocks(h, p, blocks);
    return;
  }
#endif
  for (std::size_t k = 0; k < blocks; ++k) compress256(h, p + 64 * k);
}

#ifdef QM_SHA_X86
// SHA-512 for processors with AVX2 and BMI2. The message schedule runs in
// vector registers, one block to each 128-bit lane (the pairs of words it
// shifts never cross a lane), so one instruction schedules two blocks in
// AVX2's registers and four in AVX-512's, and is stored as W[t] + K[t]. The
// rounds of a group of blocks run on scalar registers, unrolled, rorx
// rotating without touching the flags, while the schedule of the next group
// is worked in between them: the vector work hides behind the rounds instead
// of standing before them.
//
// Rounds come in two forms. The lean one (22 operations) takes Ch and Maj in
// their three-operation forms and adds the rotations last; five operations
// stand between one e and the next. The short one (24) keeps four there and
// between one a and the next: d + h + W + Ch is summed before Sigma1(e)
// joins it, T1 is taken back out as e' - d, and Maj(a, b, c) = (b & c) +
// (a & (b ^ c)), the two halves disjoint, whose halves for the next round
// are ready one operation after a. Measured, the short form wins in the
// AVX-512 groups, whose schedule work comes every eight rounds or more
// sparsely, the lean one where a block's own schedule is worked between its
// rounds. On Zen 3, which rotates on only two of its four scalar units and
// issues six instructions a cycle, every operation counts: the AVX2 pairs
// take the lean form in assembly below, where the order of its operations
// is ours and not the compiler's.
//
// GCC for Windows spills 256- and 512-bit values to stack slots it has not
// aligned, so there both paths schedule one block at a time in 128-bit
// registers (the "avx512" one with its single-instruction rotations), as
// both do here for short inputs.
#define QM_S512_ROR(x, n) (((x) >> (n)) | ((x) << (64 - (n))))

// Word t of this block's schedule: the pairs of all lanes lie side by side.
#define QM_S512_AT(t, LANES) (((t) / 2) * 2 * (LANES) + ((t) & 1))

#define QM_S512_ROUND_LEAN(a, b, c, d, e, f, g, h, t)                                         \
  {                                                                                           \
    const std::uint64_t t1 = (h + wk[t] + (g ^ (e & (f ^ g)))) +                              \
                             (QM_S512_ROR(e, 14) ^ QM_S512_ROR(e, 18) ^ QM_S512_ROR(e, 41));  \
    const std::uint64_t ab = a ^ b;                                                           \
    const std::uint64_t t2 = (QM_S512_ROR(a, 28) ^ QM_S512_ROR(a, 34) ^ QM_S512_ROR(a, 39)) + \
                             (b ^ (ab & bXorC));                                              \
    bXorC = ab;                                                                               \
    d += t1;                                                                                  \
    h = t1 + t2;                                                                              \
  }

#define QM_S512_ROUND_SHORT(a, b, c, d, e, f, g, h, t, LANES)                              \
  {                                                                                        \
    const std::uint64_t hw = h + wk[QM_S512_AT(t, LANES)];                                 \
    const std::uint64_t s1 = QM_S512_ROR(e, 14) ^ QM_S512_ROR(e, 18) ^ QM_S512_ROR(e, 41); \
    const std::uint64_t next = ((d + hw) + (g ^ (e & (f ^ g)))) + s1;                      \
    const std::uint64_t t1 = next - d;                                                     \
    const std::uint64_t s0 = QM_S512_ROR(a, 28) ^ QM_S512_ROR(a, 34) ^ QM_S512_ROR(a, 39); \
    const std::uint64_t maj = bAndC + (a & bXorC);                                         \
    bXorC = a ^ b;                                                                         \
    bAndC = a & b;                                                                         \
    d = next;                                                                              \
    h = (t1 + maj) + s0;                                                                   \
  }

// The vector operations of each width: X 128 bits (one lane), Y 256 (two),
// Z 512 (four; in the forms with a full mask, as GCC 12's plain ones start
// from an undefined value its warnings flag). LOAD takes the 16 bytes at
// offset 16 * j of each of n >= 1 blocks, repeating the last block in lanes
// past n, so nothing past the caller's blocks is read.
#define QM_S512_BYTE_ORDER _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL)
// Lane k's bytes: those of block k, or of the last block n - 1 past it.
#define QM_S512_LANE(q, n, k) QM_X_LOAD((q) + 128 * ((n) > (k) ? (k) : (n) - 1), 1)
#define QM_X_T __m128i
#define QM_X_ALIGN(hi, lo) _mm_alignr_epi8(hi, lo, 8)
#define QM_X_ROR(x, n) _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - (n)))
#define QM_X_ROR512(x, n) _mm_ror_epi64(x, n)
#define QM_X_XOR3(a, b, c) _mm_xor_si128(_mm_xor_si128(a, b), c)
#define QM_X_SRL _mm_srli_epi64
#define QM_X_ADD _mm_add_epi64
#define QM_X_PAIR(q) _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))
#define QM_X_STORE(q, v) _mm_store_si128(reinterpret_cast<__m128i*>(q), v)
#define QM_X_SWAP(v) _mm_shuffle_epi8(v, QM_S512_BYTE_ORDER)
#define QM_X_LOAD(q, n) QM_X_PAIR(q)

#define QM_Y_T __m256i
#define QM_Y_ALIGN(hi, lo) _mm256_alignr_epi8(hi, lo, 8)
#define QM_Y_ROR(x, n) _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - (n)))
#define QM_Y_XOR3(a, b, c) _mm256_xor_si256(_mm256_xor_si256(a, b), c)
#define QM_Y_SRL _mm256_srli_epi64
#define QM_Y_ADD _mm256_add_epi64
#define QM_Y_PAIR(q) _mm256_broadcastsi128_si256(QM_X_PAIR(q))
#define QM_Y_STORE(q, v) _mm256_store_si256(reinterpret_cast<__m256i*>(q), v)
#define QM_Y_SWAP(v) _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(QM_S512_BYTE_ORDER))
#define QM_Y_LOAD(q, n) \
  _mm256_inserti128_si256(_mm256_zextsi128_si256(QM_X_LOAD(q, 1)), QM_S512_LANE(q, n, 1), 1)

#define QM_Z_T __m512i
#define QM_Z_ALIGN(hi, lo) _mm512_alignr_epi8(hi, lo, 8)
#define QM_Z_ROR(x, n) _mm512_maskz_ror_epi64(0xFF, x, n)
#define QM_Z_XOR3(a, b, c) _mm512_ternarylogic_epi64(a, b, c, 0x96)
#define QM_Z_SRL(x, n) _mm512_maskz_srli_epi64(0xFF, x, n)
#define QM_Z_ADD _mm512_add_epi64
#define QM_Z_PAIR(q) _mm512_maskz_broadcast_i64x2(0xFF, QM_X_PAIR(q))
#define QM_Z_STORE(q, v) _mm512_store_si512(reinterpret_cast<__m512i*>(q), v)
#define QM_Z_SWAP(v) _mm512_shuffle_epi8(v, _mm512_maskz_broadcast_i32x4(0xFFFF, QM_S512_BYTE_ORDER))
#define QM_Z_LOAD(q, n)                                                                             \
  _mm512_inserti64x2(_mm512_inserti64x2(_mm512_inserti64x2(_mm512_zextsi128_si512(QM_X_LOAD(q, 1)), \
                                                           QM_S512_LANE(q, n, 1), 1),               \
                                        QM_S512_LANE(q, n, 2), 2),                                  \
                     QM_S512_LANE(q, n, 3), 3)

// The first 16 words of the n blocks at q into w and, with K added, into out.
#define QM_S512_LOAD(V, LANES, out, q, n)                                                      \
  _Pragma("GCC unroll 8") for (int j = 0; j < 8; ++j) {                                        \
    w[j] = QM_##V##_SWAP(QM_##V##_LOAD((q) + 16 * j, n));                                      \
    QM_##V##_STORE((out) + 2 * (LANES) * j, QM_##V##_ADD(w[j], QM_##V##_PAIR(kK512 + 2 * j))); \
  }

// Words t, t + 1 (t even, 16 <= t < 80) from the pairs before them, into out;
// w[r] holds the pair t - 16, with r = (t / 2) mod 8 known when compiled.
#define QM_S512_STEP(V, ROR, LANES, r, t, out)                                                      \
  {                                                                                                 \
    const QM_##V##_T w15 = QM_##V##_ALIGN(w[((r) + 1) & 7], w[r]);       /* W[t-15], W[t-14] */     \
    const QM_##V##_T w7 = QM_##V##_ALIGN(w[((r) + 5) & 7], w[((r) + 4) & 7]); /* W[t-7], W[t-6] */  \
    const QM_##V##_T w2 = w[((r) + 7) & 7];                                    /* W[t-2], W[t-1] */ \
    const QM_##V##_T s0 = QM_##V##_XOR3(ROR(w15, 1), ROR(w15, 8), QM_##V##_SRL(w15, 7));            \
    const QM_##V##_T s1 = QM_##V##_XOR3(ROR(w2, 19), ROR(w2, 61), QM_##V##_SRL(w2, 6));             \
    w[r] = QM_##V##_ADD(QM_##V##_ADD(w[r], s0), QM_##V##_ADD(w7, s1));                              \
    QM_##V##_STORE((out) + (LANES) * (t), QM_##V##_ADD(w[r], QM_##V##_PAIR(kK512 + (t))));          \
  }

// One block at a time in 128-bit registers, its schedule worked 16 rounds
// ahead of the rounds that use it: for inputs too short for a group's
// schedule, worked before the first round, to pay for itself, and on Windows.
#define QM_S512_SINGLE(NAME, TARGET, ROR)                                                               \
  __attribute__((target(TARGET))) void NAME(std::array<std::uint64_t, 8>& state, const std::uint8_t* p, \
                                            std::size_t blocks) {                                       \
    alignas(16) std::uint64_t schedule[80];                                                             \
    const std::uint64_t* const wk = schedule;                                                           \
    QM_X_T w[8];                                                                                        \
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                               \
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                               \
    for (; blocks > 0; --blocks, p += 128) {                                                            \
      QM_S512_LOAD(X, 1, schedule, p, 1)                                                                \
      const std::uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;               \
      std::uint64_t bXorC = b ^ c;                                                                      \
      _Pragma("GCC unroll 10") for (int i = 0; i < 80; i += 8) {                                        \
        if (i < 64) {                                                                                   \
          QM_S512_STEP(X, ROR, 1, (i / 2) & 7, i + 16, schedule)                                        \
          QM_S512_STEP(X, ROR, 1, (i / 2 + 1) & 7, i + 18, schedule)                                    \
          QM_S512_STEP(X, ROR, 1, (i / 2 + 2) & 7, i + 20, schedule)                                    \
          QM_S512_STEP(X, ROR, 1, (i / 2 + 3) & 7, i + 22, schedule)                                    \
        }                                                                                               \
        QM_S512_ROUND_LEAN(a, b, c, d, e, f, g, h, i + 0)                                               \
        QM_S512_ROUND_LEAN(h, a, b, c, d, e, f, g, i + 1)                                               \
        QM_S512_ROUND_LEAN(g, h, a, b, c, d, e, f, i + 2)                                               \
        QM_S512_ROUND_LEAN(f, g, h, a, b, c, d, e, i + 3)                                               \
        QM_S512_ROUND_LEAN(e, f, g, h, a, b, c, d, i + 4)                                               \
        QM_S512_ROUND_LEAN(d, e, f, g, h, a, b, c, i + 5)                                               \
        QM_S512_ROUND_LEAN(c, d, e, f, g, h, a, b, i + 6)                                               \
        QM_S512_ROUND_LEAN(b, c, d, e, f, g, h, a, i + 7)                                               \
      }                                                                                                 \
      a += a0; b += b0; c += c0; d += d0; e += e0; f += f0; g += g0; h += h0;                           \
    }                                                                                                   \
    state = {a, b, c, d, e, f, g, h};                                                                   \
  }

// Blocks in groups of LANES. Each block of a full group works its share of
// the next group's 32 schedule steps, 4 / LANES of them every eight rounds.
// Fewer than two groups' blocks go to SINGLE.
#define QM_S512_GROUPS(NAME, TARGET, V, ROR, LANES, SINGLE)                                             \
  __attribute__((target(TARGET))) void NAME(std::array<std::uint64_t, 8>& state, const std::uint8_t* p, \
                                            std::size_t blocks) {                                       \
    if (blocks < 2 * (LANES)) return SINGLE(state, p, blocks);                                          \
    alignas(64) std::uint64_t schedules[2][80 * (LANES)];                                               \
    QM_##V##_T w[8];                                                                                    \
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                               \
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                               \
    std::size_t n = std::min<std::size_t>(blocks, LANES);                                               \
    QM_S512_LOAD(V, LANES, schedules[0], p, n)                                                          \
    _Pragma("GCC unroll 32") for (int t = 16; t < 80; t += 2)                                           \
        QM_S512_STEP(V, ROR, LANES, (t / 2) & 7, t, schedules[0])                                       \
    for (int current = 0;; current ^= 1) {                                                              \
      const std::size_t rest = blocks - n;                                                              \
      std::uint64_t* ahead = schedules[current ^ 1];                                                    \
      if (rest > 0) { QM_S512_LOAD(V, LANES, ahead, p + 128 * n, std::min<std::size_t>(rest, LANES)) }  \
      for (std::size_t k = 0; k < n; ++k) {                                                             \
        const std::uint64_t* wk = schedules[current] + 2 * k;                                           \
        const std::uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;             \
        std::uint64_t bXorC = b ^ c, bAndC = b & c;                                                     \
        _Pragma("GCC unroll 10") for (int i = 0; i < 80; i += 8) {                                      \
          if (rest > 0 && i < 64) {                                                                     \
            _Pragma("GCC unroll 4") for (int s = 0; s < 4 / (LANES); ++s) {                             \
              const int q = (i / 8) * (4 / (LANES)) + s; /* this block's step, mod 8 as the group's */  \
              QM_S512_STEP(V, ROR, LANES, q & 7, 16 + 2 * (int(k) * (32 / (LANES)) + q), ahead)         \
            }                                                                                           \
          }                                                                                             \
          QM_S512_ROUND_SHORT(a, b, c, d, e, f, g, h, i + 0, LANES)                                     \
          QM_S512_ROUND_SHORT(h, a, b, c, d, e, f, g, i + 1, LANES)                                     \
          QM_S512_ROUND_SHORT(g, h, a, b, c, d, e, f, i + 2, LANES)                                     \
          QM_S512_ROUND_SHORT(f, g, h, a, b, c, d, e, i + 3, LANES)                                     \
          QM_S512_ROUND_SHORT(e, f, g, h, a, b, c, d, i + 4, LANES)                                     \
          QM_S512_ROUND_SHORT(d, e, f, g, h, a, b, c, i + 5, LANES)                                     \
          QM_S512_ROUND_SHORT(c, d, e, f, g, h, a, b, i + 6, LANES)                                     \
          QM_S512_ROUND_SHORT(b, c, d, e, f, g, h, a, i + 7, LANES)                                     \
        }                                                                                               \
        a += a0; b += b0; c += c0; d += d0; e += e0; f += f0; g += g0; h += h0;                         \
      }                                                                                                 \
      if (rest == 0) break;                                                                             \
      p += 128 * n;                                                                                     \
      blocks = rest;                                                                                    \
      n = std::min<std::size_t>(rest, LANES);                                                           \
    }                                                                                                   \
    state = {a, b, c, d, e, f, g, h};                                                                   \
  }

// Eight rounds of the given form on the words at wk, whose pairs lie LANES apart.
#define QM_S512_EIGHT(ROUND, LANES)                       \
  ROUND(a, b, c, d, e, f, g, h, QM_S512_AT(0, LANES)) \
  ROUND(h, a, b, c, d, e, f, g, QM_S512_AT(1, LANES)) \
  ROUND(g, h, a, b, c, d, e, f, QM_S512_AT(2, LANES)) \
  ROUND(f, g, h, a, b, c, d, e, QM_S512_AT(3, LANES)) \
  ROUND(e, f, g, h, a, b, c, d, QM_S512_AT(4, LANES)) \
  ROUND(d, e, f, g, h, a, b, c, QM_S512_AT(5, LANES)) \
  ROUND(c, d, e, f, g, h, a, b, QM_S512_AT(6, LANES)) \
  ROUND(b, c, d, e, f, g, h, a, QM_S512_AT(7, LANES))

#ifdef _WIN32
QM_S512_SINGLE(compress512Avx2, "avx2,bmi2", QM_X_ROR)
QM_S512_SINGLE(compress512Avx512, "avx2,bmi2,avx512f,avx512vl", QM_X_ROR512)
#else
QM_S512_SINGLE(compress512Avx512Single, "avx2,bmi2,avx512f,avx512vl", QM_X_ROR512)
QM_S512_GROUPS(compress512Avx512, "avx2,bmi2,avx512f,avx512vl,avx512bw,avx512dq", Z, QM_Z_ROR, 4,
               compress512Avx512Single)

// The AVX2 paths keep their loops rolled, eight rounds to a turn: unrolled
// whole, a block's rounds and schedule outgrow the decoded-instruction cache
// of processors such as AMD's Zen 3, whose decoders then pass four
// instructions a cycle where the rounds want five or six.
//
// A rotation by whole bytes is one byte shuffle where shifts take three
// (measured, it pays in the single block's steps, not in the pairs').
#define QM_S512_ROR8 _mm_set_epi64x(0x080f0e0d0c0b0a09LL, 0x0007060504030201LL)

// Words t, t + 1 of one block (t even) from the words before it: at =
// words + t, out = the W + K words + t, k = K + t; last holds words t - 2,
// t - 1 and comes back with t, t + 1, so the chain from step to step stays
// in a register.
__attribute__((target("avx2,bmi2"), always_inline)) inline void stepOne(std::uint64_t* at, std::uint64_t* out,
                                                                        const std::uint64_t* k, __m128i& last) {
  const __m128i w16 = _mm_load_si128(reinterpret_cast<const __m128i*>(at - 16));
  const __m128i w15 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 15));
  const __m128i w7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 7));
  const __m128i s0 = QM_X_XOR3(QM_X_ROR(w15, 1), _mm_shuffle_epi8(w15, QM_S512_ROR8), QM_X_SRL(w15, 7));
  const __m128i s1 = QM_X_XOR3(QM_X_ROR(last, 19), QM_X_ROR(last, 61), QM_X_SRL(last, 6));
  last = QM_X_ADD(QM_X_ADD(w16, s0), QM_X_ADD(w7, s1));
  QM_X_STORE(at, last);
  QM_X_STORE(out, QM_X_ADD(last, QM_X_PAIR(k)));
}

// One block at a time, each eight rounds working the words sixteen ahead.
__attribute__((target("avx2,bmi2"))) void compress512Avx2Single(std::array<std::uint64_t, 8>& state,
                                                                const std::uint8_t* p, std::size_t blocks) {
  alignas(16) std::uint64_t words[80];
  alignas(16) std::uint64_t schedule[80];
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (; blocks > 0; --blocks, p += 128) {
    __m128i last;
    _Pragma("GCC unroll 8") for (int j = 0; j < 8; ++j) {
      last = QM_X_SWAP(QM_X_LOAD(p + 16 * j, 1));
      QM_X_STORE(words + 2 * j, last);
      QM_X_STORE(schedule + 2 * j, QM_X_ADD(last, QM_X_PAIR(kK512 + 2 * j)));
    }
    const std::uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
    std::uint64_t bXorC = b ^ c;
    const std::uint64_t* wk = schedule;
    std::uint64_t* at = words + 16;
    std::uint64_t* out = schedule + 16;
    const std::uint64_t* kt = kK512 + 16;
    _Pragma("GCC unroll 1") for (; wk != schedule + 64; wk += 8, at += 8, out += 8, kt += 8) {
      stepOne(at, out, kt, last);
      stepOne(at + 2, out + 2, kt + 2, last);
      stepOne(at + 4, out + 4, kt + 4, last);
      stepOne(at + 6, out + 6, kt + 6, last);
      QM_S512_EIGHT(QM_S512_ROUND_LEAN, 1)
    }
    _Pragma("GCC unroll 1") for (; wk != schedule + 80; wk += 8) { QM_S512_EIGHT(QM_S512_ROUND_LEAN, 1) }
    a += a0; b += b0; c += c0; d += d0; e += e0; f += f0; g += g0; h += h0;
  }
  state = {a, b, c, d, e, f, g, h};
}

// The AVX2 pairs' rounds are written out in assembly: the lean form, its
// operands named by the rotation the unrolled source applies, so no value is
// moved from round to round (22 scalar operations and two register copies a
// round), and the next pair's two schedule steps threaded through the eight
// rounds, one vector operation after every third scalar one. On Zen 3 these
// rounds alone take about six cycles, where GCC's order of its own took
// nearly seven; the steps cost them 0.6 cycles more as a block between
// rounds, about 0.1 spread out like this.
//
// Measured there and slower or no better, in the pairs: the middle form
// (e' four operations from e, T1 as e' - d, 23 operations) or the short one
// in assembly; each round's e-side placed before the last round's a-side;
// the vector operations every second, fourth or sixth scalar one, spread
// evenly, or from the fifth round on; sigma0's rotation by a byte as one
// shuffle; the round's operations in the best of a search of their orders
// (3% faster alone, nothing in the whole); the rounds in assembly with the
// steps left between them in C; in C, the lean, short or middle form in
// either loop or alternating; the byte-shuffle rotation in the steps; a
// block's steps spread over all ten turns, or the pair's first block taking
// them all; loops aligned to 64 bytes; slots padded off a 4 KiB stride.
#define QM_S512_R(r) "%[" #r "]"

// Round t of eight (names rotated by the caller): x holds b ^ c on entry and
// y takes a ^ b, the next round's x, so the two swap names each round; t and
// u are scratch, and y too until it takes a ^ b. v0 to v7 are the vector
// operations woven in.
#define QM_S512_ASM_ROUND(a, b, c, d, e, f, g, h, x, y, off, v0, v1, v2, v3, v4, v5, v6, v7) \
  "addq " #off "(%[wk]), " QM_S512_R(h) "\n\t" v0                                               \
  "movq " QM_S512_R(f) ", %[u]\n\t"                                                             \
  "xorq " QM_S512_R(g) ", %[u]\n\t"                                                             \
  "rorxq $14, " QM_S512_R(e) ", %[t]\n\t" v1                                                    \
  "andq " QM_S512_R(e) ", %[u]\n\t"                                                             \
  "rorxq $18, " QM_S512_R(e) ", " QM_S512_R(y) "\n\t"                                           \
  "xorq " QM_S512_R(g) ", %[u]\n\t" v2                                  /* u = Ch(e, f, g) */  \
  "xorq " QM_S512_R(y) ", %[t]\n\t"                                                             \
  "rorxq $41, " QM_S512_R(e) ", " QM_S512_R(y) "\n\t"                                           \
  "addq %[u], " QM_S512_R(h) "\n\t" v3                                                          \
  "xorq " QM_S512_R(y) ", %[t]\n\t"                                     /* t = Sigma1(e) */    \
  "addq %[t], " QM_S512_R(h) "\n\t"                                     /* h = T1 */           \
  "addq " QM_S512_R(h) ", " QM_S512_R(d) "\n\t" v4                      /* d = e' */           \
  "rorxq $28, " QM_S512_R(a) ", %[t]\n\t"                                                       \
  "rorxq $34, " QM_S512_R(a) ", %[u]\n\t"                                                       \
  "xorq %[u], %[t]\n\t" v5                                                                      \
  "rorxq $39, " QM_S512_R(a) ", %[u]\n\t"                                                       \
  "movq " QM_S512_R(a) ", " QM_S512_R(y) "\n\t"                                                 \
  "xorq " QM_S512_R(b) ", " QM_S512_R(y) "\n\t" v6                                              \
  "andq " QM_S512_R(y) ", " QM_S512_R(x) "\n\t"                                                 \
  "xorq %[u], %[t]\n\t"                                                 /* t = Sigma0(a) */    \
  "xorq " QM_S512_R(b) ", " QM_S512_R(x) "\n\t" v7                      /* x = Maj(a, b, c) */ \
  "addq " QM_S512_R(x) ", " QM_S512_R(h) "\n\t"                                                 \
  "addq %[t], " QM_S512_R(h) "\n\t"
// Lets a list of eight vector operations fill the round's last parameters.
#define QM_S512_ASM_ROUND_V(...) QM_S512_ASM_ROUND(__VA_ARGS__)
#define QM_S512_NO_VECTOR "", "", "", "", "", "", "", ""

// Eight rounds on the W + K words at wk (pairs four words apart), each taking
// eight vector operations from the lists V0 to V7.
#define QM_S512_ASM_EIGHT(V0, V1, V2, V3, V4, V5, V6, V7)         \
  QM_S512_ASM_ROUND_V(a, b, c, d, e, f, g, h, x, y, 0, V0)   \
  QM_S512_ASM_ROUND_V(h, a, b, c, d, e, f, g, y, x, 8, V1)   \
  QM_S512_ASM_ROUND_V(g, h, a, b, c, d, e, f, x, y, 32, V2)  \
  QM_S512_ASM_ROUND_V(f, g, h, a, b, c, d, e, y, x, 40, V3)  \
  QM_S512_ASM_ROUND_V(e, f, g, h, a, b, c, d, x, y, 64, V4)  \
  QM_S512_ASM_ROUND_V(d, e, f, g, h, a, b, c, y, x, 72, V5)  \
  QM_S512_ASM_ROUND_V(c, d, e, f, g, h, a, b, x, y, 96, V6)  \
  QM_S512_ASM_ROUND_V(b, c, d, e, f, g, h, a, y, x, 104, V7)

// stepPair twice, for words t, t + 1 and t + 2, t + 3 of both blocks (at =
// the slot's words + 2t; byte offsets), in eight lists of eight. The first
// reads W[t-2], W[t-1] back from memory; the second takes them from the
// first's result in ymm6. Sigma0 and sigma1 of the schedule xor their
// shifted halves, which never overlap.
#define QM_S512_STEPS_0                                                                             \
  "vmovdqa -256(%[at]), %%ymm0\n\t", "vmovdqa -224(%[at]), %%ymm1\n\t",                            \
      "vpalignr $8, %%ymm0, %%ymm1, %%ymm1\n\t", "vmovdqa -32(%[at]), %%ymm6\n\t",                \
      "vmovdqa -96(%[at]), %%ymm2\n\t", "vpalignr $8, -128(%[at]), %%ymm2, %%ymm2\n\t",          \
      "vpsrlq $1, %%ymm1, %%ymm3\n\t", "vpsllq $63, %%ymm1, %%ymm4\n\t"
#define QM_S512_STEPS_1                                                                             \
  "vpxor %%ymm4, %%ymm3, %%ymm3\n\t", "vpsrlq $8, %%ymm1, %%ymm4\n\t",                               \
      "vpxor %%ymm4, %%ymm3, %%ymm3\n\t", "vpsllq $56, %%ymm1, %%ymm4\n\t",                          \
      "vpxor %%ymm4, %%ymm3, %%ymm3\n\t", "vpsrlq $7, %%ymm1, %%ymm4\n\t",                           \
      "vpxor %%ymm4, %%ymm3, %%ymm3\n\t", "vpaddq %%ymm0, %%ymm3, %%ymm3\n\t"
#define QM_S512_STEPS_2                                                                             \
  "vpaddq %%ymm2, %%ymm3, %%ymm3\n\t", "vpsrlq $19, %%ymm6, %%ymm5\n\t",                             \
      "vpsllq $45, %%ymm6, %%ymm4\n\t", "vpxor %%ymm4, %%ymm5, %%ymm5\n\t",                          \
      "vpsrlq $61, %%ymm6, %%ymm4\n\t", "vpxor %%ymm4, %%ymm5, %%ymm5\n\t",                          \
      "vpsllq $3, %%ymm6, %%ymm4\n\t", "vpxor %%ymm4, %%ymm5, %%ymm5\n\t"
#define QM_S512_STEPS_3                                                                             \
  "vpsrlq $6, %%ymm6, %%ymm4\n\t", "vpxor %%ymm4, %%ymm5, %%ymm5\n\t",                               \
      "vpaddq %%ymm5, %%ymm3, %%ymm6\n\t", "vmovdqa %%ymm6, (%[at])\n\t",                            \
      "vpaddq 2560(%[at]), %%ymm6, %%ymm7\n\t", "vmovdqa %%ymm7, 1280(%[at])\n\t",                  \
      "vmovdqa -224(%[at]), %%ymm0\n\t", "vmovdqa -192(%[at]), %%ymm1\n\t"
#define QM_S512_STEPS_4                                                                             \
  "vpalignr $8, %%ymm0, %%ymm1, %%ymm1\n\t", "vmovdqa -64(%[at]), %%ymm2\n\t",                       \
      "vpalignr $8, -96(%[at]), %%ymm2, %%ymm2\n\t", "vpsrlq $1, %%ymm1, %%ymm3\n\t",                \
      "vpsllq $63, %%ymm1, %%ymm4\n\t", "vpxor %%ymm4, %%ymm3, %%ymm3\n\t",                          \
      "vpsrlq $8, %%ymm1, %%ymm4\n\t", "vpxor %%ymm4, %%ymm3, %%ymm3\n\t"
#define QM_S512_STEPS_5                                                                             \
  "vpsllq $56, %%ymm1, %%ymm4\n\t", "vpxor %%ymm4, %%ymm3, %%ymm3\n\t",                              \
      "vpsrlq $7, %%ymm1, %%ymm4\n\t", "vpxor %%ymm4, %%ymm3, %%ymm3\n\t",                           \
      "vpaddq %%ymm0, %%ymm3, %%ymm3\n\t", "vpaddq %%ymm2, %%ymm3, %%ymm3\n\t",                       \
      "vpsrlq $19, %%ymm6, %%ymm5\n\t", "vpsllq $45, %%ymm6, %%ymm4\n\t"
#define QM_S512_STEPS_6                                                                             \
  "vpxor %%ymm4, %%ymm5, %%ymm5\n\t", "vpsrlq $61, %%ymm6, %%ymm4\n\t",                              \
      "vpxor %%ymm4, %%ymm5, %%ymm5\n\t", "vpsllq $3, %%ymm6, %%ymm4\n\t",                           \
      "vpxor %%ymm4, %%ymm5, %%ymm5\n\t", "vpsrlq $6, %%ymm6, %%ymm4\n\t",                           \
      "vpxor %%ymm4, %%ymm5, %%ymm5\n\t", "vpaddq %%ymm5, %%ymm3, %%ymm6\n\t"
#define QM_S512_STEPS_7                                                                             \
  "vmovdqa %%ymm6, 32(%[at])\n\t", "vpaddq 2592(%[at]), %%ymm6, %%ymm7\n\t",                         \
      "vmovdqa %%ymm7, 1312(%[at])\n\t", "", "", "", "", ""

// The state, the Maj carry and the scratch registers the rounds name.
#define QM_S512_ASM_STATE                                                                        \
  [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f), [g] "+r"(g), \
      [h] "+r"(h), [x] "+r"(bXorC), [y] "=&r"(spare), [t] "=&r"(t), [u] "=&r"(u)

// A pair's slot: its words W[t] as the schedule works them, the W[t] + K[t]
// the rounds read, and K's pairs in each lane, so that one pointer and fixed
// offsets reach all three.
constexpr int kSlotWk = 160, kSlotK = 320, kSlotSize = 480;
static_assert(kSlotWk == 160 && kSlotK == 320, "the pair steps' byte offsets above");

// Words t, t + 1 of both blocks of a pair (t even) from the words before
// them, read back from memory, as the step comes at a turn of a rolled loop;
// at = the slot's words + 2t.
__attribute__((target("avx2,bmi2"), always_inline)) inline void stepPair(std::uint64_t* at) {
#define QM_S512_WORDS(u) _mm256_load_si256(reinterpret_cast<const __m256i*>(at + (u)))
  const __m256i w16 = QM_S512_WORDS(-32), w15 = QM_Y_ALIGN(QM_S512_WORDS(-28), w16);
  const __m256i w7 = QM_Y_ALIGN(QM_S512_WORDS(-12), QM_S512_WORDS(-16)), w2 = QM_S512_WORDS(-4);
  const __m256i s0 = QM_Y_XOR3(QM_Y_ROR(w15, 1), QM_Y_ROR(w15, 8), QM_Y_SRL(w15, 7));
  const __m256i s1 = QM_Y_XOR3(QM_Y_ROR(w2, 19), QM_Y_ROR(w2, 61), QM_Y_SRL(w2, 6));
  const __m256i next = QM_Y_ADD(QM_Y_ADD(w16, s0), QM_Y_ADD(w7, s1));
  QM_Y_STORE(at, next);
  QM_Y_STORE(at + kSlotWk, QM_Y_ADD(next, QM_S512_WORDS(kSlotK)));
#undef QM_S512_WORDS
}

// Blocks in pairs, one to each 128-bit lane of the schedule; each block of
// a full pair works half the next pair's 32 steps, two every eight rounds.
// Fewer than four blocks go one at a time.
__attribute__((target("avx2,bmi2"))) void compress512Avx2(std::array<std::uint64_t, 8>& state, const std::uint8_t* p,
                                                          std::size_t blocks) {
  if (blocks < 4) return compress512Avx2Single(state, p, blocks);
  alignas(32) std::uint64_t slots[2][kSlotSize];  // this pair's and the next
  for (auto& slot : slots)
    for (int t = 0; t < 80; t += 2) QM_Y_STORE(slot + kSlotK + 2 * t, QM_Y_PAIR(kK512 + t));
  QM_Y_T w[8];
#define QM_S512_LOAD_PAIR(slot, q, n)                                   \
  {                                                                     \
    QM_S512_LOAD(Y, 2, (slot) + kSlotWk, q, n)                          \
    for (int j = 0; j < 8; ++j) QM_Y_STORE((slot) + 4 * j, w[j]);       \
  }
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  std::size_t n = 2;
  QM_S512_LOAD_PAIR(slots[0], p, n)
  _Pragma("GCC unroll 1") for (int t = 16; t < 80; t += 2) stepPair(slots[0] + 2 * t);
  for (int current = 0;; current ^= 1) {
    const std::size_t rest = blocks - n;
    std::uint64_t* ahead = slots[current ^ 1];
    if (rest > 0) QM_S512_LOAD_PAIR(ahead, p + 128 * n, std::min<std::size_t>(rest, 2))
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t* wk = slots[current] + kSlotWk + 2 * k;
      const std::uint64_t* const end = wk + 160;
      const std::uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
      std::uint64_t bXorC = b ^ c, spare, t, u;
      // One pointer stepped by a constant: index arithmetic, or more
      // pointers than the registers hold, would take the scalar units the
      // rounds are short of.
      if (rest > 0) {
        std::uint64_t* at = ahead + 2 * (16 + 32 * int(k));
        _Pragma("GCC unroll 1") for (const std::uint64_t* stop = wk + 128; wk != stop; wk += 16, at += 8) {
          __asm__(QM_S512_ASM_EIGHT(QM_S512_STEPS_0, QM_S512_STEPS_1, QM_S512_STEPS_2, QM_S512_STEPS_3,
                                    QM_S512_STEPS_4, QM_S512_STEPS_5, QM_S512_STEPS_6, QM_S512_STEPS_7)
                  : QM_S512_ASM_STATE
                  : [wk] "r"(wk), [at] "r"(at)
                  : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
        }
      }
      _Pragma("GCC unroll 1") for (; wk != end; wk += 16) {
        __asm__(QM_S512_ASM_EIGHT(QM_S512_NO_VECTOR, QM_S512_NO_VECTOR, QM_S512_NO_VECTOR, QM_S512_NO_VECTOR,
                                  QM_S512_NO_VECTOR, QM_S512_NO_VECTOR, QM_S512_NO_VECTOR, QM_S512_NO_VECTOR)
                : QM_S512_ASM_STATE
                : [wk] "r"(wk)
                : "cc", "memory");
      }
      a += a0; b += b0; c += c0; d += d0; e += e0; f += f0; g += g0; h += h0;
    }
    if (rest == 0) break;
    p += 128 * n;
    blocks = rest;
    n = std::min<std::size_t>(rest, 2);
  }
  state = {a, b, c, d, e, f, g, h};
}
#undef QM_S512_LOAD_PAIR
#undef QM_S512_ROR8
#endif
#undef QM_S512_EIGHT
#undef QM_S512_AT
#undef QM_S512_BYTE_ORDER
#undef QM_S512_LANE
#undef QM_S512_GROUPS
#undef QM_S512_LOAD
#undef QM_S512_ROR
#undef QM_S512_ROUND_LEAN
#undef QM_S512_ASM_EIGHT
#undef QM_S512_ASM_ROUND
#undef QM_S512_ASM_ROUND_V
#undef QM_S512_ASM_STATE
#undef QM_S512_NO_VECTOR
#undef QM_S512_R
#undef QM_S512_STEPS_0
#undef QM_S512_STEPS_1
#undef QM_S512_STEPS_2
#undef QM_S512_STEPS_3
#undef QM_S512_STEPS_4
#undef QM_S512_STEPS_5
#undef QM_S512_STEPS_6
#undef QM_S512_STEPS_7
#undef QM_S512_ROUND_SHORT
#undef QM_S512_SINGLE
#undef QM_S512_STEP
#undef QM_X_ADD
#undef QM_X_ALIGN
#undef QM_X_LOAD
#undef QM_X_PAIR
#undef QM_X_ROR
#undef QM_X_ROR512
#undef QM_X_SRL
#undef QM_X_STORE
#undef QM_X_SWAP
#undef QM_X_T
#undef QM_X_XOR3
#undef QM_Y_ADD
#undef QM_Y_ALIGN
#undef QM_Y_LOAD
#undef QM_Y_PAIR
#undef QM_Y_ROR
#undef QM_Y_SRL
#undef QM_Y_STORE
#undef QM_Y_SWAP
#undef QM_Y_T
#undef QM_Y_XOR3
#undef QM_Z_ADD
#undef QM_Z_ALIGN
#undef QM_Z_LOAD
#undef QM_Z_PAIR
#undef QM_Z_ROR
#undef QM_Z_SRL
#undef QM_Z_STORE
#undef QM_Z_SWAP
#undef QM_Z_T
#undef QM_Z_XOR3

// What the "avx512" path needs (outside Windows its byte shuffles and
// 64-bit lane inserts take BW and DQ too).
bool haveAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

// The fastest block function this processor runs, or null for the portable rounds.
using Compress512Blocks = void (*)(std::array<std::uint64_t, 8>&, const std::uint8_t*, std::size_t);
Compress512Blocks fastCompress512() {
  static const Compress512Blocks fn = []() -> Compress512Blocks {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) return nullptr;
    if (haveAvx512()) return compress512Avx512;
    return compress512Avx2;
  }();
  return fn;
}
#endif

// Whole blocks of SHA-512, through the vector schedule when the processor has it.
void compress512Many(std::array<std::uint64_t, 8>& h, const std::uint8_t* p, std::size_t blocks) {
#ifdef QM_SHA_X86
  if (const auto fast = fastCompress512()) {
    fast(h, p, blocks);
    return;
  }
#endif
  for (std::size_t k = 0; k < blocks; ++k) compress512(h, p + 128 * k);
}

// The padded tail of one or two blocks after the r < B bytes at `rest`, for a
// message of `total` bytes. The tail fits one block when the 0x80 byte and
// the length field (8 bytes for SHA-256, 16 for SHA-512, whose upper half
// stays zero) fit after the rest.
template <typename State, std::size_t B, std::size_t LengthField, typename Compress>
void finishTail(State& state, const std::uint8_t* rest, std::size_t r, std::uint64_t total, Compress compress) {
  std::uint8_t tail[2 * B] = {};
  if (r) std::memcpy(tail, rest, r);
  tail[r] = 0x80;
  const std::size_t blocks = r + 1 + LengthField <= B ? 1 : 2;
  const std::uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * B - 1 - std::size_t(i)] = std::uint8_t(bits >> (8 * i));
  compress(state, tail, blocks);
}

// Shared driver: whole blocks, then the padded tail.
template <typename State, std::size_t B, std::size_t LengthField, typename Compress>
void digest(State& state, ByteView data, Compress compress) {
  const std::size_t whole = data.size() / B * B;
  compress(state, data.data(), whole / B);
  finishTail<State, B, LengthField>(state, data.data() + whole, data.size() - whole, data.size(), compress);
}

std::string hexOf(const Bytes& d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * d.size());
  for (std::uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Bytes bytesOf256(const std::array<std::uint32_t, 8>& state) {
  Bytes out(32);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[std::size_t(4 * i + j)] = std::uint8_t(state[std::size_t(i)] >> (24 - 8 * j));
  return out;
}

}  // namespace

void sha256Block(std::array<std::uint32_t, 8>& state, ByteView data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < 64) throw qm::base::IndexError("SHA-256 block outside the data");
  compress256(state, data.data() + offset);
}

void sha512Block(std::array<std::uint64_t, 8>& state, ByteView data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < 128) throw qm::base::IndexError("SHA-512 block outside the data");
  compress512(state, data.data() + offset);
}

namespace {

using Compress256 = void (*)(std::array<std::uint32_t, 8>&, const std::uint8_t*, std::size_t);

Bytes sha256By(ByteView data, Compress256 compress) {
  auto state = kInit256;
  digest<std::array<std::uint32_t, 8>, 64, 8>(state, data, compress);
  return bytesOf256(state);
}

void compress256Portable(std::array<std::uint32_t, 8>& h, const std::uint8_t* p, std::size_t blocks) {
  for (std::size_t k = 0; k < blocks; ++k) compress256(h, p + 64 * k);
}

// The block functions by name, those this processor cannot run left out.
ProcessorPaths<Compress256> sha256Functions() {
  ProcessorPaths<Compress256> out{{"portable", compress256Portable}};
#ifdef QM_SHA_X86
  if (haveShaExtensions()) out.emplace_back("sha", compress256Blocks);
#endif
  return out;
}

}  // namespace

Bytes sha256(ByteView data) { return sha256By(data, compress256Many); }

std::vector<std::string> sha256Paths() { return processorPathNames(sha256Functions()); }

Bytes sha256On(const std::string& path, ByteView data) {
  return sha256By(data, processorPath(sha256Functions(), path, "SHA-256"));
}

std::string sha256Hex(ByteView data) { return hexOf(sha256(data)); }

// ---- SHA-256 in pieces --------------------------------------------------------------
//
// Invariant: `pending` holds the pendingSize < 64 bytes after the last whole
// block; whole blocks of a piece go to the compression straight from the
// caller's bytes, so large pieces take the same path as sha256().

Sha256Stream sha256Start() {
  Sha256Stream s;
  s.state = kInit256;
  return s;
}

void sha256Add(Sha256Stream& s, ByteView data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  s.length += n;
  if (s.pendingSize) {
    const std::size_t take = std::min(n, 64 - s.pendingSize);
    std::memcpy(s.pending.data() + s.pendingSize, p, take);
    s.pendingSize += take;
    p += take;
    n -= take;
    if (s.pendingSize < 64) return;
    compress256Many(s.state, s.pending.data(), 1);
    s.pendingSize = 0;
  }
  compress256Many(s.state, p, n / 64);
  s.pendingSize = n % 64;
  if (s.pendingSize) std::memcpy(s.pending.data(), p + n / 64 * 64, s.pendingSize);
}

Bytes sha256Finish(const Sha256Stream& s) {
  auto state = s.state;
  finishTail<std::array<std::uint32_t, 8>, 64, 8>(state, s.pending.data(), s.pendingSize, s.length,
                                                   compress256Many);
  return bytesOf256(state);
}

std::string sha256FinishHex(const Sha256Stream& s) { return hexOf(sha256Finish(s)); }

namespace {

using Compress512 = void (*)(std::array<std::uint64_t, 8>&, const std::uint8_t*, std::size_t);

void compress512Portable(std::array<std::uint64_t, 8>& h, const std::uint8_t* p, std::size_t blocks) {
  for (std::size_t k = 0; k < blocks; ++k) compress512(h, p + 128 * k);
}

Bytes sha512By(ByteView data, Compress512 compress) {
  auto state = kInit512;
  digest<std::array<std::uint64_t, 8>, 128, 16>(state, data, compress);
  // Each word read once into a local: stores through the byte pointer could
  // otherwise alias the state, and each byte would read its word again.
  Bytes out(64);
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t word = state[std::size_t(i)];
    for (int j = 0; j < 8; ++j) out[std::size_t(8 * i + j)] = std::uint8_t(word >> (56 - 8 * j));
  }
  return out;
}

// The block functions by name, those this processor cannot run left out.
ProcessorPaths<Compress512> sha512Functions() {
  ProcessorPaths<Compress512> out{{"portable", compress512Portable}};
#ifdef QM_SHA_X86
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) out.emplace_back("avx2", compress512Avx2);
  if (fastCompress512() == compress512Avx512) out.emplace_back("avx512", compress512Avx512);
#endif
  return out;
}

}  // namespace

Bytes sha512(ByteView data) { return sha512By(data, compress512Many); }

std::vector<std::string> sha512Paths() { return processorPathNames(sha512Functions()); }

Bytes sha512On(const std::string& path, ByteView data) {
  return sha512By(data, processorPath(sha512Functions(), path, "SHA-512"));
}

}  // namespace qm::codecs
