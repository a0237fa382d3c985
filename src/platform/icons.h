#pragma once
// The 70 named pictograms: SVG paths in a 24 x 24 box (M, L, H, V, C, S and Z
// only, filled by the nonzero rule), rasterised on first use at each pixel
// size and cached under "name@size" for the run. Drawn through a renderer that
// holds the program's faces, the coverage goes onto their atlas page and an
// icon is one tinted coverage quad (glyph mode) beside the text; otherwise,
// and when the page is full, it is a white RGBA texture whose alpha is the
// coverage, drawn as one tinted image quad.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "platform/render.h"

namespace qm::platform {

inline constexpr std::size_t kNamedIconCount = 70;

struct NamedIconPath {
  std::string_view name;
  std::string_view path;
};

// In alphabetical order of name (generated from the icon set; icons_table.cpp).
const std::array<NamedIconPath, kNamedIconCount>& namedIconPaths();
// The path of a name, or empty text when the table has none.
std::string_view namedIconPath(std::string_view name);

// s x s coverage bytes of the icon, rows from the top; empty for an unknown name.
base::Bytes rasterizeNamedIcon(std::string_view name, std::int64_t size);

// The cached texture of the name at that size, made on the first request;
// none for a name not in the table (nothing is cached then).
TexturePtr iconTexture(std::string_view name, std::int64_t size);
std::size_t iconCacheSize();
bool iconCached(std::string_view key);
// Drops every cached texture (at exit; the GL textures end with the context).
void releaseIconCache();

// On the renderer's page (that of its regular face) when it has one.
void drawNamedIcon(Renderer& r, std::string_view name, const Rect& rect, Color tint);
void drawNoIconMark(Renderer& r, const Rect& rect, Color color);

}  // namespace qm::platform
