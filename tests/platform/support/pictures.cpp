/*
 * Saves a test's picture as PNG and checks it against a stored reference, with helpers that build
 * the paths for both. Differences are reported as GoogleTest failures in the running test, not
 * through a return value.
 */
#include "platform/support/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/files.h"

namespace qm::platform::testing {

std::string sourceFile(const std::string& relative) {
  const char* env = std::getenv("QM_SOURCE_DIR");
  // An empty variable counts as unset.
  return std::string(env && *env ? env : QM_SOURCE_DIR) + "/" + relative;
}

std::string shotPathIn(const std::string& testFolder, const std::string& name) {
  const std::string dir = std::string(QM_BINARY_DIR) + "/tests/" + testFolder + "/shots";
  base::makeDirs(dir);
  return dir + "/" + name + ".png";
}

void compareWithReferenceFile(const codecs::Image& got, const std::string& referenceFile,
                              const std::string& shotFile) {
  const base::Bytes png = codecs::encodePng(got, true);
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  // Written before any check, so a failing run leaves its picture to look at.
  base::writeFileAtomic(shotFile, bytes);
  if (const char* u = std::getenv("QM_UPDATE_REFERENCES"); u && std::string(u) == "1") {
    base::writeFileAtomic(referenceFile, bytes);
    return;
  }
  const auto want = codecs::decodePng(base::readFileBytes(referenceFile));
  // A size mismatch must end the function here: the loop below indexes want by got's size.
  ASSERT_EQ(want->width, got.width);
  ASSERT_EQ(want->height, got.height);
  std::size_t loose = 0, bad = 0;
  int worst = 0;
  for (std::size_t i = 0; i < got.pixels.size(); i += 4) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(got.pixels[i + k]) - int(want->pixels[i + k])));
    worst = std::max(worst, d);
    if (d > 6) ++loose;
    if (d > 64) ++bad;
  }
  const std::size_t count = got.pixels.size() / 4;
  // For 1280x1024, 1310720 pixels, up to 2621 may be loose; below 500 pixels none may.
  EXPECT_TRUE(bad == 0 && loose * 500 <= count)
      << loose << " pixels beyond 6, " << bad << " beyond 64, worst " << worst << " (see " << shotFile << ")";
}

}  // namespace qm::platform::testing
