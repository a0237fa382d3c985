// A picture from the service as the avatar and icon caches decode it, with
// their bounds: an avatar or icon is at most 1024 pixels a side (an SVG icon
// exactly 64), refused from its header before anything is inflated, so no
// input costs more than such a picture; an avatar keeps its colours and only
// loses alpha outside its circle; an icon is white on transparent ground.
// Through the worker's file steps: a fetched picture that loads is kept and
// reads back the same, one that does not is never kept, and a cache file of
// the same bytes loads exactly when the answer did, or goes.
#include <cstdio>
#include <cstdlib>

#include "app/imagecache.h"
#include "base/files.h"
#include "codecs/png.h"
#include "codecs/sha2.h"
#include "fuzz_input.h"
#include "scratch_folder.h"

namespace {

void checkBounds(const qm::codecs::Image& image) {
  qm::fuzz::require(image.channels == 4, "not RGBA");
  qm::fuzz::require(image.width >= 1 && image.height >= 1, "empty picture");
  qm::fuzz::require(
      image.width <= std::int64_t(qm::app::kMaxIconSide) && image.height <= std::int64_t(qm::app::kMaxIconSide),
      "a picture past the bound");
  qm::fuzz::require(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4, "pixel count");
}

bool samePixels(const qm::codecs::ImagePtr& a, const qm::codecs::ImagePtr& b) {
  return a && b && a->width == b->width && a->height == b->height && a->pixels == b->pixels;
}

// The worker's steps for one kind of picture, in a folder of its own.
template <class Fetched, class Cached>
void checkFiles(const std::string& folder, const std::string& body, const qm::codecs::ImagePtr& decoded,
                std::size_t fileLimit, Fetched fetched, Cached cached) {
  namespace app = qm::app;
  qm::base::removeTree(folder);
  const app::PreparedPicture answer = fetched(folder, "k", true, body);
  qm::fuzz::require((answer.state == app::cacheLoaded) == bool(decoded), "the answer loads unlike its bytes");
  if (decoded) qm::fuzz::require(samePixels(answer.image, decoded), "the answer's pixels");
  const app::PreparedPicture kept = cached(folder, "k");
  qm::fuzz::require(kept.state == (decoded ? app::cacheLoaded : app::cacheWanted), "what was kept");
  if (decoded) qm::fuzz::require(samePixels(kept.image, decoded), "the kept file reads back otherwise");
  // The same bytes as a file of an earlier run, which no check guarded.
  qm::base::removeTree(folder);
  qm::base::makeDirs(folder);
  const std::string path =
      qm::base::joinPath(folder, qm::codecs::sha256Hex(qm::base::asBytes(std::string("k"))).substr(0, 24) + ".png");
  qm::base::writeFile(path, body);
  const bool loads = decoded && body.size() <= fileLimit;
  const app::PreparedPicture old = cached(folder, "k");
  qm::fuzz::require((old.state == app::cacheLoaded) == loads, "a cache file loads unlike its bytes");
  qm::fuzz::require(qm::base::fileExists(path) == loads, "a cache file that gives nothing stays");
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
  qm::codecs::ImagePtr icon;
  if (size <= qm::app::kMaxIconBytes) {
    if ((icon = qm::app::iconImage(bytes))) {
      checkBounds(*icon);
      for (std::size_t i = 0; i < icon->pixels.size(); i += 4)
        qm::fuzz::require(icon->pixels[i] == 255 && icon->pixels[i + 1] == 255 && icon->pixels[i + 2] == 255,
                          "an icon pixel that is not white");
    }
  }
  static const qm::fuzz::ScratchFolder folder("qm-fuzz-pictures-XXXXXX");
  const std::string body(qm::fuzz::textOf(data, size));
  checkFiles(folder.path + "/avatars", body, avatar, SIZE_MAX, qm::app::fetchedAvatar, qm::app::cachedAvatar);
  checkFiles(folder.path + "/icons", body, icon, qm::app::kMaxIconBytes, qm::app::fetchedIcon, qm::app::cachedIcon);
  return 0;
}
