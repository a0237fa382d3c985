#pragma once
// A TextMeasure over the renderer's glyph atlases, as the help measures:
// widths are platform::measureText, a left-to-right sum of each glyph's
// kerning with the one before and its advance; the incremental form runs the
// same steps, so its widths are measureText's bit for bit. Faces: regular and
// italic take `regular`, bold and bold italic `bold`, code `code`.
#include "markdown/layout.h"
#include "platform/glyphs.h"

namespace qm::markdown::testing {

TextMeasure atlasMeasure(platform::GlyphAtlasPtr regular, platform::GlyphAtlasPtr bold,
                         platform::GlyphAtlasPtr code, double baseSize);

}  // namespace qm::markdown::testing
