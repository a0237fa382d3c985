/*
 * Gives the tests a measure whose text widths come from real glyph atlases through
 * atlasTextMeasure, while its picture sizes are replaced by those of fakeMeasure.
 */
#include "markdown/support/atlas_measure.h"

#include "markdown/help_page.h"
#include "markdown/support/layout_support.h"

namespace qm::markdown::testing {

TextMeasure atlasMeasure(platform::GlyphAtlasPtr regular, platform::GlyphAtlasPtr bold,
                         platform::GlyphAtlasPtr code, double baseSize) {
    TextMeasure m = atlasTextMeasure(std::move(regular), std::move(bold), std::move(code), baseSize);
    m.imageSize = fakeMeasure().imageSize;  // the tests' pictures have sizes
    return m;
}

}  // namespace qm::markdown::testing
