#pragma once
// Module iepage: the import page. A statement is loaded into the context's
// ImportReview (read, series found, scored against the budget), reviewed row
// by row on the review card and committed by confirmImport (ofx.h). The page
// shows one card per stage: choose a file, review, complete. Its widgets carry
// identities beginning with "ie-"; its scroll area is "iepage".
//
// Sections: loading | the page | the review card
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"

namespace qm::screens {

using app::ImportReview;
using app::ImportRow;
using platform::Color;
using platform::Rect;

// ---- loading ----------------------------------------------------------------------

// The account rows without one are imported into: the user's default account
// when it names one, else the first account in choice order, else "". For a
// credit card's statement the first card account (type "credit", or an untyped
// one whose name holds "card") comes before them, unless the default is one.
std::string defaultImportAccount(const budget::BudgetData& data, bool creditCard = false);
// Whether an OFX text is a credit card's statement (its own message set).
bool isCreditCardStatement(std::string_view text);

// Reads, parses and scores the statement at path into the review (stage 1).
// A file that cannot be read, or holds no transaction, only sets the review's
// error; the rows and the stage stay as they were.
void importOfxFile(app::AppContext& c, const std::string& path);

// ---- the page -----------------------------------------------------------------------

void drawImportExportPage(app::AppContext& c, const Rect& rect);
// The card of the current stage, from the layout's cursor.
void drawImportSection(app::AppContext& c);

// ---- the review card ------------------------------------------------------------------

// The filter test: "" every row, "recurring" the rows in a series, else the
// rows of that status that can be imported.
bool importRowVisible(const ImportReview& review, const ImportRow& row);

// A pill as wide as its label plus 20 pt; rect gives x, y and the height.
bool chipButton(app::AppContext& c, std::string_view label, std::string_view id, const Rect& rect, Color colour,
                bool active, bool dimmed);

// The card of stage 1, from the layout's cursor.
void drawReviewCard(app::AppContext& c);

// Widget rectangles of the last frame, kept only while recording is on (tests
// find the controls by their identities).
void recordImportRectsForTesting(bool on);
std::optional<Rect> importRectForTesting(std::string_view id);
// Texts of the last frame kept the same way ("ie-count": the footer's count).
std::string importTextForTesting(std::string_view id);
// Rows of the review list drawn with their widgets in the last frame.
std::int64_t importRowsDrawnForTesting();

}  // namespace qm::screens
