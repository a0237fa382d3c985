#pragma once
// Where the program keeps its files and what it carries inside itself: the
// data folder, the documents folder, the version text, the six built-in font
// faces with one glyph atlas each, and the logo (splash picture and window icon).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/ttf.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"
#include "platform/window.h"

namespace qm::app {

inline constexpr std::string_view kAppName = "Quillmere";
inline constexpr std::string_view kVersion = "1.1.0";

// ---- folders --------------------------------------------------------------------

// The data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share, joined with "Quillmere". On Windows: APPDATA joined with
// "Quillmere", the home folder in its place when APPDATA is empty or not set.
// Not created here.
std::string dataDir();
// The rule of dataDir on given values (xdgDataHome may be null).
std::string chooseDataDir(const char* xdgDataHome, const std::string& home);
// Windows' rule on given values (appData empty when not set).
std::string chooseWindowsDataDir(const std::string& appData, const std::string& home);

// The desktop's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs) when it
// exists as a folder, else the home folder. On Windows: the home folder's
// "Documents" when it exists as a folder, else the home folder.
std::string documentsDir();
// The folder named by a user-dirs.dirs text, or nothing when it names none.
// Values are "$HOME/..." or absolute paths, as the desktop writes them.
std::optional<std::string> documentsEntry(std::string_view userDirsText, const std::string& home);
// Windows' rule for a given home folder.
std::string chooseWindowsDocumentsDir(const std::string& home);

// ---- version --------------------------------------------------------------------

std::string versionText();
// "2.0.0-rc1" -> "2.0.0 RC1".
std::string versionDisplay(std::string_view version);

// ---- fonts and logo --------------------------------------------------------------

struct FontSet {
  platform::GlyphAtlasPtr sans400, sans500, sans600, sans700, mono400, mono600;
  std::shared_ptr<codecs::Font> sansRegularFont, sansSemiboldFont, monoRegularFont;
};

inline constexpr std::int64_t kAtlasSide = 1024;

// The bytes of a face by slot 0..5 (sans 400, 500, 600, 700, mono 400, 600).
std::span<const std::uint8_t> embeddedFontBytes(int slot);
std::span<const std::uint8_t> embeddedLogoPng();

// Parses the six faces and makes their atlases; a face that does not parse
// raises its error.
FontSet loadEmbeddedFonts();
// Decodes the logo, makes its texture and sets it as the window icon. Any
// failure gives no texture and leaves the system's icon.
platform::TexturePtr loadAppLogo(platform::Window& window);

// The atlas for a weight: 500, 600, 700 pick their face, anything else the regular one.
platform::GlyphAtlas& atlasForWeight(const FontSet& fonts, int weight);
platform::GlyphAtlas& monoAtlas(const FontSet& fonts, bool semibold);

}  // namespace qm::app
