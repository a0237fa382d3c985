/*
 * Judges a drawn frame twice, by its geometry and by its pixels. The shot is taken first, since
 * the overlap search reads the quads it leaves in the renderer and the comparison decodes the PNG
 * it wrote.
 */
#include "screens/support/references.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/support/pictures.h"
#include "screens/support/overlaps.h"

namespace qm::screens::testing {

codecs::ImagePtr quarter(const codecs::Image& full) {
  // Pixels past the last whole block are dropped: a width of 1283 gives 320.
  const std::int64_t w = full.width / 4, h = full.height / 4;
  auto out = codecs::newImage(int(w), int(h), 4);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += full.pixels[std::size_t(((y * 4 + dy) * full.width + x * 4 + dx) * 4 + k)];
        // Adding 8 rounds to the nearest: a sum of 40 (mean 2.5) gives 48 / 16 = 3, and sixteen
        // 255s give 4088 / 16 = 255, which still fits a byte.
        out->pixels[std::size_t((y * w + x) * 4 + k)] = std::uint8_t((sum + 8) / 16);
      }
  return out;
}

void checkPicture(app::testing::AppWindow& w, const std::string& name) {
  const std::string path = platform::testing::shotPathIn("screens", name);
  w.shot(path);
  app::AppContext& c = w.app();
  const auto found = findOverlaps(*c.renderer, c.ui->viewWidth, c.ui->viewHeight);
  EXPECT_TRUE(found.empty()) << name << ":\n" << describeOverlaps(found);
  const auto full = codecs::decodePng(base::readFileBytes(path));
  platform::testing::compareWithReferenceFile(
      *quarter(*full), platform::testing::sourceFile("tests/screens/pictures/" + name + ".png"),
      platform::testing::shotPathIn("screens", name + "_quarter"));
}

std::string shotPath(const std::string& name) { return platform::testing::shotPathIn("screens", name); }

}  // namespace qm::screens::testing
