// Writes FreeType's answers about a face for the Windows test program, which
// has no FreeType to ask (tests/codecs/support/freetype_answers.h). Built and
// run on the host by the Windows build; "absent" for a font not installed,
// where the test skips.
//   freetype_answers FONT FACE LAST_CODE_POINT GLYPH_STEP OUT
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/freetype_ask.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: freetype_answers FONT FACE LAST_CODE_POINT GLYPH_STEP OUT\n";
    return 2;
  }
  const std::string out = argv[5];
  std::ofstream file(out + ".part");
  if (!std::filesystem::exists(argv[1])) {
    file << "absent\n";
  } else {
    const auto answers = qm::testing::askFreeType(argv[1], std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 0),
                                                          std::atoi(argv[4]));
    file.precision(17);
    qm::testing::writeFtAnswers(file, answers);
  }
  file.close();
  if (!file) return 1;
  std::filesystem::rename(out + ".part", out);
  return 0;
}
