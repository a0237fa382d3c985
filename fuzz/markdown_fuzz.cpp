// Markdown help pages, plain and with the extensions; the rich document made
// of them, written back as Markdown and read again, and laid out at a narrow
// and a wide column.
#include "base/utf8.h"
#include "fuzz_input.h"
#include "markdown/layout.h"
#include "markdown/parser.h"
#include "markdown/richdoc.h"

namespace {

// Fixed advances with one kerning pair, so that cuts, tabs and images all
// happen; the incremental form is measureWidth's own sum.
double advance(char32_t cp) { return cp == ' ' ? 3.0 : cp >= 0x3000 ? 10.0 : 5.0; }

double step(qm::markdown::MeasureCursor& cursor, char32_t cp, qm::markdown::FaceKind, double size) {
  if (cursor.previous == 'A' && cp == 'V') cursor.width -= 0.08 * size;
  cursor.width += advance(cp) * size / 10;
  cursor.previous = static_cast<std::int64_t>(cp);
  return cursor.width;
}

const qm::markdown::TextMeasure& measure() {
  static const qm::markdown::TextMeasure m = [] {
    qm::markdown::TextMeasure t;
    t.measureWidth = [](std::string_view text, qm::markdown::FaceKind face, double size) {
      qm::markdown::MeasureCursor cursor;
      std::size_t pos = 0;
      while (pos < text.size()) step(cursor, qm::base::decodeUtf8(text, pos), face, size);
      return cursor.width;
    };
    t.measureNext = step;
    t.measureAscent = [](qm::markdown::FaceKind, double size) { return 0.8 * size; };
    t.measureDescent = [](qm::markdown::FaceKind, double size) { return 0.2 * size; };
    t.imageSize = [](std::string_view source) -> std::pair<double, double> {
      return {static_cast<double>(source.size()) * 40, 300};
    };
    t.baseSize = 14;
    return t;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qm::fuzz::textOf(data, size);
  for (const bool extended : {false, true})
    qm::fuzz::expectOnlyOwnErrors([&] { qm::markdown::parseMarkdown(text, extended); });
  qm::fuzz::expectOnlyOwnErrors([&] {
    const qm::markdown::RichDocRef doc = qm::markdown::toRichDoc(text);
    (void)qm::markdown::toRichDoc(qm::markdown::toMarkdown(*doc));
    const qm::markdown::HelpBox box{0, static_cast<std::int64_t>(doc->blocks.size()) - 1, "Box",
                                    qm::markdown::InkRole::danger};
    qm::markdown::DocLayout out;
    qm::markdown::layoutDoc(*doc, measure(), 60, {box}, out);
    qm::markdown::layoutDoc(*doc, measure(), 700, {}, out);
  });
  return 0;
}
