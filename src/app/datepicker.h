#pragma once
// Date entry: a text box that takes "YYYY-MM-DD", or the friendlier form it
// shows the date in while it is not being edited ("Dec 18, 2026"), and a
// calendar button that opens a month grid in a popup card (Sunday-first weeks,
// month arrows, one click picks a day). dateField always holds a date;
// datePopup's date can be cleared (its has-date flag off). Identities are the
// field's label after "calpop" (the grid's popup), "datetext", "datebtn",
// "dateclr", "cp-prev", "cp-next" and "cpd" (day cells, indexed by day
// number). A typed text the box refused stays in it, outlined, kept under
// "datetyped".
#include <string_view>

#include "app/context.h"

namespace qm::app {

// True in the frame the date changed by typing or was picked in the grid
// (picking the day already held counts; typing it does not).
bool dateField(AppContext& c, std::string_view label, Date& date, const Rect& rect, bool disabled = false);
// noDateText shows while there is no date. True in the frame the date or the
// has-date flag changed.
bool datePopup(AppContext& c, std::string_view label, Date& date, bool& hasDate, const Rect& rect,
               std::string_view noDateText, bool disabled = false);
// While the field named label, drawn in this frame or the last, holds a typed
// text it did not take, gives that box the focus (its text selected) and
// returns true; else false. What a form's save asks first.
bool pointAtRefusedDate(AppContext& c, std::string_view label);
// The grid, while its popup is open, placed below anchor; true when a day was clicked.
bool datePicker(AppContext& c, std::string_view label, Date& date, const Rect& anchor);

}  // namespace qm::app
