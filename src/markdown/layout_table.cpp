// Table layout: natural column widths shrunk to the room, each cell wrapped
// and aligned in its column, one item per row with its borders.
#include <algorithm>

#include "markdown/layout.h"
#include "markdown/layout_ops.h"

namespace qm::markdown {

namespace {

// Row 0 is the header and is set strong. Measuring and layout both take their style from here, so
// a column's width is computed with the style its text is later wrapped in.
BlockStyle cellStyle(const TextMeasure& measure, std::size_t row) {
    BlockStyle style;
    style.size = measure.baseSize;
    style.strong = row == 0;
    return style;
}

// A row may hold fewer cells than the header (a document not made by the
// parser): the missing ones are empty.
const StyledText& cellAt(const std::vector<StyledText>& row, std::size_t column) {
    // Static, so the reference returned for a missing cell stays valid after the call.
    static const StyledText kEmpty;
    return column < row.size() ? row[column] : kEmpty;
}

DrawOp borderOp(double x, double y, double w, double h) { return lineOp(x, y, w, h, InkRole::tableBorder); }

}  // namespace

std::vector<double> tableColumnWidths(const TextMeasure& measure, const RichDoc& doc, const RichBlock& table,
                                      double available) {
    // The header row alone fixes the number of columns: cells past it in later rows are neither
    // measured nor laid out. An empty result makes layoutTable return no items.
    if (table.rows.empty() || table.rows[0].empty()) return {};
    const double em = measure.baseSize * measure.scale;
    const std::size_t columns = table.rows[0].size();
    std::vector<double> widths(columns, 0.0);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const BlockStyle style = cellStyle(measure, r);
        for (std::size_t c = 0; c < columns; ++c) {
            double natural = 0;
            for (LayoutToken& t : tokenizeText(measure, doc, cellAt(table.rows[r], c), style, available)) {
                measureToken(measure, t);
                natural += t.width;
            }
            // The extra em is the padding, half an em on each side, that layoutTable takes off
            // again before wrapping.
            widths[c] = std::max(widths[c], natural + em);
        }
    }
    double total = 0, above = 0;
    for (double& w : widths) {
        w = std::max(w, 3 * em);
        total += w;
        above += std::max(0.0, w - 3 * em);
    }
    // A table too wide gives up the excess from its columns in proportion to
    // how far each is above the 3 em minimum.
    if (total > available && above > 0) {
        // With em 10, widths 120, 60 and 30 and 150 available, the excess is 60 and the widths
        // above the minimum sum to 120, so each column gives up half of its part: 75, 45 and 30
        // remain. When every column is at the minimum, the check on above prevents a division by
        // zero and the table stays wider than the room.
        const double excess = total - available;
        for (double& w : widths) w -= std::max(0.0, w - 3 * em) * excess / above;
    }
    return widths;
}

std::vector<LayoutItem> layoutTable(const TextMeasure& measure, const RichDoc& doc, const RichBlock& table,
                                    std::int64_t blockIndex, double left, double available) {
    const std::vector<double> widths = tableColumnWidths(measure, doc, table, available);
    std::vector<LayoutItem> items;
    if (widths.empty()) return items;
    const double em = measure.baseSize * measure.scale;
    double tableWidth = 0;
    for (double w : widths) tableWidth += w;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const BlockStyle style = cellStyle(measure, r);
        LayoutItem item;
        item.block = blockIndex;
        // Held back until the row's height is known, because the header's box needs that height
        // and has to come before the text in the item's operations.
        std::vector<DrawOp> cellOps;
        double rowHeight = 0, columnLeft = left;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const TextOrigin origin{blockIndex, static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), 0};
            const std::uint8_t align = c < table.aligns.size() ? table.aligns[c] : 0;
            std::vector<PlacedLine> lines =
                layoutParagraph(measure, doc, cellAt(table.rows[r], c), style, origin, columnLeft + 0.5 * em,
                                std::max(1 * em, widths[c] - 1 * em), align);
            // Vertical positions count from the top of the row's own item, starting below 0.3 em
            // of padding; the 0.6 em added to the row height covers top and bottom.
            double y = 0.3 * em, cellHeight = 0;
            for (PlacedLine& line : lines) {
                for (DrawOp& op : line.ops) {
                    op.y += y;
                    cellOps.push_back(std::move(op));
                }
                // Lines are stored cell by cell, so their tops start again at the row's top with
                // each column.
                item.lines.push_back(TextLine{line.origin, std::move(line.carets), line.top + y, line.bottom + y,
                                              line.lastLine});
                y += line.height;
                cellHeight += line.height;
            }
            rowHeight = std::max(rowHeight, 0.6 * em + cellHeight);
            columnLeft += widths[c];
        }
        item.height = rowHeight;
        if (r == 0) {
            item.ops.push_back(boxOp(left, 0, tableWidth, rowHeight, InkRole::tableHeader));
        }
        for (DrawOp& op : cellOps) item.ops.push_back(std::move(op));
        item.ops.push_back(borderOp(left, 0, tableWidth, 0));
        // Each row draws only its top edge, so neighbouring rows share one line; the last row also
        // closes the table.
        if (r + 1 == table.rows.size()) item.ops.push_back(borderOp(left, rowHeight, tableWidth, 0));
        double edge = left;
        item.ops.push_back(borderOp(edge, 0, 0, rowHeight));
        for (double w : widths) {
            edge += w;
            item.ops.push_back(borderOp(edge, 0, 0, rowHeight));
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace qm::markdown
