// PNG decoding and encoding against outside decoders and checkers, and the
// CRC-32 against the system's zlib.
#include <gtest/gtest.h>

#include <tuple>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "codecs/png.h"
#include "support/source_tree.h"
#include "support/streams.h"

using namespace qm::codecs;
using namespace qm::testing;

// ---- CRC-32 ----------------------------------------------------------------

TEST(Crc32, MatchesZlibOnEveryLengthAndAlignment) {
  const Bytes data = sampleRandom(4096, 8);
  // The largest start plus length is 300, well inside the 4096 bytes. The odd starts 1, 3 and 7
  // shift the pointer so that a path reading several bytes at once meets unaligned data.
  for (std::size_t start : {0u, 1u, 3u, 7u})
    for (std::size_t n = 0; n + start <= 300; ++n) {
      // The leading :: picks zlib's function, while the unqualified call below resolves to the
      // overload that takes Bytes. An empty range expects 0 without asking zlib.
      const std::uint32_t want = n ? ::crc32(0, data.data() + start, uInt(n)) : 0;
      ASSERT_EQ(crc32(data, std::int64_t(start), std::int64_t(n)), want) << start << " " << n;
    }
  EXPECT_EQ(crc32(data), ::crc32(0, data.data(), uInt(data.size())));
  // Without a length the range runs to the end of the data, so a start of 100 covers the last 3996
  // bytes.
  EXPECT_EQ(crc32(data, 100), ::crc32(0, data.data() + 100, uInt(data.size() - 100)));
  EXPECT_EQ(crc32(qm::base::asBytes("123456789")), 0xCBF43926u);  // the standard check value
  // An IEND chunk has no data, so the CRC of its four letters is the CRC of the whole chunk. The
  // one-pixel encoding test expects the same four bytes at the end of its file.
  EXPECT_EQ(crc32(qm::base::asBytes("IEND")), 0xAE426082u);
}

// The folding path takes whole 16-byte pieces from 64 bytes on and leaves the
// rest to the table: lengths around those steps, from every alignment, on
// every path this processor has.
TEST(Crc32, EveryPathMatchesZlibAroundTheFoldSteps) {
  // The size leaves room for the longest case: 69984 bytes from start 15 end at 69999. A longer
  // length added below needs a bigger buffer here.
  const Bytes data = sampleRandom(70000, 21);
  const std::vector<std::string> paths = crc32Paths();
  // This has to stop the test, because front() on an empty vector is undefined.
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "table");
  // 15, 16 and 17 straddle a single piece. 4096 + 7 and 65536 + 13 leave tails of 7 and 13 bytes,
  // and 69984 is 4374 whole pieces with no tail.
  std::vector<std::size_t> lengths = {0, 1, 15, 16, 17, 1000, 4096 + 7, 65536 + 13, 69984};
  // This run crosses the 64-byte threshold and gives every possible remainder after division by 16
  // several times.
  for (std::size_t n = 48; n <= 200; ++n) lengths.push_back(n);
  for (const std::string& path : paths)
    for (std::size_t start = 0; start < 16; ++start)
      for (const std::size_t n : lengths) {
        const std::uint32_t want = n ? ::crc32(0, data.data() + start, uInt(n)) : 0;
        ASSERT_EQ(crc32On(path, data, std::int64_t(start), std::int64_t(n)), want) << path << " " << start << " " << n;
      }
  // Runs of one byte and of 0xFF: the fold's carries over constant lanes.
  for (const std::uint8_t b : {0x00, 0xFF})
    for (const std::string& path : paths) {
      // 4099 is 256 pieces of 16 and a tail of 3, so the constant data goes through the folding
      // and the rest after it.
      const Bytes same(4099, b);
      EXPECT_EQ(crc32On(path, same), ::crc32(0, same.data(), uInt(same.size()))) << path << " " << int(b);
    }
  EXPECT_THROW(crc32On("no such path", data), qm::base::ValueError);
  EXPECT_THROW(crc32On("table", data, 70001), qm::base::IndexError);
}

// A start equal to the size is a valid empty range with CRC 0. Anything that reaches past the end
// is an IndexError: start 4 of three bytes, or start 1 with length 3, which would end at 4. A
// negative start is refused in the same way.
TEST(Crc32, EmptyRangeIsZeroAndRangesOutsideAreRefused) {
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(crc32({}), 0u);
  EXPECT_EQ(crc32(data, 3), 0u);
  EXPECT_EQ(crc32(data, 1, 0), 0u);
  EXPECT_THROW(crc32(data, 4), qm::base::IndexError);
  EXPECT_THROW(crc32(data, 1, 3), qm::base::IndexError);
  EXPECT_THROW(crc32(data, -1, 1), qm::base::IndexError);
}

// ---- Fixtures -----------------------------------------------------------------

namespace {

using qm::testing::runShell;
using qm::testing::sourceDir;

// The process id keeps test programs running at the same time apart. Whatever an earlier run left
// under the same path is deleted first, so a second call with the same name in one process empties
// the folder the first call returned. Deleting the folder afterwards is up to the caller.
std::string tempDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qm-png-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Appends the value with its high byte first, the order PNG uses for its integers: 300 becomes 0,
// 0, 1, 44.
void put32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A chunk with its CRC from zlib (independent of the codec under test).
void chunk(Bytes& out, const std::string& type, const Bytes& data) {
  // The length field counts the data alone, while the CRC below covers the type and the data but
  // not the length. That is why the two are joined in a body first.
  put32(out, std::uint32_t(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, std::uint32_t(::crc32(0, body.data(), uInt(body.size()))));
}

// Builds the 13 data bytes of a header. The two fixed zeros are the compression and filter
// methods. Nothing is checked here, so that tests can declare sizes, depths and colour types the
// decoder must refuse.
Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colour, int interlace = 0) {
  Bytes d;
  put32(d, w);
  put32(d, h);
  d.insert(d.end(), {std::uint8_t(depth), std::uint8_t(colour), 0, 0, std::uint8_t(interlace)});
  return d;
}

const Bytes kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// A whole file: header, optional chunks before the data, the zlib-compressed
// scanlines, IEND.
Bytes makePng(const Bytes& header, const Bytes& scanlines, std::vector<std::pair<std::string, Bytes>> extra = {}) {
  Bytes out = kSignature;
  chunk(out, "IHDR", header);
  // The extras land between the header and the image data, which is where a palette and its
  // transparency must stand. A second IHDR can be slipped in the same way.
  for (const auto& [type, data] : extra) chunk(out, type, data);
  // The scanlines go in as given: the caller supplies the filter byte of each row, and the amount
  // is not compared with the header, so a fixture can hold too little or too much data.
  chunk(out, "IDAT", zlibDeflate(scanlines, 6));
  chunk(out, "IEND", {});
  return out;
}

// Returns the message so that a table can compare it exactly. A file that decodes gives a text no
// case expects, and an exception of another type passes through and fails the test.
std::string decodeError(const Bytes& file) {
  try {
    decodePng(file);
  } catch (const qm::base::ValueError& e) {
    return e.what();
  }
  return "(no error)";
}

// A file that cannot be opened gives empty Bytes rather than an error, so callers have to notice a
// missing file by its size or content.
Bytes readFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The outside decoders' files with their pixels (png_reference.py make): made
// here by the host's python, or for the Windows program by its build on the
// host (tests/codecs/CMakeLists.txt). Empty when they could not be made.
struct PngReferences {
  std::string dir;
  explicit PngReferences(const std::string& name) {
#ifdef _WIN32
    (void)name;
    dir = std::string(QM_BINARY_DIR) + "/tests/codecs/png_reference";
#else
    dir = tempDir(name);
    // A failed run leaves the path empty, which is the signal the tests check with ASSERT_FALSE
    // before they read any file from it.
    if (runShell("/usr/bin/python3 " + sourceDir() + "/tools/testing/png_reference.py make " + dir) != 0) dir.clear();
#endif
  }
  ~PngReferences() {
#ifndef _WIN32
    // Only a folder made by the constructor is deleted. On Windows the path points into the build
    // tree, whose files later runs still need.
    if (!dir.empty()) std::filesystem::remove_all(dir);
#endif
  }
};

}  // namespace

// ---- Decoding against pypng and Pillow -------------------------------------------

TEST(PngDecode, EveryColourTypeDepthAndInterlacingMatchesTheReference) {
  const PngReferences references("decode");
  // A reference into the object above, which must stay alive for as long as files are read, since
  // its destructor removes the folder.
  const std::string& dir = references.dir;
  ASSERT_FALSE(dir.empty());
  std::ifstream cases(dir + "/cases");
  std::string name;
  int w = 0, h = 0, count = 0;
  // Each entry is a name, a width and a height separated by white space. The loop ends at the
  // first entry that cannot be read in full.
  while (cases >> name >> w >> h) {
    const Bytes file = readFileBytes(dir + "/" + name + ".png");
    const Bytes want = readFileBytes(dir + "/" + name + ".rgba");
    ImagePtr img;
    ASSERT_NO_THROW(img = decodePng(file)) << name;
    EXPECT_EQ(img->width, w) << name;
    EXPECT_EQ(img->height, h) << name;
    EXPECT_EQ(img->channels, 4);
    EXPECT_EQ(img->pixels, want) << name;
    ++count;
  }
  // With a missing or shortened list the loop would run seldom or not at all and nothing in it
  // would fail, so the number of cases is checked too.
  EXPECT_GT(count, 150);
}

// ---- Decoding rules on small fixtures ---------------------------------------------

TEST(PngDecode, SampleMappingRules) {
  // The scanlines are written before compression, each row led by its filter byte. The expected
  // pixels are always four bytes each, whatever the colour type of the file.
  struct Case {
    const char* name;
    Bytes header;
    Bytes scanlines;
    std::vector<std::pair<std::string, Bytes>> extra;
    Bytes rgba;
  };
  // Small depths are read from the high bits down and scaled to 255: 0b00011011 at 2 bits gives
  // samples 0, 1, 2, 3 and so 0, 85, 170, 255. A transparent key is compared at full width: 0x012C
  // is 300, and although its low byte is 44 it does not match the 8-bit sample 44. In the last
  // case the second row adds 2 and 0 to the indices 1 and 2 above, and the resulting index 3 lies
  // past the three palette entries.
  const Case cases[] = {
      {"16-bit keeps the high byte", ihdr(1, 1, 16, 0), {0, 18, 255}, {}, {18, 18, 18, 255}},
      {"1-bit grey", ihdr(2, 1, 1, 0), {0, 0b01000000}, {}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {"2-bit grey", ihdr(4, 1, 2, 0), {0, 0b00011011}, {},
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"grey key above the range", ihdr(1, 1, 8, 0), {0, 44}, {{"tRNS", {0x01, 0x2C}}}, {44, 44, 44, 255}},
      {"grey key", ihdr(2, 1, 8, 0), {0, 44, 45}, {{"tRNS", {0, 44}}}, {44, 44, 44, 0, 45, 45, 45, 255}},
      {"16-bit grey key compares all 16 bits", ihdr(2, 1, 16, 0), {0, 1, 2, 1, 3}, {{"tRNS", {1, 3}}},
       {1, 1, 1, 255, 1, 1, 1, 0}},
      {"RGB key", ihdr(2, 1, 8, 2), {0, 1, 2, 3, 1, 2, 4}, {{"tRNS", {0, 1, 0, 2, 0, 3}}},
       {1, 2, 3, 0, 1, 2, 4, 255}},
      {"palette past its end is transparent black, short tRNS leaves opaque", ihdr(3, 1, 8, 3), {0, 0, 1, 2},
       {{"PLTE", {10, 20, 30, 40, 50, 60}}, {"tRNS", {7}}},
       {10, 20, 30, 7, 40, 50, 60, 255, 0, 0, 0, 0}},
      {"Adam7 1x1 uses only the first pass", ihdr(1, 1, 8, 6, 1), {0, 9, 8, 7, 6}, {}, {9, 8, 7, 6}},
      {"data ending early reads as zeros", ihdr(2, 2, 8, 4), {0, 5, 6, 7, 8}, {},
       {5, 5, 5, 6, 7, 7, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"grey data ending early is opaque black", ihdr(1, 2, 8, 0), {2, 9}, {}, {9, 9, 9, 255, 0, 0, 0, 255}},
      {"RGBA data ending inside a row that adds the row above", ihdr(2, 2, 8, 6), {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 9},
       {}, {1, 2, 3, 4, 5, 6, 7, 8, 10, 2, 3, 4, 5, 6, 7, 8}},
      {"palette row adding the indices above", ihdr(2, 2, 8, 3), {0, 1, 2, 2, 2, 0},
       {{"PLTE", {10, 11, 12, 20, 21, 22, 30, 31, 32}}},
       {20, 21, 22, 255, 30, 31, 32, 255, 0, 0, 0, 0, 30, 31, 32, 255}},
  };
  // Bytes missing from the stream count as zeros before the filter is undone. In the cut RGBA case
  // the second row adds the row above, so 9 gives 9 + 1 = 10 and the three absent bytes give 2, 3,
  // 4. A row missing altogether has filter 0 and stays zero, which is opaque black for grey but
  // transparent for grey with alpha.
  for (const auto& c : cases) {
    ImagePtr img;
    ASSERT_NO_THROW(img = decodePng(makePng(c.header, c.scanlines, c.extra))) << c.name;
    EXPECT_EQ(img->pixels, c.rgba) << c.name;
  }
}

TEST(PngDecode, EveryFilterIsUndone) {
  // Filters applied by hand to the rows [10 20 30 40] over [1 2 3 4] with a
  // filter distance of 2 (grey+alpha, 8-bit).
  const Bytes prev = {1, 2, 3, 4}, row = {10, 20, 30, 40};
  const int d = 2;
  for (int type = 0; type <= 4; ++type) {
    Bytes filtered(4);
    for (int i = 0; i < 4; ++i) {
      // The neighbours are a to the left, b above and c above left, taken from unfiltered bytes.
      // Within the first pixel there is nothing to the left, so a and c are 0.
      const int a = i >= d ? row[std::size_t(i - d)] : 0, b = prev[std::size_t(i)],
                c = i >= d ? prev[std::size_t(i - d)] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      // For the third byte a = 10, b = 3, c = 1, so p = 12 with distances 2, 9 and 11. The
      // prediction is a, and 30 - 10 = 20 is stored. On equal distances a goes before b and b
      // before c, and the decoder has to choose in the same order.
      if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      filtered[std::size_t(i)] = std::uint8_t(row[std::size_t(i)] - pred);
    }
    // The row is restored in place, so the array named filtered holds the original bytes
    // afterwards. The row above must already be restored when it is passed in.
    unfilterRow(type, filtered.data(), prev.data(), 4, 2);
    EXPECT_EQ(filtered, row) << "filter " << type;
  }
  Bytes r = row;
  EXPECT_THROW(unfilterRow(5, r.data(), prev.data(), 4, 2), qm::base::ValueError);
}

TEST(PngDecode, EveryFilterIsUndoneAtEveryDistanceAndLength) {
  // Random rows (extremes included, for Paeth's ties and the sums' wrap)
  // filtered by the definitions, then restored in place.
  std::mt19937 rng(5);
  // These are the whole-byte pixel sizes of 8-bit and 16-bit PNG images. The lengths start at a
  // single pixel, which has no left neighbour, and 4 * d + 4 is not a multiple of the distance for
  // 3, 6 and 8, so a last partial step is covered too.
  for (const std::size_t d : {1, 2, 3, 4, 6, 8})
    for (const std::size_t length : {d, 2 * d, 3 * d, 4 * d + 4, 64 * d, 257 * d})
      for (int type = 1; type <= 4; ++type) {
        Bytes prev(length), row(length);
        for (auto* v : {&prev, &row})
          for (auto& x : *v) {
            // One byte in eight is forced to 0 and one in eight to 255, so equal neighbours and
            // sums above 255 turn up far more often than in plain random data.
            const unsigned pick = rng() % 8;
            x = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : rng());
          }
        Bytes filtered(length);
        for (std::size_t i = 0; i < length; ++i) {
          const int a = i >= d ? row[i - d] : 0, b = prev[i], c = i >= d ? prev[i - d] : 0;
          // The sum is formed in int before halving: 255 and 255 average to 255, where an 8-bit
          // sum would wrap to 254 and give 127. For type 4 this value is only a placeholder,
          // replaced just below.
          int pred = type == 1 ? a : type == 2 ? b : (a + b) / 2;
          if (type == 4) {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          }
          // The difference is kept modulo 256, so a prediction above the byte wraps: 0 - 4 is
          // stored as 252, and adding 4 with the same wrap gives 0 again.
          filtered[i] = std::uint8_t(row[i] - pred);
        }
        unfilterRow(type, filtered.data(), prev.data(), length, d);
        ASSERT_EQ(filtered, row) << "filter " << type << " distance " << d << " length " << length;
      }
}

TEST(PngDecode, LenientWhereTheDataCanStillBeUsed) {
  const Bytes good = makePng(ihdr(2, 1, 8, 2), {0, 1, 2, 3, 4, 5, 6});
  const Bytes want = {1, 2, 3, 255, 4, 5, 6, 255};

  Bytes badCrc = good;
  // The header's CRC follows 8 signature bytes, 4 of length, 4 of type and 13 of data, so it
  // occupies offsets 29 to 32.
  for (std::size_t i = 29; i < 33; ++i) badCrc[i] ^= 0xFF;  // the IHDR CRC
  badCrc[badCrc.size() - 1] ^= 0xFF;                       // the IEND CRC
  EXPECT_EQ(decodePng(badCrc)->pixels, want);

  Bytes oddSignature = good;
  // Bytes 4 and 7 lie behind the first four. A change within those four is refused, as the "wrong
  // magic" case of the malformed files shows.
  oddSignature[4] = 'x';
  oddSignature[7] = 0;
  EXPECT_EQ(decodePng(oddSignature)->pixels, want);

  // Cut inside the IEND chunk, and inside a chunk after the data.
  EXPECT_EQ(decodePng(Bytes(good.begin(), good.end() - 3))->pixels, want);
  Bytes withTail = good;
  // Removes the whole IEND chunk, which is 12 bytes: length, type and CRC without data.
  withTail.resize(withTail.size() - 12);
  chunk(withTail, "tEXt", qm::base::toBytes("comment that is cut"));
  // Takes the 4 CRC bytes and the last 6 bytes of text, so the chunk declares 19 bytes of data and
  // has only 13.
  withTail.resize(withTail.size() - 10);
  EXPECT_EQ(decodePng(withTail)->pixels, want);

  // Image data split by another chunk is one stream; a trailing broken
  // Adler-32 is never read.
  const Bytes z = zlibDeflate(Bytes{0, 1, 2, 3, 4, 5, 6}, 9);
  Bytes split = kSignature;
  chunk(split, "IHDR", ihdr(2, 1, 8, 2));
  // The cut falls two bytes behind the two-byte zlib header, so the decoder has to carry on in the
  // middle of the compressed data when the second IDAT begins.
  chunk(split, "IDAT", Bytes(z.begin(), z.begin() + 4));
  chunk(split, "tIME", Bytes(7, 1));
  Bytes rest(z.begin() + 4, z.end());
  rest.back() ^= 0xFF;
  chunk(split, "IDAT", rest);
  EXPECT_EQ(decodePng(split)->pixels, want);
}

TEST(PngDecode, LargestSidesAreAcceptedWithinThePixelLimit) {
  // At one bit per pixel 65536 pixels take 8192 bytes, plus one for the filter. One more on a side
  // is refused, as the height of 65537 among the malformed files shows.
  const Bytes wide = makePng(ihdr(65536, 1, 1, 0), Bytes(1 + 8192, 0));
  const ImagePtr img = decodePng(wide);
  EXPECT_EQ(img->width, 65536);
  EXPECT_EQ(img->pixels[4 * 65535 + 3], 255);
}

TEST(PngDecode, ImageDataBeyondTheRowsIsNotRead) {
  // The rows need four bytes. A first stored block brings five, and what
  // follows is a broken block: decoding stops once the rows are complete, so
  // the break is never reached.
  const Bytes z = {0x78, 0x01, 0x00, 5, 0, 0xFA, 0xFF, 0, 1, 2, 3, 9, 0x07};
  // The stream above is a zlib header, then a stored block that is not the last, with length 5,
  // its complement 0xFFFA and the five bytes 0, 1, 2, 3, 9. The bits of 0x07 then announce a last
  // block of the reserved type 3, which no inflater accepts.
  Bytes file = kSignature;
  chunk(file, "IHDR", ihdr(1, 1, 8, 2));
  chunk(file, "IDAT", z);
  chunk(file, "IEND", {});
  EXPECT_EQ(decodePng(file)->pixels, (Bytes{1, 2, 3, 255}));
  // Inflating the same bytes to the end has to fail. Otherwise the successful decode above would
  // not show that it stopped early.
  EXPECT_FALSE(zlibInflate(z, false)) << "the stream itself is broken";

  // A long stream (32 MiB of zeros after the pixel) is cut short the same way.
  Bytes lines = {0, 1, 2, 3};
  lines.resize(32 << 20, 0);
  Bytes big = kSignature;
  chunk(big, "IHDR", ihdr(1, 1, 8, 2));
  chunk(big, "IDAT", zlibDeflate(lines, 9));
  chunk(big, "IEND", {});
  EXPECT_EQ(decodePng(big)->pixels, (Bytes{1, 2, 3, 255}));
}

TEST(PngDecode, ATinyFileDeclaringAHugeImageDecodesToItsZeros) {
  // About a hundred bytes declaring a 4096 x 4096 16-bit RGBA image: the
  // missing rows read as zeros without the 128 MiB of scanlines being made.
  const Bytes file = makePng(ihdr(4096, 4096, 16, 6), Bytes(10, 0));
  // Signature, header, IEND and the framing of the image data come to 57 bytes, and the ten
  // compressed zeros add only a few.
  EXPECT_LT(file.size(), 100u);
  const ImagePtr img = decodePng(file);
  ASSERT_EQ(img->pixels.size(), std::size_t(4096) * 4096 * 4);
  // The alpha bytes are zero as well, because RGBA takes its alpha from the data, and the missing
  // data reads as zeros.
  EXPECT_TRUE(std::all_of(img->pixels.begin(), img->pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(PngDecode, MalformedFilesGiveTheirMessage) {
  const Bytes rgbLine = {0, 1, 2, 3};
  Bytes noHeader = kSignature;
  chunk(noHeader, "IDAT", zlibDeflate(rgbLine, 6));
  chunk(noHeader, "IEND", {});
  Bytes shortHeader = kSignature;
  // The chunk is well formed, but its data is one byte short of the 13 a header needs.
  chunk(shortHeader, "IHDR", Bytes(12, 0));
  Bytes noData = kSignature;
  chunk(noData, "IHDR", ihdr(1, 1, 8, 2));
  chunk(noData, "IEND", {});
  Bytes cutFirst = makePng(ihdr(1, 1, 8, 2), rgbLine);
  // Twenty bytes are the signature, the length and type of the first chunk, and just 4 of its 13
  // data bytes.
  cutFirst.resize(20);
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // The messages are compared whole, so rewording one in the decoder means changing it here. Most
  // header cases reuse the same short line even where it does not fit the declared image, as the
  // header is expected to be refused first. The width of 2^32 - 1 must be printed unsigned, not as
  // -1.
  const Case cases[] = {
      {"empty", {}, "not a PNG"},
      {"seven bytes", Bytes(kSignature.begin(), kSignature.begin() + 7), "not a PNG"},
      {"wrong magic", {137, 'P', 'N', 'H', 13, 10, 26, 10, 0, 0, 0, 0}, "not a PNG"},
      {"signature only", kSignature, "PNG without a header"},
      {"first chunk cut", cutFirst, "PNG without a header"},
      {"no IHDR", noHeader, "PNG without a header"},
      {"IHDR of 12 bytes", shortHeader, "bad PNG header"},
      {"width 0", makePng(ihdr(0, 5, 8, 2), rgbLine), "unsupported PNG size 0 x 5"},
      {"height 65537", makePng(ihdr(1, 65537, 8, 2), rgbLine), "unsupported PNG size 1 x 65537"},
      {"too many pixels", makePng(ihdr(65536, 2049, 8, 2), rgbLine), "unsupported PNG size 65536 x 2049"},
      {"width 2^32-1", makePng(ihdr(0xFFFFFFFF, 1, 8, 2), rgbLine), "unsupported PNG size 4294967295 x 1"},
      {"interlace 2", makePng(ihdr(1, 1, 8, 2, 2), rgbLine), "bad PNG interlace method"},
      {"colour type 1", makePng(ihdr(1, 1, 8, 1), rgbLine), "bad PNG colour type"},
      {"colour type 5", makePng(ihdr(1, 1, 8, 5), rgbLine), "bad PNG colour type"},
      {"colour type 7", makePng(ihdr(1, 1, 8, 7), rgbLine), "bad PNG colour type"},
      {"RGB at depth 4", makePng(ihdr(1, 1, 4, 2), rgbLine), "bad PNG bit depth 4"},
      {"palette at depth 16", makePng(ihdr(1, 1, 16, 3), rgbLine), "bad PNG bit depth 16"},
      {"grey at depth 3", makePng(ihdr(1, 1, 3, 0), rgbLine), "bad PNG bit depth 3"},
      {"palette missing", makePng(ihdr(1, 1, 8, 3), {0, 0}), "PNG palette missing"},
      {"palette of two bytes", makePng(ihdr(1, 1, 8, 3), {0, 0}, {{"PLTE", {1, 2}}}), "PNG palette missing"},
      {"filter 5", makePng(ihdr(1, 1, 8, 2), {5, 1, 2, 3}), "bad PNG filter"},
      {"no image data", noData, "empty deflate stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.file), c.message) << c.name;
}

// A picture from outside passes its own bound on the sides, checked against the
// last header before anything the size of the picture is made.
TEST(PngDecode, APictureOverTheCallersBoundFailsBeforeAnythingIsAllocated) {
  // Found by fuzzing: 66 bytes that declare 65536 x 2048 pixels.
  const Bytes finding = readFileBytes(std::string(QM_SOURCE_DIR) + "/tests/codecs/data/png-declares-65536x2048.png");
  // A missing file would be read as empty, so the size is checked before the decoder is blamed for
  // a different message.
  EXPECT_EQ(finding.size(), 66u);
  try {
    // The empty second argument stands for no progress callback. The third is the caller's bound,
    // applied to each side by itself.
    decodePng(finding, {}, 1024);
    ADD_FAILURE() << "decoded past the bound";
  } catch (const qm::base::ValueError& e) {
    EXPECT_STREQ(e.what(), "unsupported PNG size 65536 x 2048");
  }
  const Bytes line = {0, 1, 2, 3};
  for (const auto& [w, h, ok] : {std::tuple{1024u, 1u, true}, std::tuple{1u, 1024u, true},
                                 std::tuple{1025u, 1u, false}, std::tuple{1u, 1025u, false}}) {
    // The line holds a single pixel, yet the 1024-pixel images still decode because missing data
    // reads as zeros. The bound is inclusive: 1024 passes and 1025 does not, in either direction.
    const Bytes file = makePng(ihdr(w, h, 8, 2), line);
    if (ok) {
      EXPECT_NO_THROW(decodePng(file, {}, 1024)) << w << "x" << h;
    } else {
      EXPECT_THROW(decodePng(file, {}, 1024), qm::base::ValueError) << w << "x" << h;
    }
  }
  // The last header counts.
  const Bytes twoHeaders = makePng(ihdr(4, 4, 8, 2), line, {{"IHDR", ihdr(2000, 4, 8, 2)}});
  EXPECT_THROW(decodePng(twoHeaders, {}, 1024), qm::base::ValueError);
}

TEST(PngDecode, CorruptedFilesNeverMisbehave) {
  // The fixed seed makes each run damage the same bits, so a failure can be repeated.
  std::mt19937 rng(3);
  const PngReferences references("fuzz");
  const std::string& dir = references.dir;
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"c2_d16_i1_33x31", "c3_d4_i0_33x31", "c0_d1_i1_17x5", "pillow_RGBA"}) {
    const Bytes good = readFileBytes(dir + "/" + name + ".png");
    for (int trial = 0; trial < 200; ++trial) {
      Bytes bad = good;
      const int flips = 1 + int(rng() % 4);
      for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] ^= std::uint8_t(1u << (rng() % 8));
      // Every fifth trial also cuts the damaged file to a random length, from nothing up to one
      // byte less than it had.
      if (trial % 5 == 0) bad.resize(rng() % bad.size());
      try {
        // Decoding and refusing with ValueError are both accepted, since some flips leave a usable
        // picture. Any other exception leaves the test body and fails it.
        decodePng(bad);
      } catch (const qm::base::ValueError&) {
      }
    }
  }
}

TEST(PngDecode, ProgressRunsInThousandths) {
  Image src;
  src.width = 300;
  src.height = 500;
  src.channels = 4;
  src.pixels = sampleBinary(300 * 500 * 4);
  const Bytes file = encodePng(src, true);
  std::vector<std::int64_t> done;
  decodePng(file, [&](std::int64_t d, std::int64_t t) {
    EXPECT_EQ(t, 1000);
    done.push_back(d);
  });
  ASSERT_FALSE(done.empty());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), 1000);
  EXPECT_LE(done.front(), 800);
  // In integer division 500 / 64 is 7, so seven calls are expected strictly between 800 and 1000
  // for the 500 rows. A change in how often the decoder reports has to be followed here.
  EXPECT_EQ(std::count_if(done.begin(), done.end(), [](std::int64_t d) { return d > 800 && d < 1000; }), 500 / 64);
}

// ---- Encoding --------------------------------------------------------------------

TEST(PngEncode, OnePixelFileIsExact) {
  Image px;
  px.width = px.height = 1;
  px.channels = 4;
  px.pixels = {10, 20, 30, 40};
  const Bytes f = encodePng(px, false);
  // The 73 bytes are 8 of signature, 25 of header chunk, 28 of data chunk and 12 of IEND.
  ASSERT_EQ(f.size(), 73u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), kSignature);
  // Skips the signature, the header chunk and the length and type of the IDAT. Its 16 bytes are 2
  // of zlib header, 5 of block header, 5 of scanline and 4 of Adler-32.
  const Bytes idatData(f.begin() + 8 + 25 + 8, f.begin() + 8 + 25 + 8 + 16);
  // After the zlib header comes a last stored block: length 5, its complement 250, 255, then
  // filter byte 0 and the pixel.
  const Bytes want = {0x78, 0x01, 1, 5, 0, 250, 255, 0, 10, 20, 30, 40};
  EXPECT_EQ(Bytes(idatData.begin(), idatData.begin() + 12), want);
  const std::uint32_t a = ::adler32(1, Bytes{0, 10, 20, 30, 40}.data(), 5);
  EXPECT_EQ(Bytes(idatData.begin() + 12, idatData.end()),
            (Bytes{std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)}));
  EXPECT_EQ(Bytes(f.end() - 12, f.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

  const std::string path = tempDir("save") + "/one.png";
  savePng(px, path);
  EXPECT_EQ(readFileBytes(path), f);
  EXPECT_THROW(savePng(px, "/nonexistent-folder/x.png"), qm::base::IoError);
}

TEST(PngEncode, StoredBlocksAndEmptyImage) {
  // Relies on the IDAT following the 25-byte header chunk directly, at offset 33. The first length
  // byte is widened before its shift because a byte of 128 or more shifted by 24 would not fit an
  // int.
  auto idatOf = [](const Bytes& f) {
    const std::size_t at = 8 + 25;
    const std::uint32_t n = (std::uint32_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
    return Bytes(f.begin() + at + 8, f.begin() + at + 8 + n);
  };
  Image empty;
  empty.width = 5;
  empty.height = 0;
  empty.channels = 3;
  // No rows means no filter bytes either, so the stream is one last stored block of length 0 with
  // complement 0xFFFF, and the Adler-32 of nothing, which is 1.
  EXPECT_EQ(idatOf(encodePng(empty, false)), (Bytes{0x78, 0x01, 1, 0, 0, 255, 255, 0, 0, 0, 1}));

  // Scanlines of exactly 65 535 bytes: one final block. 65 536: two blocks.
  Image a;
  // One filter byte joins each row, so 65534 pixels of one channel fill a stored block exactly and
  // 65535 pixels spill one byte into a second.
  a.width = 65534;
  a.height = 1;
  a.channels = 1;
  a.pixels.assign(65534, 7);
  Bytes d = idatOf(encodePng(a, false));
  EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 7), (Bytes{1, 0xFF, 0xFF, 0, 0}));
  a.width = 65535;
  a.pixels.assign(65535, 7);
  d = idatOf(encodePng(a, false));
  EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 7), (Bytes{0, 0xFF, 0xFF, 0, 0}));
  // The second block header follows the 2-byte zlib header, the first 5-byte block header and 65
  // 535 bytes of data. It marks the last block, with length 1 and complement 0xFFFE.
  EXPECT_EQ(Bytes(d.begin() + 7 + 65535, d.begin() + 7 + 65535 + 5), (Bytes{1, 1, 0, 0xFE, 0xFF}));
  EXPECT_EQ(zlibInflate(d, false)->size(), 65536u);
}

// Rows that run across the 65 535-byte stored blocks, of a screenshot's width:
// the system's zlib takes the stream whole (its Adler-32 included) and gives
// back every scanline with its filter byte.
TEST(PngEncode, StoredRowsAcrossBlocksInflateWithTheSystemZlib) {
  // Also lines that fill their last block exactly (65 535 and 2 x 65 535
  // bytes): no empty block follows, and the chunk's length says so.
  for (auto [w, h, channels] : {std::tuple{1280, 41, 4}, std::tuple{16383, 9, 4}, std::tuple{7, 30000, 3},
                                std::tuple{64, 255, 4}, std::tuple{65534, 1, 1}, std::tuple{64, 510, 4}}) {
    // A row of 64 RGBA pixels is 257 bytes with its filter byte, so 255 rows make 65 535 bytes and
    // 510 rows make 131 070. These are the cases that end exactly on a block.
    Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.pixels = sampleRandom(std::size_t(w) * std::size_t(h) * std::size_t(channels), std::uint32_t(w));
    const Bytes f = encodePng(img, false);
    const std::size_t at = 8 + 25;
    const std::uint32_t n = (std::uint32_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
    // The IDAT takes n + 12 bytes and IEND another 12. The sum equals the file size only if there
    // is a single IDAT and nothing else around it.
    ASSERT_EQ(std::size_t(at + 12 + n + 12), f.size()) << w;
    EXPECT_EQ(::crc32(0, f.data() + at + 4, n + 4),
              (std::uint32_t(f[at + 8 + n]) << 24) | (f[at + 9 + n] << 16) | (f[at + 10 + n] << 8) | f[at + 11 + n]);
    const std::size_t stride = std::size_t(w) * std::size_t(channels);
    Bytes lines(std::size_t(h) * (stride + 1));
    // The size goes in as the room available and comes back as the bytes written, so it is checked
    // again after the call.
    uLongf size = uLongf(lines.size());
    ASSERT_EQ(::uncompress(lines.data(), &size, f.data() + at + 8, n), Z_OK) << w;
    ASSERT_EQ(size, lines.size());
    for (std::size_t y = 0; y < std::size_t(h); ++y) {
      ASSERT_EQ(lines[y * (stride + 1)], 0) << y;
      ASSERT_TRUE(std::equal(img.pixels.begin() + std::ptrdiff_t(y * stride),
                             img.pixels.begin() + std::ptrdiff_t((y + 1) * stride),
                             lines.begin() + std::ptrdiff_t(y * (stride + 1) + 1)))
          << y;
    }
  }
}

// A picture handed over a band of rows at a time (as a screenshot is read
// back) gives the file the whole picture gives, whatever its shape: rows
// wider than a band or a stored block, files of several pieces, no rows.
TEST(PngEncode, RowsHandedInBandsWriteTheFileTheWholePictureGives) {
  const std::string dir = tempDir("bands");
  int k = 0;
  for (auto [w, h, channels] :
       {std::tuple{1280, 820, 4}, std::tuple{20000, 3, 4}, std::tuple{64, 255, 4}, std::tuple{7, 30000, 3},
        std::tuple{1, 1, 1}, std::tuple{0, 5, 2}, std::tuple{5, 0, 3}, std::tuple{333, 77, 2}}) {
    Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.pixels = sampleRandom(std::size_t(w) * std::size_t(h) * std::size_t(channels), std::uint32_t(k));
    const std::size_t stride = std::size_t(w) * std::size_t(channels);
    std::int64_t next = 0;
    const std::string path = dir + "/b" + std::to_string(k++) + ".png";
    savePngByRows(path, w, h, channels, [&](std::int64_t first, std::int64_t count, std::uint8_t* out) {
      // Each row asked for once, in order.
      ASSERT_EQ(first, next) << w << "x" << h;
      // A failed ASSERT inside the lambda leaves only that call, not the test, so the file is
      // still finished and compared below.
      ASSERT_GT(count, 0);
      ASSERT_LE(first + count, h);
      next = first + count;
      // The rows are written tightly packed and without filter bytes, starting at the beginning of
      // the band's buffer.
      std::copy_n(img.pixels.data() + std::size_t(first) * stride, std::size_t(count) * stride, out);
    });
    // Rows without any bytes may be asked for or skipped, so nothing is required of an image of
    // width 0. Otherwise the bands must have reached the last row.
    EXPECT_EQ(next, stride == 0 ? next : h) << w << "x" << h;
    EXPECT_EQ(readFileBytes(path), encodePng(img, false)) << w << "x" << h << "x" << channels;
  }
  EXPECT_THROW(savePngByRows(dir + "/no-folder/x.png", 2, 2, 4, [](std::int64_t, std::int64_t, std::uint8_t*) {}),
               qm::base::IoError);
  EXPECT_THROW(savePngByRows(dir + "/x.png", 2, 2, 5, [](std::int64_t, std::int64_t, std::uint8_t*) {}),
               qm::base::ValueError);
  std::filesystem::remove_all(dir);
}

TEST(PngEncode, CompressedRowsUseTheSubFilter) {
  Image img;
  img.width = 4;
  img.height = 2;
  img.channels = 3;
  img.pixels = {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 1, 2, 3, 4, 6, 8, 4, 6, 8, 0, 0, 0};
  const Bytes f = encodePng(img, true);
  const std::size_t at = 8 + 25;
  const std::uint32_t n = (std::uint32_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
  const auto lines = zlibInflate(Bytes(f.begin() + at + 8, f.begin() + at + 8 + n), false);
  ASSERT_TRUE(lines) << "the IDAT is a valid zlib stream with its Adler-32";
  // Each row starts with filter 1 and stores differences from the pixel to the left. In the second
  // row 4, 6, 8 after 1, 2, 3 gives 3, 4, 5, and 0, 0, 0 after 4, 6, 8 wraps to 252, 250, 248.
  const Bytes want = {1, 9, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 3, 4, 5, 0, 0, 0, 252, 250, 248};
  EXPECT_EQ(*lines, want);
}

TEST(PngEncode, FilesPassPngcheckAndDecodeWithOutsideDecoders) {
#ifdef _WIN32
  GTEST_SKIP() << "pngcheck and python are programs of the Linux host; the Linux tests check the files with them";
#endif
  const std::string dir = tempDir("encode");
  int k = 0;
  for (int channels = 1; channels <= 4; ++channels)
    for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 19}, std::pair{300, 200}})
      for (bool compress : {false, true}) {
        Image img;
        img.width = w;
        img.height = h;
        img.channels = channels;
        // The counter grows by one per image and compression alternates with it, so stored files
        // get the random samples and compressed files the others. An additional loop or case could
        // change that pairing.
        img.pixels = (k % 2) ? sampleBinary(std::size_t(w * h * channels), std::uint32_t(k))
                             : sampleRandom(std::size_t(w * h * channels), std::uint32_t(k));
        const Bytes f = encodePng(img, compress);
        const std::string base = dir + "/e" + std::to_string(k++);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the outside programs open it.
        std::ofstream(base + ".png", std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                              std::streamsize(f.size()));
        EXPECT_EQ(runShell("/usr/bin/pngcheck -q " + base + ".png"), 0) << base;
        ASSERT_EQ(runShell("/usr/bin/python3 " + sourceDir() + "/tools/testing/png_reference.py decode " + base +
                      ".png " + base + ".rgba"),
                  0);
        // The image as RGBA, by the meaning of its channel count.
        Bytes want;
        for (std::size_t i = 0; i < std::size_t(w * h); ++i) {
          const std::uint8_t* p = img.pixels.data() + i * std::size_t(channels);
          switch (channels) {
            case 1: want.insert(want.end(), {p[0], p[0], p[0], 255}); break;
            case 2: want.insert(want.end(), {p[0], p[0], p[0], p[1]}); break;
            case 3: want.insert(want.end(), {p[0], p[1], p[2], 255}); break;
            default: want.insert(want.end(), p, p + 4); break;
          }
        }
        EXPECT_EQ(readFileBytes(base + ".rgba"), want) << base;
        EXPECT_EQ(decodePng(f)->pixels, want) << base;
      }
  std::filesystem::remove_all(dir);
}

TEST(PngEncode, ColourTypeFollowsTheChannelCount) {
  // The pairs are channel count and PNG colour type: grey is 0, grey with alpha 4, RGB 2 and RGBA
  // 6. The types do not rise with the count.
  const std::pair<int, std::uint8_t> cases[] = {{1, 0}, {2, 4}, {3, 2}, {4, 6}};
  for (auto [channels, colourType] : cases) {
    Image img;
    img.width = 2;
    img.height = 1;
    img.channels = channels;
    img.pixels.assign(std::size_t(2 * channels), 9);
    // Even channel counts are compressed and odd ones stored, so the header is checked in both
    // kinds of file.
    const Bytes f = encodePng(img, channels % 2 == 0);
    // IHDR data: width, height, depth 8, colour type, then three zero bytes.
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 29),
              (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 8, colourType, 0, 0, 0}))
        << channels;
  }
}

TEST(PngEncode, RefusesImagesWhosePixelsDoNotMatchTheirSize) {
  Image img;
  img.width = 3;
  img.height = 3;
  img.channels = 4;
  // Three by three pixels of four channels need 36 bytes, so this is one byte short.
  img.pixels.assign(35, 0);
  EXPECT_THROW(encodePng(img, true), qm::base::ValueError);
  img.pixels.assign(36, 0);
  img.channels = 5;
  EXPECT_THROW(encodePng(img, false), qm::base::ValueError);
}

// ---- Images ------------------------------------------------------------------------

TEST(Images, NewImageAndFlipRows) {
  const ImagePtr img = newImage(2, 3, 1);
  EXPECT_EQ(img->pixels, Bytes(6, 0));
  img->pixels = {1, 2, 3, 4, 5, 6};
  // The rows are two bytes wide, so the first and last pairs change places while the order within
  // each row stays.
  flipRows(*img);
  EXPECT_EQ(img->pixels, (Bytes{5, 6, 3, 4, 1, 2})) << "the middle row stays";
  const ImagePtr one = newImage(3, 1, 2);
  one->pixels = {1, 2, 3, 4, 5, 6};
  flipRows(*one);
  EXPECT_EQ(one->pixels, (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_THROW(newImage(-1, 2, 4), qm::base::ValueError);
  // The product is 2^90, which in 64-bit arithmetic would wrap to 0 and look like an empty image.
  // It has to be refused, not wrapped.
  EXPECT_THROW(newImage(1 << 30, 1 << 30, 1 << 30), qm::base::ValueError);
  ImagePtr shared = img;
  ImagePtr held = img;
  // Only the handle passed in is cleared. The image lives on through the other handles, which is
  // why held can still be read.
  destroyImage(shared);
  EXPECT_FALSE(shared);
  EXPECT_EQ(held->width, 2);
}
