#pragma once
// Popup lists and menus: a floating box drawn above everything where it was
// opened, holding a column of items, scrolling with arrow strips when taller
// than the view. The box takes its size from what its items measured in the
// previous frame. Also the context-menu entry point and the scroll reset.
//
// A screen writes a menu as: open the popup (openContextMenu on a right click),
// then every frame beginPopupList; when it returns true, menuItem and
// menuSeparator for the items (acting on those that return true), and endMenu.
#include <string_view>

#include "ui/context.h"
#include "ui/icons.h"

namespace qm::ui {

void openContextMenu(UiContext& ctx, std::string_view label, platform::Point point);

// False when id is not the open popup; otherwise places and draws the box and
// returns true with an item frame and the scope itemsLabel pushed. width <= 0
// means 200 points.
bool beginPopupList(UiContext& ctx, Id id, double width, std::string_view itemsLabel);
// True in the frame the item is chosen (the popup is then closed).
bool menuItem(UiContext& ctx, std::string_view label, std::string_view shortcut = {}, bool enabled = true,
              bool checked = false, IconKind icon = icNone);
void menuSeparator(UiContext& ctx);
void endMenu(UiContext& ctx);

// The popup "ctx" + label; with openOnRightPress a right press over the last
// item opens it at the pointer. True while open, after beginning its body.
bool contextMenu(UiContext& ctx, std::string_view label, double width, bool openOnRightPress);
// The named scroll area shows its top again.
void resetScroll(UiContext& ctx, std::string_view name);

}  // namespace qm::ui
