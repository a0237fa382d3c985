#include "markdown/support/atlas_measure.h"

#include "markdown/support/layout_support.h"

namespace qm::markdown::testing {

TextMeasure atlasMeasure(platform::GlyphAtlasPtr regular, platform::GlyphAtlasPtr bold,
                         platform::GlyphAtlasPtr code, double baseSize) {
    auto atlasFor = [regular, bold, code](FaceKind face) -> platform::GlyphAtlas& {
        if (face == FaceKind::code) return *code;
        return face == FaceKind::bold || face == FaceKind::boldItalic ? *bold : *regular;
    };
    TextMeasure m;
    m.measureWidth = [atlasFor](std::string_view text, FaceKind face, double size) {
        return platform::measureText(atlasFor(face), text, size);
    };
    // measureText's own steps; the bitmap size a size draws at is looked up
    // once for a run of calls at one size.
    struct SizeKey {
        double size = -1;
        std::int64_t key = 0;
    };
    m.measureNext = [atlasFor, last = SizeKey{}](MeasureCursor& cursor, char32_t cp, FaceKind face,
                                                 double size) mutable {
        platform::GlyphAtlas& atlas = atlasFor(face);
        if (size != last.size) last = {size, platform::glyphSizeKey(size)};
        const std::int64_t glyph = platform::atlasGlyphIndex(atlas, cp);
        if (cursor.previous != 0) cursor.width += platform::kerningPx(atlas, cursor.previous, glyph, size);
        cursor.width += platform::getGlyph(atlas, glyph, last.key).advance;
        cursor.previous = glyph;
        return cursor.width;
    };
    m.measureAscent = [atlasFor](FaceKind face, double size) { return platform::ascentPx(atlasFor(face), size); };
    m.measureDescent = [atlasFor](FaceKind face, double size) { return -platform::descentPx(atlasFor(face), size); };
    m.imageSize = fakeMeasure().imageSize;
    m.baseSize = baseSize;
    return m;
}

}  // namespace qm::markdown::testing
