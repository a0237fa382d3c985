// Generated PDFs against outside readers: qpdf's structural check, pdffonts,
// pdftotext, Python's zlib on every Flate stream and pdftoppm's renderer,
// which must print nothing on standard error. The documents use every item
// kind, links, an outline, pictures with and without alpha, all five styles
// and values that are not finite, set in the six built-in faces and in DejaVu
// Sans (composite glyphs and a kern table). Each run leaves its files beside
// the build (exchange_pdf_check_*.pdf and the pages as PNG) for a person to
// look at. Also: measured widths against fontTools' advances and kerning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codecs/support/font_files.h"
#include "exchange/pdf.h"

namespace qm::exchange {
namespace {

using nlohmann::json;

std::shared_ptr<codecs::Font> face(const std::string& path) {
  return codecs::parseTrueType(base::readFileBytes(path));
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run(const std::string& command, bool& ok) { return testing::runCommand(command, ok); }

// Texts every style sets, each on a line of its own.
const std::vector<std::string> kTexts = {
    "Groceries \xE2\x80\x93 caf\xC3\xA9 \xE2\x86\x92 Savings",
    "\xC3\x84pfel \xC3\x85land na\xC3\xAFve \xC5\x93uvre \xC3\xB1",
    "AVATAR Today WAVE Yo",
    "Rent & Utilities (March) $1,234.56",
};

constexpr const char* kStyleNames[] = {"regular", "bold", "italic", "bold italic", "mono"};

std::shared_ptr<PdfDocument> everythingDocument(const std::vector<std::shared_ptr<codecs::Font>>& slots) {
  auto doc = newPdfDocument(slots[0], slots[1]);
  doc->italic = slots[2];
  doc->boldItalic = slots[3];
  doc->mono = slots[4];
  doc->title = "Budget Report \xE2\x80\x93 March \xE2\x86\x92 April \xF0\x9F\x92\xB0";
  doc->subject = "Everything the writer can draw";

  const double W = 215.9, H = 279.4;
  addPdfPage(*doc, W, H);
  double y = 20;
  for (int s = 0; s < kPdfStyleCount; ++s) {
    const auto style = static_cast<PdfFontStyle>(s);
    addPdfText(*doc, 0, 15, y, std::string(kStyleNames[s]) + ":", 8, PdfFontStyle::regular, pdfRgb(0.4, 0.4, 0.4));
    y += 5;
    for (const std::string& t : kTexts) {
      addPdfText(*doc, 0, 20, y, t, 11, style, pdfRgb(0.1, 0.1, 0.2));
      y += 6;
    }
  }
  addPdfAlignedText(*doc, 0, 15, y, W - 30, "Right aligned \xE2\x86\x92", 10, PdfAlign::right, PdfFontStyle::bold,
                    pdfRgb(0.8, 0.1, 0.1));
  addPdfAlignedText(*doc, 0, 15, y, W - 30, "Centred", 10, PdfAlign::centre, PdfFontStyle::regular, {});
  y += 4;
  addPdfText(*doc, 0, 15, y + 4,
             fitPdfText(*doc, "A description far too long for its column in the register", 50, 9,
                        PdfFontStyle::regular),
             9, PdfFontStyle::regular, {});
  addPdfRect(*doc, 0, 14, y, 51, 6, false, pdfRgb(0, 0.5, 0), 0.2);

  // Page 2: shapes, pictures, a value that is not finite in every kind.
  addPdfPage(*doc, W, H);
  addPdfRect(*doc, 1, 20, 20, 80, 30, true, pdfRgb(0.16, 0.41, 0.72), 0);
  addPdfRect(*doc, 1, 110, 20, 80, 30, true, pdfRgb(0.95, 0.95, 0.6), 0.6);
  addPdfLine(*doc, 1, 20, 60, 190, 60, 0, pdfRgb(0, 0, 0), false);
  addPdfLine(*doc, 1, 20, 65, 190, 65, 0.4, pdfRgb(0.7, 0, 0), true);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  addPdfLine(*doc, 1, 20, 70, nan, 70, inf, pdfRgb(nan, 0, 0), false);
  addPdfRect(*doc, 1, nan, 75, inf, -inf, true, pdfRgb(0, 0, 0), nan);
  addPdfText(*doc, 1, nan, inf, "Not a number", nan, PdfFontStyle::regular, pdfRgb(inf, -inf, nan));
  for (int k = 0; k < 4; ++k) {
    PdfItem poly;
    poly.kind = PdfItemKind::polyline;
    const double x0 = 20 + 45 * k;
    poly.points = {{x0, 120}, {x0 + 15, 90}, {x0 + 30, 110}, {x0 + 40, 95}};
    poly.filled = k >= 2;
    poly.closed = k == 1;
    poly.lineWidth = k == 3 ? 0.5 : 0.2;
    poly.colour = pdfRgb(0.2 * k, 0.5, 0.9 - 0.2 * k);
    doc->pages[1].items.push_back(poly);
  }
  auto opaque = std::make_shared<PdfImage>();
  opaque->width = opaque->height = 16;
  auto translucent = std::make_shared<PdfImage>();
  translucent->width = translucent->height = 16;
  for (int py = 0; py < 16; ++py)
    for (int px = 0; px < 16; ++px) {
      const auto r = static_cast<std::uint8_t>(px * 16), g = static_cast<std::uint8_t>(py * 16);
      opaque->rgb.insert(opaque->rgb.end(), {r, g, 128});
      translucent->rgb.insert(translucent->rgb.end(), {200, 40, 40});
      translucent->alpha.push_back(static_cast<std::uint8_t>(((px + py) % 2) * 200 + 55));
    }
  for (const auto& [image, x] : {std::pair{opaque, 20.0}, std::pair{translucent, 70.0}, std::pair{opaque, 120.0}}) {
    PdfItem item;
    item.kind = PdfItemKind::image;
    item.x = x;
    item.y = 130;
    item.w = 40;
    item.h = 40;
    item.image = image;
    doc->pages[1].items.push_back(item);
  }
  addPdfText(*doc, 1, 20, 190, "Back to the first page", 10, PdfFontStyle::regular, pdfRgb(0, 0, 1));
  addPdfText(*doc, 1, 20, 200, "example.com", 10, PdfFontStyle::regular, pdfRgb(0, 0, 1));
  doc->pages[1].links.push_back({20, 186, 50, 5, 0, 20, ""});
  doc->pages[1].links.push_back({20, 196, 30, 5, 0, 0, "https://example.com/report?month=3&(x)"});
  doc->pages[0].links.push_back({15, 15, 30, 5, 1, 60, ""});
  doc->outline = {{"Texts", 1, 0, 15}, {"Regular \xE2\x80\x93 \xC3\xA9", 2, 0, 20}, {"Mono", 2, 0, 110},
                  {"Shapes \xE2\x86\x92", 1, 1, 10}, {"Pictures", 2, 1, 125}, {"Links", 3, 1, 185}};
  return doc;
}

struct FontSetCase {
  const char* label;
  std::vector<std::string> paths;  // regular, bold, italic, bold italic, mono
};

void PrintTo(const FontSetCase& c, std::ostream* os) { *os << c.label; }

class PdfOutsideCheck : public ::testing::TestWithParam<FontSetCase> {};

TEST_P(PdfOutsideCheck, ReadersAcceptTheFile) {
  const FontSetCase& c = GetParam();
  std::vector<std::shared_ptr<codecs::Font>> slots;
  for (const std::string& p : c.paths) {
    if (!base::fileExists(p)) GTEST_SKIP() << "font not installed: " << p;
    slots.push_back(face(p));
  }
  auto doc = everythingDocument(slots);
  const base::Bytes bytes = renderPdf(*doc);
  const std::string file = std::string("exchange_pdf_check_") + c.label + ".pdf";
  base::writeFile(file, base::toString(bytes));
  bool ok = false;

  const std::string qpdf = run("qpdf --check " + shellQuote(file) + " 2>&1", ok);
  EXPECT_TRUE(ok) << qpdf;
  EXPECT_NE(qpdf.find("No syntax or stream encoding errors found"), std::string::npos) << qpdf;
  EXPECT_EQ(qpdf.find("WARNING"), std::string::npos) << qpdf;

  const std::string fonts = run("pdffonts " + shellQuote(file) + " 2>&1", ok);
  ASSERT_TRUE(ok) << fonts;
  std::istringstream lines(fonts);
  std::string line;
  std::vector<std::string> tags;
  while (std::getline(lines, line)) {
    if (line.rfind("MOWLE", 0) != 0) continue;
    tags.push_back(line.substr(0, 6));
    EXPECT_NE(line.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << line;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"MOWLER", "MOWLEB", "MOWLEI", "MOWLEJ", "MOWLEM"})) << fonts;

  const std::string text = run("pdftotext -enc UTF-8 " + shellQuote(file) + " - 2>&1", ok);
  ASSERT_TRUE(ok) << text;
  for (const std::string& t : kTexts) {
    std::size_t count = 0;
    for (std::size_t at = text.find(t); at != std::string::npos; at = text.find(t, at + 1)) ++count;
    EXPECT_EQ(count, 5u) << "\"" << t << "\" in\n" << text;
  }
  for (const char* t : {"Right aligned \xE2\x86\x92", "Centred", "\xE2\x80\xA6", "Back to the first page"})
    EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;

  const std::string streams =
      run("/usr/bin/python3 " + shellQuote(testing::sourceDir() + "/tools/testing/pdf_streams.py") + " " +
              shellQuote(file),
          ok);
  ASSERT_TRUE(ok) << streams;
  const json s = json::parse(streams);
  EXPECT_TRUE(s["errors"].empty()) << s["errors"].dump();
  EXPECT_GE(s["flate"].get<int>(), 12) << streams;  // two pages, five fonts and maps, pictures

  const std::string prefix = std::string("exchange_pdf_check_") + c.label;
  const std::string stderrText =
      run("pdftoppm -r 60 -png " + shellQuote(file) + " " + shellQuote(prefix) + " 2>&1 >/dev/null", ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(stderrText, "");
  EXPECT_TRUE(base::fileExists(prefix + "-1.png") && base::fileExists(prefix + "-2.png"));

  const std::string info = run("pdfinfo -enc UTF-8 " + shellQuote(file) + " 2>&1", ok);
  // A character outside the Basic Multilingual Plane takes a surrogate pair.
  EXPECT_NE(info.find("Budget Report \xE2\x80\x93 March \xE2\x86\x92 April \xF0\x9F\x92\xB0"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

std::string builtin(const char* file) { return testing::builtinFace(file); }

INSTANTIATE_TEST_SUITE_P(
    FontSets, PdfOutsideCheck,
    ::testing::Values(
        FontSetCase{"plex",
                    {builtin("IBMPlexSans-Regular.ttf"), builtin("IBMPlexSans-Bold.ttf"),
                     builtin("IBMPlexSans-Medium.ttf"), builtin("IBMPlexSans-SemiBold.ttf"),
                     builtin("IBMPlexMono-Regular.ttf")}},
        FontSetCase{"dejavu",
                    {testing::kDejaVuSans, builtin("IBMPlexMono-SemiBold.ttf"), testing::kDejaVuSans,
                     builtin("IBMPlexMono-SemiBold.ttf"), builtin("IBMPlexMono-SemiBold.ttf")}}),
    [](const ::testing::TestParamInfo<FontSetCase>& i) { return std::string(i.param.label); });

// Budget texts may hold tabs, line breaks and other control characters, which
// a font draws as its missing-glyph box. Page 1 sets each text as written,
// page 2 as it should look; poppler must draw both pages alike, pixel for
// pixel, and read the same text from both. Right alignment and fitting
// measure the texts, so their widths must agree too.
TEST(PdfOutsideCheckControls, DrawnAsTheirCleanedText) {
  const std::string regular = builtin("IBMPlexSans-Regular.ttf");
  if (!base::fileExists(regular)) GTEST_SKIP() << "font not installed: " << regular;
  const std::pair<std::string, std::string> cases[] = {
      {"Tab\there", "Tab here"},
      {"Line one\nline two", "Line one line two"},
      {"Windows\r\nline", "Windows  line"},
      {"Bell\x07 esc\x1b del\x7f c1\xc2\x85 end", "Bell esc del c1 end"},
      {"Non\xef\xbf\xbe char\xef\xbf\xbf end", "Non char end"},
      {"\t\x01Memo\n", " Memo "},
  };
  auto doc = newPdfDocument(face(regular));
  for (int p = 0; p < 2; ++p) {
    addPdfPage(*doc, 120, 120);
    double y = 15;
    for (const auto& [written, shown] : cases) {
      const std::string& t = p == 0 ? written : shown;
      addPdfText(*doc, p, 10, y, t, 10, PdfFontStyle::regular, {});
      addPdfAlignedText(*doc, p, 10, y + 5, 100, t, 10, PdfAlign::right, PdfFontStyle::regular, {});
      addPdfText(*doc, p, 10, y + 10, fitPdfText(*doc, t + t + t, 45, 10, PdfFontStyle::regular), 10,
                 PdfFontStyle::regular, {});
      y += 17;
    }
  }
  const std::string file = "exchange_pdf_check_controls.pdf";
  base::writeFile(file, base::toString(renderPdf(*doc)));
  bool ok = false;
  const std::string qpdf = run("qpdf --check " + shellQuote(file) + " 2>&1", ok);
  EXPECT_TRUE(ok) << qpdf;

  std::string pages[2];
  for (int p = 0; p < 2; ++p) {
    const std::string n = std::to_string(p + 1);
    pages[p] = run("pdftotext -enc UTF-8 -f " + n + " -l " + n + " " + shellQuote(file) + " - 2>&1", ok);
    ASSERT_TRUE(ok) << pages[p];
  }
  EXPECT_EQ(pages[0], pages[1]);
  for (const auto& [written, shown] : cases) {
    // pdftotext reads a run of spaces as one.
    std::string words(base::trimAsciiSpace(shown));
    for (std::size_t at; (at = words.find("  ")) != std::string::npos;) words.erase(at, 1);
    EXPECT_NE(pages[0].find(words), std::string::npos) << words << " in\n" << pages[0];
  }

  const std::string prefix = "exchange_pdf_check_controls";
  const std::string err = run("pdftoppm -r 100 -png " + shellQuote(file) + " " + shellQuote(prefix) + " 2>&1", ok);
  ASSERT_TRUE(ok) << err;
  const std::string first = base::readFile(prefix + "-1.png"), second = base::readFile(prefix + "-2.png");
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == second) << "the pages drawn differently: compare " << prefix << "-1.png and -2.png";
}

TEST(PdfTextWidthReference, DejaVuSansMatchesFontTools) {
  if (!base::fileExists(testing::kDejaVuSans)) GTEST_SKIP() << "font not installed";
  auto doc = newPdfDocument(face(testing::kDejaVuSans));
  const std::vector<std::string> texts = {"AV",          "AVATAR WAVE",  "Today's Total: 1,234.56", "T.Y.V.W.",
                                          "L'Yonne \"F\"", "caf\xC3\xA9", "\xE2\x80\x93\xE2\x86\x92", "",
                                          "r. y, k. Fa Po Te Vo We Ya"};
  const std::string input = json(texts).dump();
  const std::string tmp = ::testing::TempDir() + "qm-advances-" + std::to_string(::getpid()) + ".json";
  base::writeFile(tmp, input);
  bool ok = false;
  const std::string out = run("/usr/bin/python3 " +
                                  shellQuote(testing::sourceDir() + "/tools/testing/text_advances.py") + " " +
                                  shellQuote(testing::kDejaVuSans) + " < " + shellQuote(tmp),
                              ok);
  base::removeFile(tmp);
  ASSERT_TRUE(ok) << out;
  const json steps = json::parse(out);
  int kerned = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const double size : {9.0, 11.5}) {
      const double s = size / 2048;
      double points = 0;
      for (const auto& step : steps[i]) {
        points += step[0].get<double>() * s;
        points += step[1].get<double>() * s;
        kerned += step[0].get<double>() != 0;
      }
      EXPECT_EQ(pdfTextWidth(*doc, texts[i], size, PdfFontStyle::regular), points / 2.834645669291339) << texts[i];
    }
  }
  EXPECT_GT(kerned, 10);  // the texts do exercise kerning
}

}  // namespace
}  // namespace qm::exchange
