#pragma once
// The clickable widgets: a tick box bound to the caller's bool, a button in a
// given rect in one of four styles, a button sized to its label and placed by
// the layout, an icon-only ghost button; and a thin progress bar. Each returns
// true in the frame it is clicked and records the action in the trail.
#include <string_view>

#include "ui/context.h"
#include "ui/icons.h"

namespace qm::ui {

enum ButtonStyle : int {
  bsSecondary = 0,
  bsPrimary = 1,
  bsGhost = 2,
  bsDanger = 3,  // and any larger value
};

bool tickBox(UiContext& ctx, std::string_view label, bool& value, bool disabled = false, bool wrap = false);
// selected draws the pressed look permanently (secondary and ghost styles).
bool button(UiContext& ctx, Id id, std::string_view label, const Rect& rect, int style = bsSecondary,
            IconKind icon = icNone, bool disabled = false, bool selected = false);
// width <= 0 means the natural width.
bool textButton(UiContext& ctx, std::string_view label, int style = bsSecondary, IconKind icon = icNone,
                double width = 0, bool disabled = false);
bool ghostIconButton(UiContext& ctx, Id id, IconKind icon, const Rect& rect, std::string_view tooltip = {},
                     bool selected = false, bool disabled = false);
// A bar 16 points high over the layout's width, filled to fraction (0..1).
void progressBar(UiContext& ctx, double fraction, std::string_view caption = {});

// The fill, border and text colours of a button in a state.
struct ButtonColors {
  platform::Color fill, border, text;
};
ButtonColors buttonColors(const platform::Theme& t, int style, bool hovered, bool held, bool selected,
                          bool disabled);

}  // namespace qm::ui
