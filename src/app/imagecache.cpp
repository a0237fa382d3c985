#include "app/imagecache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "app/operations.h"
#include "app/settings.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/png.h"
#include "codecs/sha2.h"
#include "codecs/svgdoc.h"
#include "platform/gl.h"
#include "platform/glutil.h"

namespace qm::app {

namespace {

using Table = std::map<std::string, CacheEntry, std::less<>>;

// Process-wide: the pictures outlive a budget switch and a sign-out.
Table& avatars() {
  static Table t;
  return t;
}
Table& icons() {
  static Table t;
  return t;
}

constexpr double kRetryFailed = 120, kRetryNoPicture = 3600;

std::string cacheFileName(const std::string& key) {
  return codecs::sha256Hex(base::asBytes(key)).substr(0, 24) + ".png";
}

SizedTexture textureFromRgba(const codecs::Image& image) {
  // Beyond what the context takes the upload would fail or be cut.
  const std::int64_t side = platform::maxTextureSide();
  if (image.width > side || image.height > side) return {};
  auto t = platform::newTexture(image.width, image.height, platform::GL_RGBA8, platform::GL_RGBA,
                                platform::GL_UNSIGNED_BYTE, image.pixels.data(), true, true);
  return SizedTexture{std::move(t), image.width, image.height};
}

std::atomic<void (*)()> gDecodeWatch{nullptr};

codecs::ImagePtr decodeRgba(base::ByteView bytes, std::uint32_t maxSide) {
  try {
    codecs::ImagePtr image = codecs::decodePng(bytes, {}, maxSide);
    if (!image || image->channels != 4 || image->width < 1 || image->height < 1) return nullptr;
    return image;
  } catch (const base::Error&) {
    return nullptr;
  }
}

// The file's bytes, or nothing when it is missing, unreadable or over limit.
std::optional<base::Bytes> readCacheFile(const std::string& path, std::uint64_t limit) {
  if (!base::fileExists(path)) return std::nullopt;
  try {
    return base::toBytes(base::readPlainFile(path, static_cast<std::size_t>(limit)));
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

// The kept picture of a key, decoded; a file that gives none goes, and nothing
// it does while being read leaves this function.
PreparedPicture cachedPicture(const std::string& path, std::uint64_t limit,
                              codecs::ImagePtr (*decode)(base::ByteView)) {
  PreparedPicture out;
  out.state = cacheWanted;
  if (auto bytes = readCacheFile(path, limit)) {
    try {
      out.image = decode(*bytes);
    } catch (const std::exception&) {
      out.image = nullptr;
    }
    if (out.image) out.state = cacheLoaded;
    else base::removeFile(path);
  }
  return out;
}

CacheEntry loadedEntry(const SizedTexture& t) {
  CacheEntry e;
  e.state = cacheLoaded;
  e.texture = t.texture;
  e.width = t.width;
  e.height = t.height;
  return e;
}

bool isBlank(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r'; }

bool contains(base::ByteView bytes, std::string_view needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// A failed entry becomes wanted again once its time is over.
void expire(CacheEntry& e, double now) {
  if ((e.state == cacheFailed && now - e.time > kRetryFailed) ||
      (e.state == cacheNoPicture && now - e.time > kRetryNoPicture))
    e.state = cacheWanted;
}

}  // namespace

// ---- pieces ------------------------------------------------------------------------

std::string avatarKey(const AppContext& c) {
  if (!isSignedIn(c) || !c.store) return {};
  const budget::User& user = c.store->data->user;
  if (!user.avatar.empty()) return user.avatar;
  if (!user.gravatar_hash.empty()) return "g:" + user.gravatar_hash;
  return {};
}

std::string avatarFolder(const AppContext& c) { return base::joinPath(c.dataFolder, "avatars"); }
std::string iconFolder(const AppContext& c) { return base::joinPath(c.dataFolder, "icons"); }

std::string avatarFilePath(const AppContext& c, const std::string& key) {
  return base::joinPath(avatarFolder(c), cacheFileName(key));
}

std::string iconFilePath(const AppContext& c, const std::string& ref) {
  return base::joinPath(iconFolder(c), cacheFileName(ref));
}

std::string iconFetchUrl(const AppContext& c, const std::string& ref) {
  if (ref.starts_with("http://") || ref.starts_with("https://")) return ref;
  const std::string base = serverBaseUrl(c.settings);
  return ref.starts_with("/") ? base + ref : base + "/" + ref;
}

bool isCustomIconRef(std::string_view ref) { return !ref.empty() && !ref.starts_with("builtin:"); }

codecs::ImagePtr avatarImage(base::ByteView bytes) {
  // Drawn at most a few dozen pixels across: the icons' bound refuses a
  // picture that would take seconds and hundreds of MB before it is inflated.
  if (auto watch = gDecodeWatch.load()) watch();
  codecs::ImagePtr image = decodeRgba(bytes, kMaxIconSide);
  if (!image) return nullptr;
  const double w = image->width, h = image->height;
  const double radius = std::min(w, h) / 2;
  std::uint8_t* p = image->pixels.data();
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x, p += 4) {
      const double d = std::hypot(x + 0.5 - w / 2, y + 0.5 - h / 2);
      const double coverage = std::clamp(radius - d + 0.5, 0.0, 1.0);
      p[3] = std::uint8_t(double(p[3]) * coverage);
    }
  }
  return image;
}

codecs::ImagePtr iconImage(base::ByteView bytes) {
  if (auto watch = gDecodeWatch.load()) watch();
  base::ByteView head = bytes.first(std::min<std::size_t>(bytes.size(), 512));
  while (!head.empty() && isBlank(head.front())) head = head.subspan(1);
  while (!head.empty() && isBlank(head.back())) head = head.first(head.size() - 1);
  if (!head.empty() && head.front() == '<' && (contains(head, "<svg") || contains(bytes, "<svg"))) {
    constexpr int side = 64;
    const base::Bytes mask =
        codecs::renderSvg(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), side);
    if (mask.size() != std::size_t(side) * side) return nullptr;
    auto image = codecs::newImage(side, side, 4);
    std::fill(image->pixels.begin(), image->pixels.end(), 255);
    for (std::size_t i = 0; i < mask.size(); ++i) image->pixels[4 * i + 3] = mask[i];
    return image;
  }
  codecs::ImagePtr image = decodeRgba(bytes, kMaxIconSide);
  if (!image) return nullptr;
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4)
    image->pixels[i] = image->pixels[i + 1] = image->pixels[i + 2] = 255;
  return image;
}

// ---- the web-service worker ------------------------------------------------------

PreparedPicture cachedAvatar(const std::string& folder, const std::string& key) {
  return cachedPicture(base::joinPath(folder, cacheFileName(key)), UINT64_MAX, avatarImage);
}

PreparedPicture cachedIcon(const std::string& folder, const std::string& ref) {
  return cachedPicture(base::joinPath(folder, cacheFileName(ref)), kMaxIconBytes, iconImage);
}

PreparedPicture fetchedAvatar(const std::string& folder, const std::string& key, bool ok, const std::string& body) {
  PreparedPicture out;
  if (ok && body.empty()) out.state = cacheNoPicture;
  if (!ok || body.empty()) return out;
  try {
    out.image = avatarImage(base::asBytes(body));
    if (!out.image) return out;
    out.state = cacheLoaded;
    const std::string path = base::joinPath(folder, cacheFileName(key));
    base::makeDirs(folder);
    for (const base::FolderEntry& f : base::listFolder(folder)) {
      const std::string other = base::joinPath(folder, f.name);
      if (f.kind != base::EntryKind::file || !f.name.ends_with(".png") || other == path) continue;
      if (!base::removeFile(other)) return out;
    }
    base::writeFileAtomic(path, body);
  } catch (const std::exception&) {
    // Dropped: the picture keeps the state it reached.
  }
  return out;
}

PreparedPicture fetchedIcon(const std::string& folder, const std::string& ref, bool ok, const std::string& body) {
  PreparedPicture out;
  // Icons come from synced data: a large body is refused unread.
  if (!ok || body.empty() || body.size() > kMaxIconBytes) return out;
  try {
    out.image = iconImage(base::asBytes(body));
    if (!out.image) return out;
    out.state = cacheLoaded;
    base::makeDirs(folder);
    base::writeFileAtomic(base::joinPath(folder, cacheFileName(ref)), body);
  } catch (const std::exception&) {
  }
  return out;
}

// ---- drawing code ----------------------------------------------------------------

namespace {

// The key's entry, wanted at the first ask of a run (the worker then tries
// the file of an earlier run before the service). An entry whose wait is over
// is wanted again. A hit is one table look-up, and nothing here reads a file.
const CacheEntry& lookUp(Table& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) it = table.emplace(key, CacheEntry{}).first;
  expire(it->second, base::nowSeconds());
  return it->second;
}

// The entry a prepared picture gives: its texture uploaded when loaded (a
// picture the context cannot take counts as failed), the time of a failure.
CacheEntry entryOf(const PreparedPicture& p) {
  CacheEntry e;
  e.state = p.state;
  if (p.state == cacheLoaded) {
    SizedTexture t = p.image ? textureFromRgba(*p.image) : SizedTexture{};
    if (t.texture) return loadedEntry(t);
    e.state = cacheFailed;
  }
  if (e.state == cacheFailed || e.state == cacheNoPicture) e.time = base::nowSeconds();
  return e;
}

}  // namespace

platform::TexturePtr avatarTexture(AppContext& c) {
  const std::string key = avatarKey(c);
  if (key.empty()) return nullptr;
  const CacheEntry& e = lookUp(avatars(), key);
  return e.state == cacheLoaded ? e.texture : nullptr;
}

SizedTexture categoryIconTexture(AppContext& c, const std::string& ref) {
  if (!isCustomIconRef(ref)) return {};
  const CacheEntry& e = lookUp(icons(), ref);
  if (e.state != cacheLoaded) return {};
  return SizedTexture{e.texture, e.width, e.height};
}

// ---- the sync tick ----------------------------------------------------------------

void storeAvatar(AppContext& c, const std::string& key, const PreparedPicture& picture) {
  avatars()[key] = entryOf(picture);
  c.redrawRequested = true;
}

void storeCustomIcon(AppContext& c, const std::string& ref, const PreparedPicture& picture) {
  icons()[ref] = entryOf(picture);
  c.redrawRequested = true;
}

std::vector<std::pair<std::string, std::string>> pendingIconFetches(AppContext& c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [ref, e] : icons()) {
    if (e.state != cacheWanted) continue;
    // A plain-http address goes too: the worker tries the file an earlier
    // run kept, and the client then refuses the address at once.
    e.state = cacheRequested;
    out.emplace_back(ref, iconFetchUrl(c, ref));
  }
  return out;
}

std::pair<std::string, std::string> pendingAvatarFetches(AppContext& c) {
  if (!isSignedIn(c)) return {};
  for (auto& [key, e] : avatars()) {
    if (e.state != cacheWanted) continue;
    e.state = cacheRequested;
    return {key, serverBaseUrl(c.settings) + "/api/v1/me/avatar"};
  }
  return {};
}

// ---- tests and exit -----------------------------------------------------------------

const CacheEntry* avatarEntry(const std::string& key) {
  auto it = avatars().find(key);
  return it == avatars().end() ? nullptr : &it->second;
}

const CacheEntry* iconEntry(const std::string& ref) {
  auto it = icons().find(ref);
  return it == icons().end() ? nullptr : &it->second;
}

void releaseImageCaches() {
  avatars().clear();
  icons().clear();
}

void watchPictureDecodesForTesting(void (*watch)()) { gDecodeWatch = watch; }

}  // namespace qm::app
