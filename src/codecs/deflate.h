#pragma once
// Module deflate: compression to raw deflate streams (RFC 1951) and the zlib
// wrapper (RFC 1950). The output is fully determined by the input and level.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "codecs/progress.h"

namespace qm::codecs {

// Raw deflate stream of `data`. The level is clamped to 0..9; level 0 writes
// stored blocks only. Progress reports the input position every 65 536 bytes
// and (length, length) at the end (never at level 0). Inputs must stay below
// 2^31 bytes (positions are kept in 32 bits); larger ones raise RangeError.
qm::base::Bytes deflateData(qm::base::ByteView data, int level, const ProgressProc& progress = {});
// The same stream appended to `out` (its bytes before stay as they are).
void deflateAppend(qm::base::Bytes& out, qm::base::ByteView data, int level, const ProgressProc& progress = {});
// The stream deflateAppend makes of the pieces joined, made while they are
// handed over: only about the last 256 KiB of input is held at a time (at
// level 0, which stores, the whole input is held until finish). Bytes
// go to `out` (after what it holds) as blocks are finished; finish writes the
// last block, after which the stream takes nothing more.
class DeflateStream {
 public:
  DeflateStream(qm::base::Bytes& out, int level);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  void write(qm::base::ByteView piece);
  void finish();
  // A new stream after the output's end, at `level`, keeping the memory the
  // last one took; also after a stream left unfinished.
  void restart(int level);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The zip writer's entry point: deflateData over a byte string.
qm::base::Bytes deflateRaw(qm::base::ByteView data, int level, const ProgressProc& progress = {});

// zlib stream: header 0x78 and a level-dependent flag byte, the raw stream,
// then the Adler-32 of the input, most significant byte first.
qm::base::Bytes zlibCompress(qm::base::ByteView data, int level);
qm::base::Bytes zlibCompressString(std::string_view text, int level);

// Adler-32 (RFC 1950); empty input gives 1.
std::uint32_t adler32(qm::base::ByteView data);
// The ways this processor can compute it ("scalar" first, then any vector
// path); tests hold every path to the same values. adler32 takes the fastest.
// An unknown or unavailable path raises ValueError.
std::vector<std::string> adler32Paths();
std::uint32_t adler32On(const std::string& path, qm::base::ByteView data);

// Code lengths for `freqs`, none above maxLen, by a two-queue Huffman tree
// with the depth-overflow repair. Fewer than two used symbols still give two
// codes of length 1. More than 2^maxLen entries raise RangeError.
std::vector<int> limitedHuffman(const std::vector<int>& freqs, int maxLen);
// Canonical codes (RFC 1951 section 3.2.2), each bit-reversed over its length
// so it can be written least significant bit first; length 0 gives 0. A
// length above 15 raises IndexError.
std::vector<std::uint16_t> canonicalCodes(const std::vector<int>& lengths);

}  // namespace qm::codecs
