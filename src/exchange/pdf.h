#pragma once
// Module pdf: a PDF document built in memory (pages of text, lines, rectangles,
// polylines and pictures, links and an outline), measured with the real
// advances and kerning of its fonts, and written as PDF 1.4 bytes with one
// subset TrueType font per text style.
//
// Geometry is in millimetres from the page's top-left corner, y downwards;
// font sizes are in points. Only the writer converts to PDF user space
// (points, origin bottom-left), multiplying by kPointsPerMm.
//
// Sections: document model | building and measuring | writer pieces | font
// embedding.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "codecs/ttf.h"

namespace qm::exchange {

// 72 / 25.4, used for every conversion in both directions.
inline constexpr double kPointsPerMm = 2.834645669291339;

// ---- Document model -------------------------------------------------------------

// Channels meant to lie in 0..1; the writer clamps them.
struct PdfColor {
  double red = 0, green = 0, blue = 0;
};

// A style picks a font slot (with fallbacks, see pdfFontForStyle), the font
// resource "F1".."F5" and its own font subset.
enum class PdfFontStyle : std::uint8_t { regular = 0, bold = 1, italic = 2, boldItalic = 3, mono = 4 };
inline constexpr int kPdfStyleCount = 5;

enum class PdfItemKind : std::uint8_t { text = 0, line = 1, rect = 2, polyline = 3, image = 4 };

// Any value but centre and right acts as left.
enum class PdfAlign : std::uint8_t { left = 0, centre = 1, right = 2 };

// A picture: rgb holds three bytes a pixel, rows from the top; alpha one byte a
// pixel or nothing. The writer gives it an id (0 until then) so a picture
// placed several times is written once.
struct PdfImage {
  std::int64_t width = 0, height = 0;
  base::Bytes rgb;
  base::Bytes alpha;
  std::int64_t id = 0;
};

struct PdfPoint {
  double x = 0, y = 0;
};

// One record for every kind; a kind ignores the fields it has no use for.
// text: (x, y) is the left end of the baseline; line: the start, (w, h) the
// way to the end; rect and image: top-left corner and size; polyline: points.
struct PdfItem {
  PdfItemKind kind = PdfItemKind::text;
  double x = 0, y = 0, w = 0, h = 0;
  std::string text;
  PdfFontStyle style = PdfFontStyle::regular;
  double size = 0;  // points
  PdfColor colour;
  bool filled = false;
  double lineWidth = 0;  // mm
  std::vector<PdfPoint> points;
  bool closed = false;
  bool dashed = false;  // lines: dashes of 2 points, gaps of 2 points
  std::shared_ptr<PdfImage> image;
};

// A clickable rectangle that opens uri, or, with an empty uri, shows the
// destination page with destY at the top.
struct PdfLink {
  double x = 0, y = 0, w = 0, h = 0;
  std::int64_t destPage = 0;
  double destY = 0;
  std::string uri;
};

// An entry's parent is the nearest earlier entry with a smaller level.
struct PdfOutlineEntry {
  std::string title;
  std::int64_t level = 0;
  std::int64_t page = 0;
  double y = 0;
};

struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfItem> items;  // drawn in order, later ones on top
  std::vector<PdfLink> links;
};

// The document shares its fonts with the rest of the program (measuring
// fills their kerning caches, hence not const). The regular and bold slots
// are always set; the others may be empty.
struct PdfDocument {
  std::vector<PdfPage> pages;
  std::shared_ptr<codecs::Font> regular, bold, italic, boldItalic, mono;
  std::string title;
  std::string author = "Quillmere";
  std::string subject;
  bool compress = true;
  std::vector<PdfOutlineEntry> outline;
};

// ---- Building and measuring -------------------------------------------------------
// Operations on a page raise IndexError for a page index outside the document
// and then change nothing.

// Bold falls back to the regular font. A missing regular font raises ValueError.
std::shared_ptr<PdfDocument> newPdfDocument(std::shared_ptr<codecs::Font> regular,
                                            std::shared_ptr<codecs::Font> bold = nullptr);

// Appends an empty page; its index.
std::int64_t addPdfPage(PdfDocument& doc, double widthMm, double heightMm);

// An empty text adds nothing.
void addPdfText(PdfDocument& doc, std::int64_t page, double x, double y, std::string_view text, double size,
                PdfFontStyle style, PdfColor colour);
void addPdfRect(PdfDocument& doc, std::int64_t page, double x, double y, double w, double h, bool filled,
                PdfColor colour, double lineWidth);
void addPdfLine(PdfDocument& doc, std::int64_t page, double x1, double y1, double x2, double y2, double lineWidth,
                PdfColor colour, bool dashed);

// The font a style sets its text in: italic falls back to regular, bold
// italic to italic and then bold, mono to regular.
const std::shared_ptr<codecs::Font>& pdfFontForStyle(const PdfDocument& doc, PdfFontStyle style);

// Advance width in mm of the text in that style and size as pdfGlyph sets
// it, pair kerning included (none after glyph 0, the missing-character shape).
double pdfTextWidth(const PdfDocument& doc, std::string_view text, double size, PdfFontStyle style);

// The glyph a text's character is set with, or -1 for none. A line of text on
// a page has no breaks: tab, line feed and carriage return are set as a space,
// and other control characters and U+FFFE/U+FFFF as nothing, where the font
// would give them its missing-glyph box. Measuring and writing both use it.
std::int64_t pdfGlyph(const codecs::Font& font, char32_t c);

// Places the text in a box of boxWidth starting at x; a text wider than the
// box is not cut (right or centre alignment then start left of x).
void addPdfAlignedText(PdfDocument& doc, std::int64_t page, double x, double y, double boxWidth,
                       std::string_view text, double size, PdfAlign align, PdfFontStyle style, PdfColor colour);

// The text when it fits maxWidth, else its longest leading part that fits
// with "…" after it ("…" alone when nothing fits).
std::string fitPdfText(const PdfDocument& doc, std::string_view text, double maxWidth, double size,
                       PdfFontStyle style);

// The widths of a table's columns across `total` mm. Column i asks for
// want[i] (its widest text with its padding) and can give up room down to
// least[i]; the `flexible` column takes whatever the others leave, and gives
// up room first when there is too little, then the others in order. When not
// even the least widths fit, every column has its least times `scale` (below
// 1), by which the caller shrinks the table's text.
struct PdfColumnFit {
  std::vector<double> widths;
  double scale = 1;
};
PdfColumnFit fitPdfColumns(const std::vector<double>& want, const std::vector<double>& least, std::size_t flexible,
                           double total);

PdfColor pdfRgb(double red, double green, double blue);
double ptToMm(double points);

// ---- Writer ------------------------------------------------------------------------

// The bytes of a PDF 1.4 file. Each placed picture without an id gets one.
// Errors of the subsetter or the compressor propagate; there is no partial
// result.
base::Bytes renderPdf(const PdfDocument& doc);

// Fixed notation with three decimals, trailing zeros and point removed, "-0"
// as "0"; a value that is not finite prints "0" (a reader would take "nan" for
// an unknown operator). Independent of the C locale.
std::string pdfNumber(double value);
void appendPdfNumber(std::string& out, double value);

// A point in mm from the top-left as the two coordinates of PDF user space.
std::string pdfPoint(double x, double y, double pageHeight);

// Channels clamped into 0..1, then " RG" (stroking) or " rg" (filling).
std::string pdfColorOp(PdfColor colour, bool stroking);

// "(...)" with "(", ")" and "\" escaped and bytes outside 0x20..0x7E dropped.
std::string pdfLiteralString(std::string_view text);
// "<FEFF...>": the text as UTF-16 code units in hexadecimal.
std::string pdfUtf16String(std::string_view text);

// Object bodies; object number n is entry n - 1.
struct PdfObjects {
  std::vector<std::string> bodies;
  bool compress = true;  // the document's flag, read by pdfStreamObject
};
std::int64_t reserveObject(PdfObjects& objects);
std::int64_t addObject(PdfObjects& objects, std::string body);
void setObject(PdfObjects& objects, std::int64_t number, std::string body);

// A stream object's body: "<<" + entries + " /Length n >>" and the data,
// compressed (and "/Filter /FlateDecode" added) when the flag is on, the data
// is longer than 64 bytes and compression makes it shorter.
std::string pdfStreamObject(const PdfObjects& objects, std::string_view entries, std::string_view data);

// Adds a picture's objects (a soft mask first when the alpha bytes number
// width x height) and returns the image's object number.
std::int64_t pdfImageObjects(PdfObjects& objects, const PdfImage& image);

// The glyph ids drawn in one style.
class PdfGlyphSet {
 public:
  void add(std::int64_t glyph);
  bool empty() const { return !any_; }
  // Ascending, without duplicates.
  std::vector<std::int64_t> sorted() const;

 private:
  std::vector<std::uint64_t> low_ = std::vector<std::uint64_t>(1024);  // ids below 65 536, one bit each
  std::set<std::int64_t> high_;                                        // the rest, which odd fonts make
  bool any_ = false;
};
using PdfGlyphSets = std::array<PdfGlyphSet, kPdfStyleCount>;

// The content text of one text item: "BT ... [<hex> kern <hex>] TJ ET\n",
// recording its glyphs in the style's set.
std::string pdfTextRun(const PdfDocument& doc, const PdfItem& item, double pageHeight, std::string_view fontName,
                       PdfGlyphSets& glyphs);

// The content text of one page; imageNames maps image ids to resource names.
std::string pdfPageContent(const PdfDocument& doc, const PdfPage& page,
                           const std::array<std::string, kPdfStyleCount>& fontNames, PdfGlyphSets& glyphs,
                           const std::map<std::int64_t, std::string>& imageNames);

// Object numbers handed out while writing, for destinations and the outline.
struct PdfWriterState {
  const PdfDocument* doc = nullptr;
  std::vector<std::int64_t> pageObjects;
  std::vector<std::int64_t> outlineObjects;
  std::int64_t outlineRoot = 0;
};
// "[page 0 R /XYZ 0 top null]", the page index clamped into the document
// ("null" for a document without pages).
std::string pdfDest(const PdfWriterState& state, std::int64_t page, double y);
// "n 0 R" of an outline entry, or of the root for a negative index.
std::string pdfOutlineRef(const PdfWriterState& state, std::int64_t entry);

// ---- Font embedding ------------------------------------------------------------------

// Adds a Type0/CIDFontType2 font over a subset of the font holding the given
// glyphs (font file, descriptor, descendant, ToUnicode map, Type0, in that
// order) and returns the Type0 object's number. tag is the six-letter subset
// tag.
std::int64_t pdfEmbedFont(PdfObjects& objects, codecs::Font& font, const std::vector<std::int64_t>& glyphs,
                          std::string_view tag, bool italic, bool fixedPitch);

// The ToUnicode CMap of ascending glyph ids: each glyph that characters map to
// copies as the smallest of them.
std::string pdfToUnicode(const codecs::Font& font, const std::vector<std::int64_t>& glyphs);

}  // namespace qm::exchange
