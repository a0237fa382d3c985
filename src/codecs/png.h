#pragma once
// Module png: inflate (RFC 1951, optionally behind a zlib header), the Image
// type, PNG decoding and encoding, and the program's CRC-32.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "codecs/progress.h"

namespace qm::codecs {

// ---- Inflate ---------------------------------------------------------------

// Decodes the deflate stream in `data`. With `zlib` the two header bytes are
// skipped unread; the Adler-32 trailer and anything after the final block are
// ignored. `sizeHint` only sets the first reservation of the output (it is
// capped at what the input could possibly yield). With `maxOutput` >= 0
// decoding stops as soon as the output passes that many bytes and the result
// then holds exactly maxOutput + 1 bytes, so a caller comparing the length with
// the size it expects sees the overrun. Progress reports input bytes consumed
// at the start of each block. Malformed input raises qm::base::ValueError.
qm::base::Bytes inflate(qm::base::ByteView data, bool zlib, const ProgressProc& progress = {},
                        std::int64_t sizeHint = 0, std::int64_t maxOutput = -1);
// The same into `out`, whose earlier contents are replaced; the memory it
// holds is reused, so a caller inflating many streams in turn touches no fresh
// pages for the ones that fit. On an error `out` is left empty.
void inflateInto(qm::base::Bytes& out, qm::base::ByteView data, bool zlib, const ProgressProc& progress = {},
                 std::int64_t sizeHint = 0, std::int64_t maxOutput = -1);
// The same output handed to `sink` in pieces, in order, instead of held
// whole: only the last 32 KiB a stream may refer back to and the piece being
// filled (about a megabyte) are kept. Each piece is valid during its call only.
// Errors as inflate's; the pieces before one have been handed over already.
void inflateToSink(qm::base::ByteView data, bool zlib, const std::function<void(qm::base::ByteView)>& sink);
// The ways this processor can run inflate's main loop ("scalar" first, then
// any path using processor extensions); inflate takes the last. inflateOn
// decodes as inflate does on the named path; tests hold every path to the
// scalar one's output and errors. An unknown path raises ValueError.
std::vector<std::string> inflatePaths();
qm::base::Bytes inflateOn(const std::string& path, qm::base::ByteView data, bool zlib, std::int64_t maxOutput = -1);

// ---- Images ----------------------------------------------------------------

// A raster image: rows from the top, each row from the left, `channels` bytes
// per pixel (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  qm::base::Bytes pixels;
};
using ImagePtr = std::shared_ptr<Image>;

// Zeroed image; the byte count must be a non-negative size (else ValueError).
ImagePtr newImage(int width, int height, int channels);
// Turns the image upside down in place.
void flipRows(Image& image);
// Drops one holder.
inline void destroyImage(ImagePtr& image) { image.reset(); }

// ---- PNG -------------------------------------------------------------------

// Any colour type, bit depth and interlacing to 8-bit RGBA (4 channels).
// Progress is reported in thousandths (total 1000). A picture wider or taller
// than maxSide fails before anything is allocated: the output's size follows
// the header, not the data, so pictures from outside pass their own bound.
ImagePtr decodePng(qm::base::ByteView data, const ProgressProc& progress = {}, std::uint32_t maxSide = 65536);

// Undoes one PNG row filter in place. `prev` holds the restored previous row
// (zeros for the first row of a pass); `distance` is the filter distance.
void unfilterRow(int filterType, std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                 std::size_t distance);

// 8-bit PNG, no interlacing, one IDAT. With `compress` rows use the Sub filter
// and level-1 deflate; without, rows are unfiltered in stored blocks.
qm::base::Bytes encodePng(const Image& image, bool compress);
// Writes encodePng(image, false) to `path`; IoError on failure.
void savePng(const Image& image, const std::string& path);
// Fills `out` with `count` rows from row `first` on, top down, each
// width * channels bytes.
using PngRowSource = std::function<void(std::int64_t first, std::int64_t count, std::uint8_t* out)>;
// Writes the bytes encodePng(false) gives for that image to `path`, asking
// `rows` for a band of rows at a time and writing the file in pieces, so
// neither the picture nor its PNG is ever held whole. IoError on failure (a
// file cut short may be left), ValueError for a bad size.
void savePngByRows(const std::string& path, std::int64_t width, std::int64_t height, int channels,
                   const PngRowSource& rows);
// Appends one chunk: length, type, data, CRC-32 of type and data.
void writeChunk(qm::base::Bytes& out, const char type[4], const std::uint8_t* data, std::size_t length);

// ---- CRC-32 ----------------------------------------------------------------

// CRC-32 (ISO-HDLC, as zip, gzip and PNG use) of `count` bytes from `start`;
// a negative count means everything from start. An empty range gives 0. A
// range outside the data raises qm::base::IndexError.
std::uint32_t crc32(qm::base::ByteView data, std::int64_t start = 0, std::int64_t count = -1);
// The CRC-32 of the bytes whose CRC-32 is `crc` followed by `data` (0 for
// no bytes before), so a long input can be checked a piece at a time.
std::uint32_t crc32Continue(std::uint32_t crc, qm::base::ByteView data);
// The same by each way this processor can compute it ("table" always,
// "pclmul" where carry-less multiplication is present), so tests can hold
// every path to the same values; crc32 takes the fastest. An unknown or
// absent path raises ValueError.
std::vector<std::string> crc32Paths();
std::uint32_t crc32On(const std::string& path, qm::base::ByteView data, std::int64_t start = 0,
                      std::int64_t count = -1);

// Module initialisation. The CRC table is built at compile time, so this has
// nothing left to do; kept so start-up can call every module the same way.
void initPng();

}  // namespace qm::codecs
