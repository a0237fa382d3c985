// The lazy, linear line breaker against the plain one: on random styled text,
// tables included, at random widths, every placed line is the same, field by
// field, with the fake measure and with a real kerned face (DejaVu Sans, read
// through the renderer's glyph atlas, whose measureText is the one the help
// measures with).
#include <gtest/gtest.h>

#include <random>

#include "base/files.h"
#include "base/utf8.h"
#include "codecs/support/font_files.h"
#include "markdown/layout.h"
#include "markdown/support/atlas_measure.h"
#include "markdown/support/layout_support.h"
#include "markdown/support/richdoc_text.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"

#include <unistd.h>

namespace qm::markdown {
namespace {

using testing::fakeMeasure;
using testing::placedDifference;
using testing::referenceLayoutParagraph;

// A document whose links are an image, a link and a second image.
RichDocRef linkTable() {
    // Characters refer to these links by number counted from 1, with 0 for none: 1 and 3 are the
    // images, 2 is the link.
    auto doc = std::make_shared<RichDoc>();
    doc->links = {{"wide.png", "", true, "a wide picture"}, {"https://example.org/", "", false, ""},
                  {"unknown.png", "", true, "alt"}};
    return doc;
}

// Builds up to 39 random pieces; none at all is possible and gives an empty paragraph. The draws
// come from one generator in a fixed order, so adding or removing one changes every later case of
// the same seed.
StyledText randomText(std::mt19937& rng) {
    // Pairs such as "AV" and "To" are there for kerning, the long words to overflow narrow lines,
    // and the others bring in characters of two and three bytes.
    static const std::vector<std::string> words = {
        "AVAV", "To", "off", "a", "Wm", "ill", "supercalifragilisticexpialidocious", "x", "ToToToToToToToTo",
        "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97", "caf\xC3\xA9", "AVAVAVAVAVAVAVAVAVAVAVAVAVAVAV", "i"};
    StyledText out;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
        // Out of 20 values, 12 give a word, 4 a run of spaces, and one each a tab, a newline, a
        // linked image and an image character without a link.
        const int what = static_cast<int>(rng() % 20);
        std::uint8_t style = 0;
        if (rng() % 4 == 0) style |= kStyleBold;
        if (rng() % 5 == 0) style |= kStyleItalic;
        if (rng() % 7 == 0) style |= kStyleCode;
        if (rng() % 9 == 0) style |= kStyleStrike;
        const std::int64_t link = rng() % 8 == 0 ? 2 : 0;
        if (what < 12) {
            const auto more = testing::plainChars(words[rng() % words.size()], style, link);
            out.insert(out.end(), more.begin(), more.end());
        } else if (what < 16) {
            const auto spaces = testing::plainChars(std::string(1 + rng() % 3, ' '), style, link);
            out.insert(out.end(), spaces.begin(), spaces.end());
        } else if (what == 16) {
            out.push_back({'\t', style, link});
        } else if (what == 17) {
            out.push_back({'\n', 0, 0});
        } else if (what == 18) {
            out.push_back({static_cast<std::int32_t>(kImageChar), 0, rng() % 2 ? 1 : 3});
        } else {
            out.push_back({static_cast<std::int32_t>(kImageChar), 0, 0});  // no image behind it
        }
    }
    return out;
}

// Lays out the same random paragraph with both breakers and stops at the first difference. The
// seed is fixed, so the reported round can be reached again by running the same test.
void compareParagraphs(const TextMeasure& measure, std::uint32_t seed, int rounds) {
    std::mt19937 rng(seed);
    const RichDocRef doc = linkTable();
    for (int round = 0; round < rounds; ++round) {
        const StyledText text = randomText(rng);
        BlockStyle style;
        style.size = measure.baseSize * (rng() % 3 == 0 ? 1.5 : 1.0);
        style.strong = rng() % 5 == 0;
        style.preformatted = rng() % 6 == 0;
        // From 5 to 404.9 in steps of a tenth, so some lines are narrower than a single word.
        const double width = 5 + static_cast<double>(rng() % 4000) / 10;
        const auto align = static_cast<std::uint8_t>(rng() % 4);
        // The origin and the 7 are passed alike to both breakers; their mostly nonzero values let
        // a dropped one show up in the comparison.
        const TextOrigin origin{3, 1, 2, 0};
        const auto ours = layoutParagraph(measure, *doc, text, style, origin, 7, width, align);
        const auto reference = referenceLayoutParagraph(measure, *doc, text, style, origin, 7, width, align);
        // ASSERT leaves only this helper, which therefore has to return void.
        ASSERT_EQ(placedDifference(ours, reference), "") << "round " << round << " width " << width;
    }
}

TEST(LayoutOracle, FakeMeasureLinesMatchThePlainBreaker) { compareParagraphs(fakeMeasure(), 11, 1200); }

// Both breakers get the per-prefix measure here, so the lazy one has to reach the same lines
// without the step-by-step widths.
TEST(LayoutOracle, WithoutTheIncrementalFormLinesMatchToo) {
    compareParagraphs(testing::perPrefixMeasure(fakeMeasure()), 12, 400);
}

// The help measures through the renderer's glyph atlas (support/atlas_measure.h).
// The built-in faces carry no kerning the atlas reads, so the kerned face is
// Debian's DejaVu Sans, in every face.
TextMeasure atlasMeasure(platform::GlyphAtlasPtr atlas, double baseSize) {
    return testing::atlasMeasure(atlas, atlas, atlas, baseSize);
}

// Loads the kerned face for each test. A skip in SetUp keeps the test body from running, so the
// tests can use the atlas without checking it.
class KernedFace : public ::testing::Test {
  protected:
    void SetUp() override {
        // The leading :: is needed: inside qm::markdown a plain "testing" finds that namespace's
        // own helpers.
        if (access(::qm::testing::kDejaVuSans, R_OK) != 0) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // Set before the atlas is created, and put back in TearDown, which also runs after a skip.
        platform::setHeadlessGl(true);
        atlas = platform::newGlyphAtlasFromBytes(base::readFileBytes(::qm::testing::kDejaVuSans), 1024);
    }
    void TearDown() override { platform::setHeadlessGl(false); }
    platform::GlyphAtlasPtr atlas;
};

TEST_F(KernedFace, IncrementalWidthsAreMeasureTextBitForBit) {
    const TextMeasure m = atlasMeasure(atlas, 13);
    const std::string text = "AVAWAY To Ta. \xE2\x82\xAC caf\xC3\xA9 AV";
    for (double size : {13.0, 12.4, 20.0}) {
        // The cursor carries the run measured so far, so each size needs a new one.
        MeasureCursor cursor;
        std::size_t pos = 0;
        while (pos < text.size()) {
            // decodeUtf8 moves pos past the character it reads, so the prefix measured on the next
            // line ends with that same character.
            const double w = m.measureNext(cursor, base::decodeUtf8(text, pos), FaceKind::regular, size);
            // Exact equality on purpose: a tiny rounding difference could move a line break.
            EXPECT_EQ(w, platform::measureText(*atlas, text.substr(0, pos), size)) << pos;
        }
    }
    // The face kerns, so whole-run widths differ from summed glyph widths.
    EXPECT_LT(m.measureWidth("AV", FaceKind::regular, 13),
              m.measureWidth("A", FaceKind::regular, 13) + m.measureWidth("V", FaceKind::regular, 13));
}

TEST_F(KernedFace, LinesMatchThePlainBreaker) { compareParagraphs(atlasMeasure(atlas, 13), 13, 800); }

// Tables: the natural column widths measured step by step equal those measured
// prefix by prefix, every cell breaks as the plain breaker breaks it, and the
// whole layout is the same with either form of measuring.
std::string randomTableMarkdown(std::mt19937& rng) {
    static const std::vector<std::string> cells = {
        "AVAV", "To *To* To", "**bold** cell", "`code | pipe`", "[link](https://example.org/)", "",
        "supercalifragilisticexpialidocious", "a b c d e f g h i j k l m n o p", "![pic](wide.png)", "ToToToToToToToTo"};
    // The blank line ends the paragraph, so the table starts a block of its own.
    std::string md = "Intro paragraph with AV and To.\n\n";
    const int columns = 1 + static_cast<int>(rng() % 5);
    const int rows = 1 + static_cast<int>(rng() % 5);
    // One line more than rows, for the delimiter at index 1; rows counts the header. With rows 3
    // the lines are header, delimiter and two body rows, and with rows 1 there is no body.
    for (int r = 0; r < rows + 1; ++r) {
        md += "|";
        for (int c = 0; c < columns; ++c) {
            if (r == 1) {
                static const char* aligns[] = {" --- |", " :-- |", " :-: |", " --: |"};
                md += aligns[rng() % 4];
            } else {
                md += " " + cells[rng() % cells.size()] + " |";
            }
        }
        md += "\n";
    }
    return md;
}

// Compares each random table at three levels: column widths, the lines of each cell, and the
// finished document. A failure at an early level points closer to the cause than a difference in
// the whole layout.
void compareTables(const TextMeasure& measure, std::uint32_t seed, int rounds) {
    std::mt19937 rng(seed);
    const TextMeasure plain = testing::perPrefixMeasure(measure);
    const double em = measure.baseSize * measure.scale;
    for (int round = 0; round < rounds; ++round) {
        const RichDocRef doc = toRichDoc(randomTableMarkdown(rng));
        // From 40 to 639.9, which squeezes some tables and leaves others room to spare.
        const double width = 40 + static_cast<double>(rng() % 6000) / 10;
        for (const RichBlockRef& block : doc->blocks) {
            if (block->kind != RichBlockKind::table) continue;
            const std::vector<double> widths = tableColumnWidths(measure, *doc, *block, width);
            ASSERT_EQ(widths, tableColumnWidths(plain, *doc, *block, width)) << round;
            for (std::size_t r = 0; r < block->rows.size(); ++r) {
                BlockStyle style;
                style.size = measure.baseSize;
                // The first row is the header and is set strong.
                style.strong = r == 0;
                for (std::size_t c = 0; c < widths.size(); ++c) {
                    // One em of the column is kept free of text, and the text gets at least one
                    // em, so a very narrow column never yields a zero or negative width.
                    const double cellWidth = std::max(em, widths[c] - em);
                    // Columns beyond the listed alignments take 0.
                    const auto align = c < block->aligns.size() ? block->aligns[c] : std::uint8_t{0};
                    const TextOrigin origin{1, static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), 0};
                    // The two sides differ in both breaker and measure: the lazy one measures step
                    // by step, the reference prefix by prefix. Indexing by column relies on every
                    // row having a cell for each width.
                    ASSERT_EQ(placedDifference(
                                  layoutParagraph(measure, *doc, block->rows[r][c], style, origin, 0, cellWidth, align),
                                  referenceLayoutParagraph(plain, *doc, block->rows[r][c], style, origin, 0, cellWidth,
                                                           align)),
                              "")
                        << round;
                }
            }
        }
        // Each form of measuring fills its own layout, and the comparison takes in the intro
        // paragraph as well as the table.
        DocLayout a, b;
        layoutDoc(*doc, measure, width, {}, a);
        layoutDoc(*doc, plain, width, {}, b);
        ASSERT_EQ(testing::layoutDifference(a, b), "") << round;
    }
}

TEST(LayoutOracle, TablesMatchWithTheFakeMeasure) { compareTables(fakeMeasure(), 21, 150); }

TEST_F(KernedFace, TablesMatch) { compareTables(atlasMeasure(atlas, 13), 22, 100); }

}  // namespace
}  // namespace qm::markdown
