/*
 * Turns the data built into the program into things it can draw: the version into display text,
 * six font faces into glyph atlases, a PNG into a texture and window icon. Font bytes are reached
 * by slot, and loadEmbeddedFonts parses them into a FontSet, from which atlasForWeight and
 * monoAtlas pick. Those two dereference the set's pointers unchecked, so it must be filled first.
 */
#include "app/resources.h"

#include "base/errors.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/gl.h"

namespace qm::app {

namespace embedded {
// Without extern each of these would be a new, empty span private to this file.
extern const std::span<const std::uint8_t> sansRegular, sansMedium, sansSemiBold, sansBold, monoRegular,
    monoSemiBold, logoPng;
}

// ---- version --------------------------------------------------------------------

std::string versionDisplay(std::string_view version) {
  std::string out;
  // The body advances the index, by three past a "-rc" and by one otherwise. substr stops at the
  // end of the text, so a shorter tail is compared and copied as it is.
  for (std::size_t i = 0; i < version.size();) {
    if (version.substr(i, 3) == "-rc") {
      out += " RC";
      i += 3;
    } else {
      out += version[i++];
    }
  }
  return out;
}

std::string versionText() { return versionDisplay(kVersion); }

// ---- fonts and logo --------------------------------------------------------------

std::span<const std::uint8_t> embeddedFontBytes(int slot) {
  // loadEmbeddedFonts repeats these slot numbers as literals, so a new order has to be made in
  // both places.
  switch (slot) {
    case 0: return embedded::sansRegular;
    case 1: return embedded::sansMedium;
    case 2: return embedded::sansSemiBold;
    case 3: return embedded::sansBold;
    case 4: return embedded::monoRegular;
    case 5: return embedded::monoSemiBold;
    default: throw base::IndexError("no built-in font in slot " + std::to_string(slot));
  }
}

std::span<const std::uint8_t> embeddedLogoPng() { return embedded::logoPng; }

FontSet loadEmbeddedFonts() {
  FontSet f;
  // Three parsed faces stay in the set beside their atlases; the other three go only to their
  // atlas.
  f.sansRegularFont = codecs::parseBuiltInTrueType(embeddedFontBytes(0));
  f.sansSemiboldFont = codecs::parseBuiltInTrueType(embeddedFontBytes(2));
  // One page for all six faces (and the named icons): text of any weight
  // draws from one texture, so a frame needs few draw calls.
  const platform::AtlasPagePtr page = platform::newAtlasPage(kAtlasSide);
  f.sans400 = platform::newGlyphAtlas(f.sansRegularFont, page);
  f.sans500 = platform::newGlyphAtlas(codecs::parseBuiltInTrueType(embeddedFontBytes(1)), page);
  f.sans600 = platform::newGlyphAtlas(f.sansSemiboldFont, page);
  f.sans700 = platform::newGlyphAtlas(codecs::parseBuiltInTrueType(embeddedFontBytes(3)), page);
  f.monoRegularFont = codecs::parseBuiltInTrueType(embeddedFontBytes(4));
  f.mono400 = platform::newGlyphAtlas(f.monoRegularFont, page);
  f.mono600 = platform::newGlyphAtlas(codecs::parseBuiltInTrueType(embeddedFontBytes(5)), page);
  return f;
}

platform::TexturePtr loadAppLogo(platform::Window& window) {
  try {
    const auto png = embeddedLogoPng();
    auto image = codecs::decodePng(png);
    // The upload below reads the pixels as RGBA, so an image with another channel count is turned
    // down here.
    if (!image || image->channels != 4 || image->width <= 0) return nullptr;
    auto texture = platform::newTexture(image->width, image->height, platform::GL_RGBA8, platform::GL_RGBA,
                                        platform::GL_UNSIGNED_BYTE,
                                        image->pixels.data(), true, true);
    // Set after the texture is made: if newTexture throws, the window's icon has not been touched.
    platform::setWindowIcon(window, image->width, image->height, image->pixels, png);
    return texture;
  } catch (const std::exception&) {
    return nullptr;  // the splash draws its placeholder, the window keeps the system icon
  }
}

platform::GlyphAtlas& atlasForWeight(const FontSet& fonts, int weight) {
  // Weights match exactly, with no nearest choice: 650 gets the regular face.
  switch (weight) {
    case 500: return *fonts.sans500;
    case 600: return *fonts.sans600;
    case 700: return *fonts.sans700;
    default: return *fonts.sans400;
  }
}

platform::GlyphAtlas& monoAtlas(const FontSet& fonts, bool semibold) {
  return semibold ? *fonts.mono600 : *fonts.mono400;
}

}  // namespace qm::app
