// Folders, the version text, and the resources compiled into the program:
// byte for byte the files they were made from, parsed and decoded.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/resources.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/glutil.h"

namespace qm::app {
namespace {

// Checks where the program keeps its data and looks for documents, how its version reads, and that
// the fonts and logo built into it match their source files and load properly. Most folder rules
// are tried as plain functions of the strings passed in; only the documentsDir test changes the
// process environment. The resource tests compare bytes first, then decode them. This helper
// locates the source files: a non-empty QM_SOURCE_DIR in the environment wins over the macro of
// the same name fixed at build time.
std::string sourceFile(const std::string& relative) {
  const char* env = std::getenv("QM_SOURCE_DIR");
  return std::string(env && *env ? env : QM_SOURCE_DIR) + "/" + relative;
}

TEST(DataFolder, XdgDataHomeWhenAbsoluteElseLocalShare) {
  EXPECT_EQ(chooseDataDir("/srv/ann/data", "/home/ann/"), "/srv/ann/data/Quillmere");
  // A trailing slash on the folder must not lead to a doubled one in the result.
  EXPECT_EQ(chooseDataDir("/srv/ann/data/", "/home/ann/"), "/srv/ann/data/Quillmere");
  // A relative path counts as not set, like the empty and null values below; otherwise the data
  // folder would depend on the working directory.
  EXPECT_EQ(chooseDataDir("relative/data", "/home/ann/"), "/home/ann/.local/share/Quillmere");
  EXPECT_EQ(chooseDataDir("", "/home/ann/"), "/home/ann/.local/share/Quillmere");
  EXPECT_EQ(chooseDataDir(nullptr, "/home/ann/"), "/home/ann/.local/share/Quillmere");
}

TEST(DataFolder, WindowsRuleAppDataElseHome) {
  EXPECT_EQ(chooseWindowsDataDir("C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\"),
            "C:\\Users\\ann\\AppData\\Roaming\\Quillmere");
  EXPECT_EQ(chooseWindowsDataDir("C:\\Users\\ann\\AppData\\Roaming\\", "C:\\Users\\ann\\"),
            "C:\\Users\\ann\\AppData\\Roaming\\Quillmere");
  EXPECT_EQ(chooseWindowsDataDir("", "C:\\Users\\ann\\"), "C:\\Users\\ann\\Quillmere");
}

TEST(DocumentsFolder, WindowsRuleHomeDocumentsWhenAFolder) {
  testing::TempFolder dir;
  const std::string home = dir.path + "/";
  // Before the folder exists the answer is home exactly as given, trailing slash included; once it
  // exists the answer has no trailing slash.
  EXPECT_EQ(chooseWindowsDocumentsDir(home), home);
  base::makeDirs(dir.file("Documents"));
  EXPECT_EQ(chooseWindowsDocumentsDir(home), home + "Documents");
}

TEST(DocumentsFolder, TheDesktopsEntry) {
  const std::string home = "/home/ann/";
  EXPECT_EQ(documentsEntry("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home), "/home/ann/Documents");
  // Comments and other entries are passed over, and the trailing slash of the value is dropped.
  EXPECT_EQ(documentsEntry("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/data/docs/\"\n", home),
            "/data/docs");
  // The last line needs no newline, and $HOME alone gives home without its trailing slash.
  EXPECT_EQ(documentsEntry("XDG_DOCUMENTS_DIR=\"$HOME\"", home), "/home/ann");
  // A value without quotes is refused, as is a quoted one that is neither absolute nor below
  // $HOME.
  EXPECT_EQ(documentsEntry("XDG_DOCUMENTS_DIR=docs\n", home), std::nullopt);
  EXPECT_EQ(documentsEntry("XDG_DOCUMENTS_DIR=\"relative\"\n", home), std::nullopt);
  EXPECT_EQ(documentsEntry("", home), std::nullopt);
}

TEST(DocumentsFolder, HomeWhenTheEntryIsMissingOrNoFolder) {
  testing::TempFolder dir;
  // Copied into a string, because the pointer from getenv may not outlive the setenv below.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string home = dir.path + "/";
  setenv("HOME", home.c_str(), 1);
  // Points the lookup at the test's own folder, so the desktop settings of whoever runs the test
  // play no part.
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  EXPECT_EQ(documentsDir(), home);
  testing::writeText(dir.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(documentsDir(), home);  // named, but not there
  base::makeDirs(dir.file("Docs"));
  // Only the folder's existence has changed since the last check, so it is looked up on each call
  // rather than remembered.
  EXPECT_EQ(documentsDir(), dir.file("Docs"));
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Version, ReleaseCandidatesShowAsRc) {
  // The version is written out here, so raising it means changing this line too.
  EXPECT_EQ(versionText(), "1.1.0");
  EXPECT_EQ(versionDisplay("2.0.0-rc1"), "2.0.0 RC1");
  // Every "-rc" is replaced, not just the first.
  EXPECT_EQ(versionDisplay("2.0.0-rc1-rc2"), "2.0.0 RC1 RC2");
}

TEST(EmbeddedResources, SameBytesAsTheSourceFiles) {
  // The order is that of the slots: entry i must be the file behind embeddedFontBytes(i).
  const char* const fonts[] = {"IBMPlexSans-Regular.ttf", "IBMPlexSans-Medium.ttf", "IBMPlexSans-SemiBold.ttf",
                               "IBMPlexSans-Bold.ttf",    "IBMPlexMono-Regular.ttf", "IBMPlexMono-SemiBold.ttf"};
  for (int slot = 0; slot < 6; ++slot) {
    const base::Bytes file = base::readFileBytes(sourceFile(std::string("resources/fonts/") + fonts[slot]));
    const auto embedded = embeddedFontBytes(slot);
    // Must stop the test on a mismatch: std::equal below walks the file for as many bytes as are
    // embedded and would run past the end of a shorter one.
    ASSERT_EQ(embedded.size(), file.size()) << fonts[slot];
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin())) << fonts[slot];
  }
  // Slot 6 is one past the last face and throws.
  EXPECT_THROW(embeddedFontBytes(6), base::Error);
  const base::Bytes logo = base::readFileBytes(sourceFile("resources/logo/logo.png"));
  ASSERT_EQ(embeddedLogoPng().size(), logo.size());
  EXPECT_TRUE(std::equal(logo.begin(), logo.end(), embeddedLogoPng().begin()));
}

TEST(EmbeddedResources, LogoIsA256SquareRgbaPng) {
  auto image = codecs::decodePng(embeddedLogoPng());
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 256);
  EXPECT_EQ(image->channels, 4);
  // The corners are transparent and the middle is not: a mark, not a filled square.
  EXPECT_EQ(image->pixels[3], 0);
  // The alpha byte of column 40 in row 128: row times width plus column, times four channels, plus
  // 3.
  EXPECT_EQ(image->pixels[(128 * 256 + 40) * 4 + 3], 255);
  // The outside checker agrees the file is a sound PNG.
  const std::string cmd = "/usr/bin/pngcheck -q '" + sourceFile("resources/logo/logo.png") + "' >/dev/null";
  // The quotes keep a source path with spaces in one piece. The test needs pngcheck at this path:
  // without it the shell returns an error and the check fails.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(EmbeddedFonts, SixFacesWithTheirWeights) {
  // Set before loading, so that building the atlases needs no real graphics context.
  platform::setHeadlessGl(true);
  const FontSet f = loadEmbeddedFonts();
  for (const auto& atlas : {f.sans400, f.sans500, f.sans600, f.sans700, f.mono400, f.mono600}) {
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->width, kAtlasSide);
  }
  EXPECT_EQ(f.sans400->font, f.sansRegularFont);
  EXPECT_EQ(f.sans600->font, f.sansSemiboldFont);
  EXPECT_EQ(f.mono400->font, f.monoRegularFont);
  // Addresses are compared, so it must be the very atlas in the set, not an equal one.
  EXPECT_EQ(&atlasForWeight(f, 500), f.sans500.get());
  EXPECT_EQ(&atlasForWeight(f, 700), f.sans700.get());
  EXPECT_EQ(&atlasForWeight(f, 650), f.sans400.get());  // no rounding to the nearest face
  EXPECT_EQ(&atlasForWeight(f, 400), f.sans400.get());
  EXPECT_EQ(&monoAtlas(f, true), f.mono600.get());
  // Every face reads the bytes built into the program in place.
  const std::shared_ptr<codecs::Font> fonts[] = {f.sans400->font, f.sans500->font, f.sans600->font,
                                                 f.sans700->font, f.mono400->font, f.mono600->font};
  for (int slot = 0; slot < 6; ++slot) {
    // Equal addresses show that no copy was made. The array above has to follow the slot order for
    // this to hold.
    EXPECT_EQ(fonts[slot]->bytes.data(), embeddedFontBytes(slot).data()) << slot;
    EXPECT_FALSE(fonts[slot]->data) << slot;
  }
  // Bolder faces are wider for the same text.
  const double regular = platform::measureText(*f.sans400, "Groceries", 20);
  const double bold = platform::measureText(*f.sans700, "Groceries", 20);
  EXPECT_GT(bold, regular);
  // Mono: every digit has the same advance.
  EXPECT_DOUBLE_EQ(platform::measureText(*f.mono400, "111", 20), platform::measureText(*f.mono400, "888", 20));
}

}  // namespace
}  // namespace qm::app
