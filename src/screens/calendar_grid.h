#pragma once
// The month and week grids: the weekday header, the day cells with their
// balances and chips, and dragging a chip onto another day.
#include <cstddef>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

void drawWeekdayHeader(app::AppContext& c, const app::Rect& band, bool wide);
void drawCalendarGrid(app::AppContext& c, const app::Rect& grid,
                      const std::vector<std::vector<budget::DayEntry>>& rows, bool week);
void drawDayCell(app::AppContext& c, const budget::DayEntry& day, const app::Rect& cell, bool muted);
// True while the pointer is over the chip.
bool drawTxChip(app::AppContext& c, const budget::LedgerEntry& e, const app::Rect& chip, std::size_t index);

// How many of a day's entries get a chip in a chip area of that height, and
// how many the "+N more" line stands for (0: no line).
struct ChipFit {
  std::size_t shown = 0;
  std::size_t more = 0;
};
ChipFit chipFit(double areaHeight, double pitch, double gap, std::size_t entries);
std::string moreText(std::size_t more);

// What a chip shows of its occurrence.
struct ChipLook {
  bool selected = false;
  bool cut = false;
  bool changed = false;           // the occurrence's amount differs from its transaction's
  bool allAccountsTransfer = false;
  bool searching = false;
  bool matching = false;
  double opacity = 1;
};
ChipLook chipLook(const app::AppContext& c, const budget::LedgerEntry& e);
// The entry is the selected occurrence (transaction and date; the adjustment is not compared).
bool isSelectedOccurrence(const app::AppContext& c, const budget::LedgerEntry& e);
// The chip's tooltip, lines joined by line feeds.
std::string chipTooltip(const budget::LedgerEntry& e);

}  // namespace qm::screens
