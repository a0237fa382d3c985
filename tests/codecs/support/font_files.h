#pragma once
// Where the font tests find their fonts: the built-in faces and fixtures in the
// source tree, and the system's real fonts of every kind the reader handles.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "codecs/support/source_tree.h"

namespace qm::testing {

inline std::string builtinFace(const std::string& file) { return sourceDir() + "/resources/fonts/" + file; }
inline std::string fontFixture(const std::string& file) { return sourceDir() + "/tests/codecs/data/fonts/" + file; }

// System fonts (Debian packages listed in tools/install-deps).
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
inline const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const char* kWqyZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline const char* kFontAwesomeWoff = "/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.woff";
inline const char* kFontAwesomeTtf = "/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf";

// Runs a shell command and returns its standard output; ok is false when it
// could not run or exited non-zero.
inline std::string runCommand(const std::string& command, bool& ok) {
  std::string out;
  ok = false;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ok = pclose(pipe) == 0;
  return out;
}

}  // namespace qm::testing
