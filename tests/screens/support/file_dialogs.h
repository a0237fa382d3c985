#pragma once
// Windows asks for files with the system's dialog, which waits for a person.
// In the Windows test program every such dialog is answered Cancel, as a
// person closing it would, and recorded (file_dialog_win32_test.cpp); a test
// that answers otherwise sets its own answer and puts this one back.
#ifdef _WIN32
#include <vector>

#include "platform/file_dialog.h"

namespace qm::screens {

void answerFileDialogsWithCancel();
// What the dialogs answered Cancel were asked, oldest first.
std::vector<platform::FileDialogAsk>& fileDialogsAsked();

}  // namespace qm::screens
#endif
