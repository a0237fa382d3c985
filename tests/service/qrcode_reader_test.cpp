// Every symbol must scan. Each case is written as a PNG by our own writer, 8
// pixels a module inside the 4-module light border, and read back by two
// independent readers: zbarimg in binary mode and ZXingReader, which must
// both give exactly the input bytes (NUL and invalid UTF-8 included);
// ZXingReader must also report level M.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "codecs/png.h"
#include "service/qrcode.h"

using namespace qm::service;
using qm::base::Bytes;

namespace {

constexpr int kPixelsPerModule = 8;
constexpr int kBorder = 4;

struct Scan {
  int status = -1;  // exit code, or -1 when the reader did not exit normally
  std::string out;
  std::string err;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `command` with its standard error in a file beside the picture.
Scan run(const std::string& command, const std::string& errPath) {
  Scan scan;
  FILE* p = ::popen((command + " 2>" + errPath).c_str(), "r");
  if (!p) return scan;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) scan.out.append(buf, n);
  const int status = ::pclose(p);
  scan.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  scan.err = readAll(errPath);
  return scan;
}

class PictureDir {
 public:
  PictureDir() {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');  // parameterised names hold a slash
    dir_ = std::filesystem::temp_directory_path() / ("qm-qr-" + std::to_string(::getpid()) + "-" + test);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~PictureDir() { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Grey picture: black dark modules, white light ones and border.
qm::codecs::Image picture(const QrMatrix& m) {
  const int side = (m.size + 2 * kBorder) * kPixelsPerModule;
  qm::codecs::Image img;
  img.width = side;
  img.height = side;
  img.channels = 1;
  img.pixels.assign(std::size_t(side) * std::size_t(side), 255);
  for (int py = 0; py < side; ++py)
    for (int px = 0; px < side; ++px)
      if (qrModule(m, px / kPixelsPerModule - kBorder, py / kPixelsPerModule - kBorder))
        img.pixels[std::size_t(px + side * py)] = 0;
  return img;
}

std::string shown(const std::string& bytes) {
  std::string s;
  char hex[8];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    s += hex;
  }
  return s.empty() ? "(nothing)" : s;
}

// The value of a "Name: value" line of ZXingReader's report, spaces trimmed.
std::string fieldOf(const std::string& report, const std::string& name) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name, 0) == 0) {
      const auto from = line.find_first_not_of(' ', name.size());
      return from == std::string::npos ? "" : line.substr(from, line.find_last_not_of(" \r") + 1 - from);
    }
  return "(no " + name + " line)";
}

struct ReaderCase {
  std::string name;
  Bytes text;
  int mask;  // 0..7 forced, -1 chosen by the encoder
};

Bytes awkwardBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng() & 0xFF);
  // Bytes a text reader would stumble on come first: NUL, a lone
  // continuation byte, an overlong lead, 0xFF, a truncated sequence.
  const Bytes awkward = {0x00, 0x80, 0xC0, 0xFF, 0xE2, 0x28, 0x0A, 0x0D};
  for (std::size_t i = 0; i < n && i < awkward.size(); ++i) b[i] = awkward[i];
  return b;
}

std::vector<ReaderCase> readerCases() {
  const int shortest[10] = {0, 15, 27, 43, 63, 85, 107, 123, 153, 181};
  const int longest[10] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213};
  std::vector<ReaderCase> cases;
  for (int v = 1; v <= 10; ++v) {
    cases.push_back({"v" + std::to_string(v) + "_shortest", awkwardBytes(std::size_t(shortest[v - 1]), 100u + v), -1});
    cases.push_back({"v" + std::to_string(v) + "_longest", awkwardBytes(std::size_t(longest[v - 1]), 200u + v), -1});
  }
  const std::vector<std::string> addresses = {
      "otpauth://totp/Quillmere:ann%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Quillmere",
      "otpauth://totp/Quillmere:jos%C3%A9.garc%C3%ADa%40correo.example.es?secret="
      "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Quillmere&algorithm=SHA1&digits=6&period=30",
      "otpauth://totp/Quillmere%20(Zo\xC3\xAB):zoe@example.org?secret=NB2W45DFOIZA&issuer=Quillmere%20Budget",
  };
  for (std::size_t i = 0; i < addresses.size(); ++i)
    cases.push_back({"otpauth_" + std::to_string(i), qm::base::toBytes(addresses[i]), -1});
  for (int mask = 0; mask < 8; ++mask) {
    cases.push_back({"mask" + std::to_string(mask) + "_address", qm::base::toBytes(addresses[1]), mask});
    cases.push_back({"mask" + std::to_string(mask) + "_v10", awkwardBytes(200, 300u + mask), mask});
  }
  return cases;
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name << " (" << c.text.size() << " bytes)"; }

class QrReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(QrReaders, BothReadersGiveBackTheExactBytes) {
  const ReaderCase& c = GetParam();
  const QrMatrix m = c.mask < 0 ? encodeQr(c.text) : encodeQrWithMask(c.text, c.mask);
  ASSERT_GT(m.size, 0);
  PictureDir dir;
  const std::string png = dir.path("symbol.png");
  qm::codecs::savePng(picture(m), png);
  const std::string want(c.text.begin(), c.text.end());

  // zbarimg: 0 when it decoded something, 4 when it found nothing.
  const Scan z = run("/usr/bin/zbarimg --raw -q -Sbinary " + png, dir.path("zbar.err"));
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_EQ(shown(z.out), shown(want)) << "zbarimg, " << c.text.size() << " bytes";

  const Scan x = run("/usr/bin/ZXingReader -format QRCode -bytes " + png, dir.path("zxing.err"));
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(shown(x.out), shown(want)) << "ZXingReader, " << c.text.size() << " bytes";

  const Scan info = run("/usr/bin/ZXingReader -format QRCode " + png, dir.path("zxing-info.err"));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(fieldOf(info.out, "EC Level:"), "M") << info.out;
}

INSTANTIATE_TEST_SUITE_P(Symbols, QrReaders, ::testing::ValuesIn(readerCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) { return i.param.name; });

}  // namespace

// The harness can fail: a picture with no symbol makes zbarimg report nothing
// found, and ZXingReader print nothing.
TEST(QrReaderHarness, BlankPictureFindsNothing) {
  PictureDir dir;
  QrMatrix blank;
  blank.size = 21;
  blank.modules.assign(21 * 21, 0);
  const std::string png = dir.path("blank.png");
  qm::codecs::savePng(picture(blank), png);
  const Scan z = run("/usr/bin/zbarimg --raw -q -Sbinary " + png, dir.path("zbar.err"));
  EXPECT_EQ(z.status, 4) << z.err;
  EXPECT_EQ(z.out, "");
  const Scan x = run("/usr/bin/ZXingReader -format QRCode -bytes " + png, dir.path("zxing.err"));
  EXPECT_EQ(x.out, "");
}
