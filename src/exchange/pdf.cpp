// PDF document model: pages and items, the font slots, measuring and fitting.
//
// Widths are summed in points, glyph by glyph from the start of the text,
// kerning before each advance, and divided into millimetres once at the end;
// fitting keeps that running sum, so every width it compares is bit for bit
// the width pdfTextWidth gives the same text.
#include "exchange/pdf.h"

#include <algorithm>

#include "base/errors.h"
#include "base/utf8.h"

namespace qm::exchange {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// The index is checked while still signed, so -1 throws instead of turning into a huge position.
// The reference holds only until addPdfPage grows the page list.
PdfPage& pageAt(PdfDocument& doc, std::int64_t page) {
  if (page < 0 || page >= static_cast<std::int64_t>(doc.pages.size()))
    throw base::IndexError("page " + std::to_string(page) + " is not in the document");
  return doc.pages[static_cast<std::size_t>(page)];
}

// The width in points of glyphs added one at a time.
struct WidthSum {
  // Borrowed from the document, which must outlive the sum.
  codecs::Font* font;
  double scale;  // points per font unit
  double points = 0;
  // 0 means no glyph yet, so the first glyph gets no kerning.
  std::int64_t previous = 0;

  // The sum with glyph g added, without adding it.
  double with(std::int64_t g) const {
    double total = points;
    if (previous != 0) total += codecs::pairKerning(*font, previous, g) * scale;
    total += codecs::glyphAdvance(*font, g) * scale;
    return total;
  }
  void add(std::int64_t g) {
    points = with(g);
    previous = g;
  }
};

// With size 12 and 1000 units per em the scale is 0.012, so an advance of 500 units adds 6 points.
WidthSum widthSum(const PdfDocument& doc, double size, PdfFontStyle style) {
  codecs::Font* font = pdfFontForStyle(doc, style).get();
  return {font, size / font->unitsPerEm};
}

}  // namespace

std::shared_ptr<PdfDocument> newPdfDocument(std::shared_ptr<codecs::Font> regular,
                                            std::shared_ptr<codecs::Font> bold) {
  if (!regular) throw base::ValueError("a PDF document needs a regular font");
  auto doc = std::make_shared<PdfDocument>();
  // Has to run before regular is moved from, since a missing bold font shares the regular one.
  doc->bold = bold ? std::move(bold) : regular;
  doc->regular = std::move(regular);
  return doc;
}

std::int64_t addPdfPage(PdfDocument& doc, double widthMm, double heightMm) {
  PdfPage page;
  page.width = widthMm;
  page.height = heightMm;
  doc.pages.push_back(std::move(page));
  return static_cast<std::int64_t>(doc.pages.size()) - 1;
}

void addPdfText(PdfDocument& doc, std::int64_t page, double x, double y, std::string_view text, double size,
                PdfFontStyle style, PdfColor colour) {
  // The page is looked up before the empty-text test, so a wrong page number throws even when
  // there is nothing to draw.
  PdfPage& p = pageAt(doc, page);
  if (text.empty()) return;
  PdfItem item;
  item.kind = PdfItemKind::text;
  item.x = x;
  item.y = y;
  item.text = std::string(text);
  item.size = size;
  item.style = style;
  item.colour = colour;
  p.items.push_back(std::move(item));
}

void addPdfRect(PdfDocument& doc, std::int64_t page, double x, double y, double w, double h, bool filled,
                PdfColor colour, double lineWidth) {
  PdfPage& p = pageAt(doc, page);
  PdfItem item;
  item.kind = PdfItemKind::rect;
  item.x = x;
  item.y = y;
  item.w = w;
  item.h = h;
  item.filled = filled;
  item.colour = colour;
  item.lineWidth = lineWidth;
  p.items.push_back(std::move(item));
}

void addPdfLine(PdfDocument& doc, std::int64_t page, double x1, double y1, double x2, double y2, double lineWidth,
                PdfColor colour, bool dashed) {
  PdfPage& p = pageAt(doc, page);
  PdfItem item;
  item.kind = PdfItemKind::line;
  item.x = x1;
  item.y = y1;
  // A line is kept as its start and a signed extent: from (50, 20) to (10, 20) gives w = -40 and h
  // = 0.
  item.w = x2 - x1;
  item.h = y2 - y1;
  item.lineWidth = lineWidth;
  item.colour = colour;
  item.dashed = dashed;
  p.items.push_back(std::move(item));
}

// Optional styles fall back to the nearest font present; bold italic tries italic before bold. The
// reference points into the document, so it follows later changes to that slot.
const std::shared_ptr<codecs::Font>& pdfFontForStyle(const PdfDocument& doc, PdfFontStyle style) {
  switch (style) {
    case PdfFontStyle::bold:
      return doc.bold;
    case PdfFontStyle::italic:
      return doc.italic ? doc.italic : doc.regular;
    case PdfFontStyle::boldItalic:
      return doc.boldItalic ? doc.boldItalic : doc.italic ? doc.italic : doc.bold;
    case PdfFontStyle::mono:
      return doc.mono ? doc.mono : doc.regular;
    case PdfFontStyle::regular:
      break;
  }
  return doc.regular;
}

// Tabs and line breaks take the glyph of a space. -1 marks a character that has no glyph and no
// width, which callers must skip before adding to a sum.
std::int64_t pdfGlyph(const codecs::Font& font, char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return codecs::glyphIndex(font, ' ');
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) return -1;
  return codecs::glyphIndex(font, c);
}

// Skipped characters leave the previous glyph in place, so the glyphs on either side of one are
// kerned as neighbours.
double pdfTextWidth(const PdfDocument& doc, std::string_view text, double size, PdfFontStyle style) {
  WidthSum sum = widthSum(doc, size, style);
  std::size_t pos = 0;
  while (pos < text.size())
    if (const std::int64_t g = pdfGlyph(*sum.font, base::decodeUtf8(text, pos)); g >= 0) sum.add(g);
  return sum.points / kPointsPerMm;
}

void addPdfAlignedText(PdfDocument& doc, std::int64_t page, double x, double y, double boxWidth,
                       std::string_view text, double size, PdfAlign align, PdfFontStyle style, PdfColor colour) {
  // Called only for its check, so a wrong page throws before any measuring.
  pageAt(doc, page);
  // For text 30 wide in a box of 100 at x = 10, centre starts at 45 and right at 80. Text wider
  // than the box is not cut: centred it overhangs both sides, right-aligned it starts left of x.
  const double width = pdfTextWidth(doc, text, size, style);
  if (align == PdfAlign::centre)
    x += (boxWidth - width) * 0.5;
  else if (align == PdfAlign::right)
    x = x + boxWidth - width;
  addPdfText(doc, page, x, y, text, size, style, colour);
}

// Keeps the longest run of leading characters that still leaves room for the ellipsis. Without
// kerning, six letters of 2 mm, an ellipsis of 3 mm and a limit of 10 mm keep three letters: 6 + 3
// fits, 8 + 3 does not. If the ellipsis alone is too wide it is still returned, so the result can
// exceed maxWidth.
std::string fitPdfText(const PdfDocument& doc, std::string_view text, double maxWidth, double size,
                       PdfFontStyle style) {
  if (maxWidth >= pdfTextWidth(doc, text, size, style)) return std::string(text);
  WidthSum kept = widthSum(doc, size, style);
  const std::int64_t ellipsis = codecs::glyphIndex(*kept.font, kEllipsis);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = base::decodeUtf8(text, pos);
    // Works on a copy, so a character that turns out not to fit leaves the kept sum untouched.
    WidthSum candidate = kept;
    if (const std::int64_t g = pdfGlyph(*kept.font, cp); g >= 0) candidate.add(g);
    if (candidate.with(ellipsis) / kPointsPerMm > maxWidth) break;
    base::appendUtf8(out, cp);
    kept = candidate;
  }
  base::appendUtf8(out, kEllipsis);
  return out;
}

// least needs an entry for each column in want. Wanted widths 30, 50, 40 with leasts 20, 20, 35,
// column 1 flexible and a total of 80 are 40 too wide: column 1 gives 30, column 0 gives 10, and
// the result is 20, 20, 40.
PdfColumnFit fitPdfColumns(const std::vector<double>& want, const std::vector<double>& least, std::size_t flexible,
                           double total) {
  PdfColumnFit fit;
  fit.widths = want;
  double sum = 0, leastSum = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    sum += want[i];
    // A least above the wanted width counts as the wanted width, so no column is widened to reach
    // it.
    leastSum += std::min(least[i], want[i]);
  }
  if (leastSum > total) {
    // Not even the least widths fit: every column at its least, all scaled.
    fit.scale = total / leastSum;
    // Leasts adding up to 100 in a total of 80 give a scale of 0.8, and a column of 25 becomes 20.
    for (std::size_t i = 0; i < want.size(); ++i) fit.widths[i] = std::min(least[i], want[i]) * fit.scale;
    return fit;
  }
  // Room left goes to the flexible column; room missing comes from it first,
  // then from the others in order, each down to its least.
  double missing = sum - total;
  // With a flexible index outside the columns, spare room stays unused and the widths add up to
  // less than the total.
  if (missing < 0 && flexible < want.size()) fit.widths[flexible] -= missing;
  // Step 0 is the flexible column and step k is column k - 1, hence the bound that includes
  // want.size().
  for (std::size_t k = 0; k <= want.size() && missing > 0; ++k) {
    const std::size_t i = k == 0 ? flexible : k - 1;
    if (i >= want.size() || (k > 0 && i == flexible)) continue;
    const double give = std::min(missing, fit.widths[i] - std::min(least[i], want[i]));
    fit.widths[i] -= give;
    missing -= give;
  }
  return fit;
}

PdfColor pdfRgb(double red, double green, double blue) { return {red, green, blue}; }

double ptToMm(double points) { return points / kPointsPerMm; }

}  // namespace qm::exchange
