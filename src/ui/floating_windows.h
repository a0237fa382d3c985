#pragma once
// Floating windows: movable dialogs inside the program's one OS window, with a
// title bar, an optional close button and resize grip and, when modal, a
// backdrop that blocks everything below. A caller draws one as:
//
//   h = fitWindowHeight(ctx, *state, maxHeight);          // optional
//   if (floatingWindow(ctx, name, title, state, w, h, ...)) {
//     ... content ...
//     beginWindowFooter(ctx, 0);  ... footer buttons ...   // optional
//     endWindow(ctx);
//   }
//
// A window shows one frame after it is opened: its first frame is laid out
// invisibly to measure the content. Each window draws one layer above where it
// began (a modal one above its own backdrop) and its end returns to the layer
// it began on, so several windows, modal or not, stack in drawing order.
#include <memory>
#include <string_view>

#include "ui/context.h"

namespace qm::ui {

// True when the window is open and its content should be drawn this frame;
// only then must endWindow follow.
bool floatingWindow(UiContext& ctx, std::string_view name, std::string_view title,
                    const std::shared_ptr<WindowState>& state, double width, double height, bool modal,
                    bool closable, bool resizable, bool dim);

// The height that shows the measured content, at most maxHeight; maxHeight
// until the content has been measured once.
double fitWindowHeight(UiContext& ctx, const WindowState& state, double maxHeight);
// height <= 0 means control height plus twice the spacing.
void beginWindowFooter(UiContext& ctx, double height);
void endWindow(UiContext& ctx);
// The innermost window's content rect; without a window, the layout's rect.
Rect contentRect(UiContext& ctx);

}  // namespace qm::ui
