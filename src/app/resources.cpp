#include "app/resources.h"

#include <cstdlib>

#include "base/errors.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/gl.h"
#include "platform/desktop.h"

namespace qm::app {

namespace embedded {
extern const std::span<const std::uint8_t> sansRegular, sansMedium, sansSemiBold, sansBold, monoRegular,
    monoSemiBold, logoPng;
}

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- folders --------------------------------------------------------------------

std::string chooseDataDir(const char* xdgDataHome, const std::string& home) {
  if (xdgDataHome && xdgDataHome[0] == '/')
    return base::joinPath(withoutTrailingSlash(xdgDataHome), std::string(kAppName));
  return base::joinPath(base::joinPath(home, ".local/share"), std::string(kAppName));
}

std::string dataDir() { return chooseDataDir(std::getenv("XDG_DATA_HOME"), platform::homeDir()); }

std::optional<std::string> documentsEntry(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string_view value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value == "$HOME") {
      path = home;
    } else if (value.starts_with("$HOME/")) {
      path = base::joinPath(home, std::string(value.substr(6)));
    } else if (value.starts_with("/")) {
      path = std::string(value);
    } else {
      continue;
    }
    found = withoutTrailingSlash(path);  // the last line wins, as the shell reads it
  }
  return found;
}

std::string documentsDir() {
  const std::string home = platform::homeDir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configDir = (config && config[0] == '/') ? std::string(config) : base::joinPath(home, ".config");
  try {
    const std::string text = base::readFile(base::joinPath(configDir, "user-dirs.dirs"));
    if (auto dir = documentsEntry(text, home); dir && base::isDirectory(*dir)) return *dir;
  } catch (const base::Error&) {
    // No desktop folders configured: the home folder serves.
  }
  return home;
}

// ---- version --------------------------------------------------------------------

std::string versionDisplay(std::string_view version) {
  std::string out;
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
  f.sansRegularFont = codecs::parseTrueType(embeddedFontBytes(0), 0);
  f.sansSemiboldFont = codecs::parseTrueType(embeddedFontBytes(2), 0);
  f.sans400 = platform::newGlyphAtlas(f.sansRegularFont, kAtlasSide);
  f.sans500 = platform::newGlyphAtlas(codecs::parseTrueType(embeddedFontBytes(1), 0), kAtlasSide);
  f.sans600 = platform::newGlyphAtlas(f.sansSemiboldFont, kAtlasSide);
  f.sans700 = platform::newGlyphAtlas(codecs::parseTrueType(embeddedFontBytes(3), 0), kAtlasSide);
  f.monoRegularFont = codecs::parseTrueType(embeddedFontBytes(4), 0);
  f.mono400 = platform::newGlyphAtlas(f.monoRegularFont, kAtlasSide);
  f.mono600 = platform::newGlyphAtlas(codecs::parseTrueType(embeddedFontBytes(5), 0), kAtlasSide);
  return f;
}

platform::TexturePtr loadAppLogo(platform::Window& window) {
  try {
    const auto png = embeddedLogoPng();
    auto image = codecs::decodePng(png);
    if (!image || image->channels != 4 || image->width <= 0) return nullptr;
    auto texture = platform::newTexture(image->width, image->height, platform::GL_RGBA8, platform::GL_RGBA,
                                        platform::GL_UNSIGNED_BYTE,
                                        image->pixels.data(), true, true);
    platform::setWindowIcon(window, image->width, image->height, image->pixels, png);
    return texture;
  } catch (const std::exception&) {
    return nullptr;  // the splash draws its placeholder, the window keeps the system icon
  }
}

platform::GlyphAtlas& atlasForWeight(const FontSet& fonts, int weight) {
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
