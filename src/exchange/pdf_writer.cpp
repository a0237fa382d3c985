// PDF file writer: every object written as text in one fixed order, page
// contents from the items, one embedded font per used style, links, the
// outline, the information dictionary and a classic cross-reference table.
//
// Object order: 1 catalog, 2 page tree, the pictures in order of first use,
// then for each page its content stream and its page object (reserved, filled
// once the fonts exist), five objects per embedded style, the link
// annotations page by page, the outline and last the information dictionary.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/clock.h"
#include "base/numtext.h"
#include "base/utf8.h"
#include "budget/dates.h"
#include "codecs/deflate.h"
#include "exchange/pdf.h"

namespace qm::exchange {

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// 0.05 mm: the thinnest line and polyline stroke.
constexpr double kMinimumStroke = 0.14173228346456695;

// Subset tags of styles 0 to 4.
constexpr const char* kSubsetTags[kPdfStyleCount] = {"MOWLER", "MOWLEB", "MOWLEI", "MOWLEJ", "MOWLEM"};

// A style outside the enumeration is drawn as regular, so it can never index
// past the five slots.
std::size_t styleIndex(PdfFontStyle style) {
  const auto s = static_cast<std::size_t>(style);
  return s < kPdfStyleCount ? s : 0;
}

void appendHex16(std::string& out, std::uint32_t v) {
  out += kHex[(v >> 12) & 15];
  out += kHex[(v >> 8) & 15];
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void appendPoint(std::string& out, double x, double y, double pageHeight) {
  appendPdfNumber(out, x * kPointsPerMm);
  out += ' ';
  appendPdfNumber(out, (pageHeight - y) * kPointsPerMm);
}

void appendColorOp(std::string& out, PdfColor c, bool stroking) {
  appendPdfNumber(out, std::clamp(c.red, 0.0, 1.0));
  out += ' ';
  appendPdfNumber(out, std::clamp(c.green, 0.0, 1.0));
  out += ' ';
  appendPdfNumber(out, std::clamp(c.blue, 0.0, 1.0));
  out += stroking ? " RG" : " rg";
}

void appendRef(std::string& out, std::int64_t number) {
  out += std::to_string(number);
  out += " 0 R";
}

void appendTextRun(std::string& out, const PdfDocument& doc, const PdfItem& item, double pageHeight,
                   std::string_view fontName, PdfGlyphSets& glyphs) {
  codecs::Font& font = *pdfFontForStyle(doc, item.style);
  const double unitsPerEm = font.unitsPerEm;
  PdfGlyphSet& used = glyphs[styleIndex(item.style)];
  out += "BT /";
  out += fontName;
  out += ' ';
  appendPdfNumber(out, item.size);
  out += " Tf ";
  appendPoint(out, item.x, item.y, pageHeight);
  out += " Td ";
  appendColorOp(out, item.colour, false);
  out += " [";
  // A pending hex string stays open until a kerning value interrupts it.
  bool open = false;
  std::int64_t previous = 0;
  const std::string_view text = item.text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::int64_t g = pdfGlyph(font, base::decodeUtf8(text, pos));
    if (g < 0) continue;
    if (previous != 0) {
      const double k = codecs::pairKerning(font, previous, g);
      if (k != 0 || std::isnan(k)) {
        out += "> ";
        appendPdfNumber(out, -1000 * k / unitsPerEm);
        out += ' ';
        open = false;
      }
    }
    if (!open) out += '<';
    open = true;
    appendHex16(out, static_cast<std::uint32_t>(g & 0xFFFF));
    used.add(g);
    previous = g;
  }
  if (open) out += '>';
  out += "] TJ ET\n";
}

void appendPageContent(std::string& out, const PdfDocument& doc, const PdfPage& page,
                       const std::array<std::string, kPdfStyleCount>& fontNames, PdfGlyphSets& glyphs,
                       const std::map<std::int64_t, std::string>& imageNames) {
  const double H = page.height;
  const double k = kPointsPerMm;
  for (const PdfItem& item : page.items) {
    const double stroke = item.lineWidth <= 0.05 || std::isnan(item.lineWidth) ? kMinimumStroke : item.lineWidth * k;
    switch (item.kind) {
      case PdfItemKind::text:
        appendTextRun(out, doc, item, H, fontNames[styleIndex(item.style)], glyphs);
        break;
      case PdfItemKind::line:
        out += "q ";
        appendColorOp(out, item.colour, true);
        out += ' ';
        appendPdfNumber(out, stroke);
        out += " w 1 J ";
        if (item.dashed) out += "[2 2] 0 d ";
        appendPoint(out, item.x, item.y, H);
        out += " m ";
        appendPoint(out, item.x + item.w, item.y + item.h, H);
        out += " l S Q\n";
        break;
      case PdfItemKind::rect: {
        std::string r;
        appendPdfNumber(r, item.x * k);
        r += ' ';
        appendPdfNumber(r, (H - item.y - item.h) * k);
        r += ' ';
        appendPdfNumber(r, item.w * k);
        r += ' ';
        appendPdfNumber(r, item.h * k);
        if (item.filled) {
          out += "q ";
          appendColorOp(out, item.colour, false);
          out += ' ';
          out += r;
          out += " re f Q\n";
        }
        if (item.lineWidth > 0) {
          out += "q ";
          appendColorOp(out, item.colour, true);
          out += ' ';
          appendPdfNumber(out, item.lineWidth * k);
          out += " w ";
          out += r;
          out += " re S Q\n";
        }
        break;
      }
      case PdfItemKind::polyline: {
        out += "q ";
        appendColorOp(out, item.colour, true);
        out += ' ';
        appendColorOp(out, item.colour, false);
        out += ' ';
        appendPdfNumber(out, stroke);
        out += " w 1 J 1 j ";
        bool first = true;
        for (const PdfPoint& p : item.points) {
          appendPoint(out, p.x, p.y, H);
          out += first ? " m " : " l ";
          first = false;
        }
        if (item.filled)
          out += item.lineWidth > 0 ? "b" : "f";
        else
          out += item.closed ? "s" : "S";
        out += " Q\n";
        break;
      }
      case PdfItemKind::image: {
        if (!item.image) break;
        const auto name = imageNames.find(item.image->id);
        if (name == imageNames.end()) break;
        out += "q ";
        appendPdfNumber(out, item.w * k);
        out += " 0 0 ";
        appendPdfNumber(out, item.h * k);
        out += ' ';
        appendPdfNumber(out, item.x * k);
        out += ' ';
        appendPdfNumber(out, (H - item.y - item.h) * k);
        out += " cm /";
        out += name->second;
        out += " Do Q\n";
        break;
      }
    }
  }
}

// ---- Outline -------------------------------------------------------------------------

// Writes the outline's objects and returns the root's number.
std::int64_t writeOutline(PdfObjects& objects, PdfWriterState& state) {
  const std::vector<PdfOutlineEntry>& entries = state.doc->outline;
  const std::size_t n = entries.size();
  state.outlineRoot = reserveObject(objects);
  state.outlineObjects.clear();
  for (std::size_t i = 0; i < n; ++i) state.outlineObjects.push_back(reserveObject(objects));

  constexpr std::int64_t kRoot = -1;
  std::vector<std::int64_t> parent(n, kRoot);
  std::vector<std::vector<std::int64_t>> children(n);
  std::vector<std::int64_t> topLevel;
  std::vector<std::int64_t> stack;
  for (std::size_t i = 0; i < n; ++i) {
    while (!stack.empty() && entries[static_cast<std::size_t>(stack.back())].level >= entries[i].level)
      stack.pop_back();
    const auto self = static_cast<std::int64_t>(i);
    if (stack.empty()) {
      topLevel.push_back(self);
    } else {
      parent[i] = stack.back();
      children[static_cast<std::size_t>(stack.back())].push_back(self);
    }
    stack.push_back(self);
  }

  std::vector<std::int64_t> prev(n, kRoot), next(n, kRoot);
  auto link = [&](const std::vector<std::int64_t>& siblings) {
    for (std::size_t j = 0; j + 1 < siblings.size(); ++j) {
      next[static_cast<std::size_t>(siblings[j])] = siblings[j + 1];
      prev[static_cast<std::size_t>(siblings[j + 1])] = siblings[j];
    }
  };
  link(topLevel);
  for (const auto& list : children) link(list);

  for (std::size_t i = 0; i < n; ++i) {
    const PdfOutlineEntry& e = entries[i];
    std::string body = "<< /Title " + pdfUtf16String(e.title) + " /Parent " + pdfOutlineRef(state, parent[i]) +
                       " /Dest " + pdfDest(state, e.page, e.y);
    if (prev[i] != kRoot) body += " /Prev " + pdfOutlineRef(state, prev[i]);
    if (next[i] != kRoot) body += " /Next " + pdfOutlineRef(state, next[i]);
    if (!children[i].empty())
      body += " /First " + pdfOutlineRef(state, children[i].front()) + " /Last " +
              pdfOutlineRef(state, children[i].back()) + " /Count -" + std::to_string(children[i].size());
    body += " >>";
    setObject(objects, state.outlineObjects[i], std::move(body));
  }
  setObject(objects, state.outlineRoot,
            "<< /Type /Outlines /First " + pdfOutlineRef(state, topLevel.front()) + " /Last " +
                pdfOutlineRef(state, topLevel.back()) + " /Count " + std::to_string(topLevel.size()) + " >>");
  return state.outlineRoot;
}

std::string linkAnnotation(const PdfWriterState& state, const PdfLink& link, double pageHeight) {
  const double k = kPointsPerMm;
  std::string out = "<< /Type /Annot /Subtype /Link /Rect [";
  appendPdfNumber(out, link.x * k);
  out += ' ';
  appendPdfNumber(out, (pageHeight - link.y - link.h) * k);
  out += ' ';
  appendPdfNumber(out, (link.x + link.w) * k);
  out += ' ';
  appendPdfNumber(out, (pageHeight - link.y) * k);
  out += "] /Border [0 0 0] ";
  if (!link.uri.empty())
    out += "/A << /S /URI /URI " + pdfLiteralString(link.uri) + " >>";
  else
    out += "/Dest " + pdfDest(state, link.destPage, link.destY);
  out += " >>";
  return out;
}

void appendText(base::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

// ---- Pieces ----------------------------------------------------------------------------

void appendPdfNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  const std::string text = base::trimmedFixed(value, 3);
  out += text == "-0" ? "0" : text;
}

std::string pdfNumber(double value) {
  std::string out;
  appendPdfNumber(out, value);
  return out;
}

std::string pdfPoint(double x, double y, double pageHeight) {
  std::string out;
  appendPoint(out, x, y, pageHeight);
  return out;
}

std::string pdfColorOp(PdfColor colour, bool stroking) {
  std::string out;
  appendColorOp(out, colour, stroking);
  return out;
}

std::string pdfLiteralString(std::string_view text) {
  std::string out = "(";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) continue;
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
  return out;
}

std::string pdfUtf16String(std::string_view text) {
  std::string out = "<FEFF";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decodeUtf8(text, pos);
    if (c > 0xFFFF) {
      appendHex16(out, 0xD800 + ((c - 0x10000) >> 10));
      appendHex16(out, 0xDC00 + (c & 0x3FF));
    } else {
      appendHex16(out, c);
    }
  }
  out += '>';
  return out;
}

std::int64_t reserveObject(PdfObjects& objects) { return addObject(objects, {}); }

std::int64_t addObject(PdfObjects& objects, std::string body) {
  objects.bodies.push_back(std::move(body));
  return static_cast<std::int64_t>(objects.bodies.size());
}

void setObject(PdfObjects& objects, std::int64_t number, std::string body) {
  objects.bodies.at(static_cast<std::size_t>(number - 1)) = std::move(body);
}

std::string pdfStreamObject(const PdfObjects& objects, std::string_view entries, std::string_view data) {
  base::Bytes packed;
  bool filtered = false;
  if (objects.compress && data.size() > 64) {
    packed = codecs::zlibCompressString(data, 6);
    filtered = packed.size() < data.size();
  }
  const std::string_view body = filtered ? std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size())
                                         : data;
  std::string out;
  out.reserve(body.size() + entries.size() + 64);
  out += "<<";
  out += entries;
  if (filtered) out += " /Filter /FlateDecode";
  out += " /Length ";
  out += std::to_string(body.size());
  out += " >>\nstream\n";
  out += body;
  out += "\nendstream";
  return out;
}

std::int64_t pdfImageObjects(PdfObjects& objects, const PdfImage& image) {
  const std::string size =
      "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " + std::to_string(image.height);
  std::string mask;
  const std::size_t alpha = image.alpha.size();
  const bool oneAPixel = image.width > 0 && image.height > 0 && alpha % static_cast<std::uint64_t>(image.width) == 0 &&
                         alpha / static_cast<std::uint64_t>(image.width) == static_cast<std::uint64_t>(image.height);
  if (oneAPixel) {
    const std::int64_t m = addObject(
        objects, pdfStreamObject(objects, size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                 std::string_view(reinterpret_cast<const char*>(image.alpha.data()), alpha)));
    mask = " /SMask " + std::to_string(m) + " 0 R";
  }
  return addObject(objects,
                   pdfStreamObject(objects, size + " /ColorSpace /DeviceRGB /BitsPerComponent 8" + mask,
                                   std::string_view(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size())));
}

void PdfGlyphSet::add(std::int64_t glyph) {
  any_ = true;
  if (glyph >= 0 && glyph < 65536)
    low_[static_cast<std::size_t>(glyph) >> 6] |= std::uint64_t{1} << (glyph & 63);
  else
    high_.insert(glyph);
}

std::vector<std::int64_t> PdfGlyphSet::sorted() const {
  std::vector<std::int64_t> out;
  for (const std::int64_t g : high_)
    if (g < 0) out.push_back(g);
  for (std::size_t w = 0; w < low_.size(); ++w)
    for (std::uint64_t bits = low_[w]; bits != 0; bits &= bits - 1)
      out.push_back(static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
  for (const std::int64_t g : high_)
    if (g >= 0) out.push_back(g);
  return out;
}

std::string pdfTextRun(const PdfDocument& doc, const PdfItem& item, double pageHeight, std::string_view fontName,
                       PdfGlyphSets& glyphs) {
  std::string out;
  appendTextRun(out, doc, item, pageHeight, fontName, glyphs);
  return out;
}

std::string pdfPageContent(const PdfDocument& doc, const PdfPage& page,
                           const std::array<std::string, kPdfStyleCount>& fontNames, PdfGlyphSets& glyphs,
                           const std::map<std::int64_t, std::string>& imageNames) {
  std::string out;
  appendPageContent(out, doc, page, fontNames, glyphs, imageNames);
  return out;
}

std::string pdfDest(const PdfWriterState& state, std::int64_t page, double y) {
  const auto& pages = state.doc->pages;
  if (pages.empty()) return "null";  // nothing to point at; the writer never asks then
  const std::int64_t last = static_cast<std::int64_t>(pages.size()) - 1;
  const auto p = static_cast<std::size_t>(std::clamp<std::int64_t>(page, 0, last));
  std::string out = "[";
  appendRef(out, state.pageObjects[p]);
  out += " /XYZ 0 ";
  appendPdfNumber(out, (pages[p].height - y) * kPointsPerMm);
  out += " null]";
  return out;
}

std::string pdfOutlineRef(const PdfWriterState& state, std::int64_t entry) {
  std::string out;
  appendRef(out, entry < 0 ? state.outlineRoot : state.outlineObjects[static_cast<std::size_t>(entry)]);
  return out;
}

// ---- The file --------------------------------------------------------------------------

base::Bytes renderPdf(const PdfDocument& doc) {
  PdfObjects objects;
  objects.compress = doc.compress;
  PdfWriterState state;
  state.doc = &doc;
  const std::int64_t catalog = reserveObject(objects);
  const std::int64_t pageTree = reserveObject(objects);

  // Pictures, written once each in order of first use. New ids start past
  // every id already given, so a document rendered again keeps them apart.
  std::int64_t nextImageId = 1;
  for (const PdfPage& page : doc.pages)
    for (const PdfItem& item : page.items)
      if (item.kind == PdfItemKind::image && item.image) nextImageId = std::max(nextImageId, item.image->id + 1);
  std::map<std::int64_t, std::string> imageNames;
  std::map<std::int64_t, std::int64_t> imageObjects;
  for (const PdfPage& page : doc.pages)
    for (const PdfItem& item : page.items) {
      if (item.kind != PdfItemKind::image || !item.image) continue;
      PdfImage& image = *item.image;
      if (image.id == 0) image.id = nextImageId++;
      if (imageObjects.count(image.id)) continue;
      imageObjects[image.id] = pdfImageObjects(objects, image);
      imageNames[image.id] = "Im" + std::to_string(image.id);
    }

  const std::array<std::string, kPdfStyleCount> fontNames = {"F1", "F2", "F3", "F4", "F5"};
  PdfGlyphSets glyphs;
  std::vector<std::int64_t> contentObjects;
  std::string content;
  for (const PdfPage& page : doc.pages) {
    content.clear();
    appendPageContent(content, doc, page, fontNames, glyphs, imageNames);
    contentObjects.push_back(addObject(objects, pdfStreamObject(objects, "", content)));
    state.pageObjects.push_back(reserveObject(objects));
  }

  std::string fontEntries;
  for (int s = 0; s < kPdfStyleCount; ++s) {
    const auto style = static_cast<PdfFontStyle>(s);
    PdfGlyphSet& set = glyphs[static_cast<std::size_t>(s)];
    if (set.empty()) {
      if (style != PdfFontStyle::regular && style != PdfFontStyle::bold) continue;
      set.add(0);
    }
    const std::shared_ptr<codecs::Font>& font = pdfFontForStyle(doc, style);
    const bool italic = (style == PdfFontStyle::italic || style == PdfFontStyle::boldItalic) &&
                        font != doc.regular && font != doc.bold;
    const bool fixedPitch = style == PdfFontStyle::mono && doc.mono;
    const std::int64_t number =
        pdfEmbedFont(objects, *font, set.sorted(), kSubsetTags[s], italic, fixedPitch);
    fontEntries += "/" + fontNames[static_cast<std::size_t>(s)] + " " + std::to_string(number) + " 0 R ";
  }

  std::string resources = "<< /Font << " + fontEntries + ">>";
  if (!imageObjects.empty()) {
    resources += " /XObject << ";
    for (const auto& [id, number] : imageObjects) resources += "/" + imageNames[id] + " " + std::to_string(number) + " 0 R ";
    resources += ">>";
  }
  resources += " /ProcSet [/PDF /Text /ImageC] >>";

  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    const PdfPage& page = doc.pages[i];
    std::string annots;
    for (const PdfLink& link : page.links) {
      annots += std::to_string(addObject(objects, linkAnnotation(state, link, page.height)));
      annots += " 0 R ";
    }
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    appendPdfNumber(body, page.width * kPointsPerMm);
    body += ' ';
    appendPdfNumber(body, page.height * kPointsPerMm);
    body += "] /Resources " + resources + " /Contents " + std::to_string(contentObjects[i]) + " 0 R";
    if (!annots.empty()) body += " /Annots [" + annots + "]";
    body += " >>";
    setObject(objects, state.pageObjects[i], std::move(body));
  }

  std::string kids;
  for (const std::int64_t p : state.pageObjects) kids += std::to_string(p) + " 0 R ";
  setObject(objects, pageTree,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(doc.pages.size()) + " >>");

  std::string outlines;
  if (!doc.outline.empty() && !doc.pages.empty())
    outlines = " /Outlines " + std::to_string(writeOutline(objects, state)) + " 0 R /PageMode /UseOutlines";
  setObject(objects, catalog, "<< /Type /Catalog /Pages 2 0 R" + outlines + " >>");

  const std::string producer = pdfUtf16String("Quillmere");
  const std::int64_t info = addObject(
      objects, "<< /Title " + pdfUtf16String(doc.title) + " /Author " + pdfUtf16String(doc.author) + " /Subject " +
                   pdfUtf16String(doc.subject) + " /Producer " + producer + " /Creator " + producer +
                   " /CreationDate (D:" + budget::formatCompactStamp(base::localTime(base::nowSeconds())) + ") >>");

  std::size_t total = 64;
  for (const std::string& body : objects.bodies) total += body.size() + 48;
  base::Bytes out;
  out.reserve(total);
  appendText(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.bodies.size());
  for (std::size_t i = 0; i < objects.bodies.size(); ++i) {
    offsets.push_back(out.size());
    appendText(out, std::to_string(i + 1) + " 0 obj\n");
    appendText(out, objects.bodies[i]);
    appendText(out, "\nendobj\n");
  }
  const std::size_t xref = out.size();
  const std::string count = std::to_string(objects.bodies.size() + 1);
  appendText(out, "xref\n0 " + count + "\n0000000000 65535 f \n");
  char entry[32];
  for (const std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    appendText(out, entry);
  }
  appendText(out, "trailer\n<< /Size " + count + " /Root 1 0 R /Info " + std::to_string(info) +
                      " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

}  // namespace qm::exchange
