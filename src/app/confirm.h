#pragma once
// What is drawn over everything at the end of each frame: the confirm box, a
// small modal window that asks before an action is carried out, and toasts,
// short notices stacked at the bottom right (centred on the phone layout)
// that vanish by themselves. Pages fill them through askConfirm, showToast,
// toastSuccess and toastError (app/operations.h).
//
// An accepted box hands its action id over in pendingConfirmAction for
// exactly one frame: the screens' handler runs early in the next frame, and
// messageBoxes clears it after that. Identities: the window "qmconfirm", the
// buttons "qmconfirm-no" and "qmconfirm-yes".
#include <string_view>

#include "app/context.h"

namespace qm::app {

// A modal question laid out as the confirm box: the message, then the
// refusing button (secondary) and the accepting one (danger or primary) at the
// footer's right, ids name + "-no" and name + "-yes". Draws while window is
// open; returns 2 in the frame the accepting button is clicked, 1 for the
// refusing one (both close the window), else 0 (the close button and Escape
// close it and answer 0).
int questionBox(AppContext& c, std::string_view name, const WindowStatePtr& window, std::string_view title,
                std::string_view message, std::string_view yesLabel, std::string_view noLabel, bool danger);

// Clears pendingConfirmAction, then draws the confirm box while it is open
// and applies its buttons.
void messageBoxes(AppContext& c);
// Drops the toasts whose time is over and draws the others, newest at the bottom.
void drawToasts(AppContext& c);

}  // namespace qm::app
