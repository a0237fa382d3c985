/*
 * Turns named vector paths into coverage bitmaps and draws each as one tinted quad. Drawing first
 * tries the atlas page of the renderer's regular face; without such a page, or when the icon has
 * no box there, it falls back to a separate texture held in a process-wide cache. Both routes
 * share the rasteriser and the "name@size" key but keep their results apart, one in the page's own
 * table and one in the cache.
 */
#include "platform/icons.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "base/errors.h"
#include "codecs/raster.h"
#include "codecs/svgpath.h"

namespace qm::platform {

namespace {

// Process-wide; entries live for the run.
std::unordered_map<std::string, TexturePtr>& iconCache() {
  static std::unordered_map<std::string, TexturePtr> cache(32);
  return cache;
}

// Icons are small; this keeps a damaged size from asking for gigabytes.
constexpr std::int64_t kMaxIconSize = 4096;

}  // namespace

std::string_view namedIconPath(std::string_view name) {
  const auto& table = namedIconPaths();
  // The binary search needs the table sorted by byte order of name; an entry out of place could be
  // missed and its icon would silently not draw.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const NamedIconPath& e, std::string_view n) { return e.name < n; });
  if (it == table.end() || it->name != name) return {};
  return it->path;
}

base::Bytes rasterizeNamedIcon(std::string_view name, std::int64_t size) {
  std::string_view path = namedIconPath(name);
  // An unknown name returns before the size check, so it yields empty bytes even with a size that
  // would otherwise raise.
  if (path.empty()) return {};
  if (size < 1 || size > kMaxIconSize) throw base::RangeError("icon size out of range");
  codecs::Rasterizer r = codecs::newRasterizer(size, size);
  // Paths use 24 units a side: at size 48 the scale is 2, so the point (12, 12) lands on (24, 24).
  codecs::tracePath(r, path, codecs::scaleAffine(double(size) / 24));
  base::Bytes coverage = codecs::accumulateNonZero(r, 1.0);
  codecs::destroyRasterizer(r);
  return coverage;
}

TexturePtr iconTexture(std::string_view name, std::int64_t size) {
  if (namedIconPath(name).empty()) return nullptr;
  std::string key = std::string(name) + "@" + std::to_string(size);
  auto& cache = iconCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  base::Bytes coverage = rasterizeNamedIcon(name, size);
  base::Bytes rgba(coverage.size() * 4, 255);
  // Colour stays 255 and only alpha varies, so the tint alone sets the hue; coverage[2] goes to
  // rgba[11].
  for (std::size_t i = 0; i < coverage.size(); ++i) rgba[i * 4 + 3] = coverage[i];
  TexturePtr t = newTexture(size, size, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data(), true, true);
  cache.emplace(std::move(key), t);
  return t;
}

std::size_t iconCacheSize() { return iconCache().size(); }
bool iconCached(std::string_view key) { return iconCache().count(std::string(key)) != 0; }
void releaseIconCache() { iconCache().clear(); }

namespace {

// The icon's place on the page, placing it on first use; 0 x 0 when the page
// cannot hold it.
PageBox iconOnPage(AtlasPage& page, std::string_view name, std::int64_t size) {
  std::string key = std::string(name) + "@" + std::to_string(size);
  if (auto it = page.named.find(key); it != page.named.end()) return it->second;
  base::Bytes coverage = rasterizeNamedIcon(name, size);
  const PageBox box = placeBitmap(page, size, size, coverage.data());
  // A refused 0 x 0 box is remembered too, so later draws at this size skip rasterising and go
  // straight to the texture fallback.
  page.named.emplace(std::move(key), box);
  return box;
}

}  // namespace

void drawNamedIcon(Renderer& r, std::string_view name, const Rect& rect, Color tint) {
  if (namedIconPath(name).empty()) return;
  const double side = std::min(rect.w, rect.h);
  if (std::isnan(side)) return;
  // Capping before the cast keeps a huge side within integer range. Only the bitmap size is
  // rounded and held to 8..4096; the quad keeps the real side, so a side of 5.5 shows an 8-pixel
  // bitmap scaled down.
  const double rounded = std::round(std::min(side, double(kMaxIconSize)));
  const auto size = std::max<std::int64_t>(8, static_cast<std::int64_t>(rounded));
  const double x = std::round(rect.x + (rect.w - side) / 2), y = std::round(rect.y + (rect.h - side) / 2);
  if (r.regularAtlas && r.regularAtlas->page) {
    AtlasPage& page = *r.regularAtlas->page;
    const PageBox box = iconOnPage(page, name, size);
    if (box.width > 0) {
      // Read the side only after placing the icon, since placement may grow the page. A 24-pixel
      // box at x = 1 on a 512 page spans 1/512 to 25/512.
      const double s = double(page.side);
      pushQuad(r, x, y, x + side, y + side, tint, 0, 0, 0, 0, 0, 0, modeGlyph, page.texture->id, double(box.x) / s,
               double(box.y) / s, double(box.x + box.width) / s, double(box.y + box.height) / s);
      return;
    }
  }
  TexturePtr t = iconTexture(name, size);
  if (!t) return;
  drawImage(r, *t, Rect{x, y, side, side}, tint, 0, 0, 1, 1);
}

// The slash ends s/4 from the centre on both axes, about 0.35 s away, inside the circle's 0.42 s
// radius. For s = 20 the radius is 8.4 and the stroke 2.2; the stroke never goes below one pixel.
void drawNoIconMark(Renderer& r, const Rect& rect, Color color) {
  const double s = std::min(rect.w, rect.h);
  const double cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2;
  const double stroke = std::max(1.0, 0.11 * s);
  strokeCircle(r, cx, cy, 0.42 * s, stroke, color);
  drawLineXY(r, cx - s / 4, cy - s / 4, cx + s / 4, cy + s / 4, stroke, color);
}

}  // namespace qm::platform
