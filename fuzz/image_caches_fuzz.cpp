// A picture from the service as the avatar and icon caches decode it, with
// their bounds: an avatar or icon is at most 1024 pixels a side (an SVG icon
// exactly 64), refused from its header before anything is inflated, so no
// input costs more than such a picture; an avatar keeps its colours and only
// loses alpha outside its circle; an icon is white on transparent ground.
#include <cstdio>
#include <cstdlib>

#include "app/imagecache.h"
#include "codecs/png.h"
#include "fuzz_input.h"

namespace {

void checkBounds(const qm::codecs::Image& image) {
  qm::fuzz::require(image.channels == 4, "not RGBA");
  qm::fuzz::require(image.width >= 1 && image.height >= 1, "empty picture");
  qm::fuzz::require(
      image.width <= std::int64_t(qm::app::kMaxIconSide) && image.height <= std::int64_t(qm::app::kMaxIconSide),
      "a picture past the bound");
  qm::fuzz::require(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4, "pixel count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qm::base::ByteView bytes = qm::fuzz::bytesOf(data, size);
  // The caches guard every call: nothing may escape them, not even our own errors.
  qm::codecs::ImagePtr avatar = qm::app::avatarImage(bytes);
  if (avatar) {
    checkBounds(*avatar);
    // The same bytes as a plain PNG: the cut changes alpha only, never up.
    qm::codecs::ImagePtr plain = qm::codecs::decodePng(bytes, {}, qm::app::kMaxIconSide);
    qm::fuzz::require(plain && plain->width == avatar->width && plain->height == avatar->height, "avatar size");
    for (std::size_t i = 0; i < avatar->pixels.size(); i += 4) {
      qm::fuzz::require(avatar->pixels[i] == plain->pixels[i] && avatar->pixels[i + 1] == plain->pixels[i + 1] &&
                            avatar->pixels[i + 2] == plain->pixels[i + 2],
                        "the avatar's colours changed");
      qm::fuzz::require(avatar->pixels[i + 3] <= plain->pixels[i + 3], "the avatar gained alpha");
    }
  }
  if (size <= qm::app::kMaxIconBytes) {
    if (qm::codecs::ImagePtr icon = qm::app::iconImage(bytes)) {
      checkBounds(*icon);
      for (std::size_t i = 0; i < icon->pixels.size(); i += 4)
        qm::fuzz::require(icon->pixels[i] == 255 && icon->pixels[i + 1] == 255 && icon->pixels[i + 2] == 255,
                          "an icon pixel that is not white");
    }
  }
  return 0;
}
