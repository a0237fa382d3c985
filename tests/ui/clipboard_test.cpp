// The text editor's clipboard commands on a real window's clipboard (the
// virtual display `make test` provides; skipped without one): copy, cut and
// paste by keys and by the context menu, line breaks flattened on paste, and
// a masked field that never gives its text away.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/glutil.h"
#include "platform/support/private_display.h"
#include "platform/window.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/support/widget_input.h"
#include "ui/textedit.h"
#include "ui/textfield.h"

namespace qm::ui {
namespace {

using namespace platform;

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    // The clipboard is shared by everything on a display: a test program that
    // owns it on the common display and is busy elsewhere would leave this
    // one waiting for its answer forever. These tests get a server of their own.
    static qm::platform::testing::PrivateDisplay privateDisplay;
    if (!privateDisplay.ok()) GTEST_SKIP() << "could not start a private virtual display";
    setHeadlessGl(false);
    window = newWindow("qm clipboard test", 400, 200, false);
    setHeadlessGl(true);  // the renderer and atlases stay on the CPU
    ctx = newUiContext(window, newRenderer(), testing::regularAtlas(), testing::boldAtlas());
  }
  void TearDown() override {
    ctx.reset();
    if (window) closeWindow(*window);
    window.reset();
  }

  void send(const InputEvent& e) { handleEvent(*ctx, e); }
  void frame() {
    beginFrame(*ctx, 1.0 / 60);
    result = textEdit(*ctx, widgetId(*ctx, "f"), text, Rect{10, 10, 300, 32}, "", false, false, "", false, masked);
    endFrame(*ctx);
  }
  void key(Key k, std::uint8_t mods) {
    InputEvent e;
    e.kind = evKeyDown;
    e.key = k;
    e.mods = mods;
    send(e);
    frame();
    e.kind = evKeyUp;
    send(e);
  }
  void clickAt(double x, double y, MouseButton b = mbLeft) {
    InputEvent e;
    e.kind = evMouseDown;
    e.x = x;
    e.y = y;
    e.button = b;
    send(e);
    frame();
    e.kind = evMouseUp;
    send(e);
    frame();
  }
  // Focus by Tab: the whole text selected.
  void focusAll() {
    frame();
    key(keyTab, 0);
  }
  TextEditState& st() { return *textEditState(*ctx, widgetId(*ctx, "f")); }

  std::shared_ptr<Window> window;
  UiContextPtr ctx;
  std::string text;
  bool masked = false;
  int result = 0;
};

TEST_F(Clipboard, CopyCutAndPasteByKeys) {
  text = "Water bill";
  focusAll();
  key(keyC, modCtrl);
  EXPECT_EQ(getClipboard(*window), "Water bill");
  key(keyHome, 0);
  key(keyRight, modShift | modCtrl);  // "Water "
  key(keyX, modCtrl);
  EXPECT_EQ(getClipboard(*window), "Water ");
  EXPECT_EQ(st().buffer, "bill");
  key(keyEnd, 0);
  key(keyInsert, modShift);
  EXPECT_EQ(st().buffer, "billWater ");
  key(keyHome, modShift);
  key(keyInsert, modCtrl);
  EXPECT_EQ(getClipboard(*window), "billWater ");
}

TEST_F(Clipboard, PasteFlattensLineBreaks) {
  setClipboard(*window, "a\r\nb\nc\r");
  focusAll();
  key(keyV, modCtrl);
  EXPECT_EQ(st().buffer, "a b c");
  key(keyEnter, 0);
  EXPECT_EQ(text, "a b c");
}

TEST_F(Clipboard, MaskedFieldNeverCopies) {
  masked = true;
  text = "hunter2";
  setClipboard(*window, "before");
  focusAll();
  key(keyC, modCtrl);
  key(keyInsert, modCtrl);
  key(keyX, modCtrl);
  EXPECT_EQ(st().buffer, "hunter2") << "cut refused";
  key(keyDelete, modShift);
  EXPECT_EQ(st().buffer, "") << "Shift+Delete only deletes";
  EXPECT_EQ(getClipboard(*window), "before");
  key(keyV, modCtrl);
  EXPECT_EQ(st().buffer, "before") << "pasting into a masked field is allowed";
}

TEST_F(Clipboard, ContextMenuCopiesAndPastes) {
  text = "Insurance";
  setClipboard(*window, "");
  focusAll();
  // Right click inside the selection keeps it; the menu notes the empty clipboard.
  clickAt(40, 26, mbRight);
  EXPECT_FALSE(popupState(*ctx, textMenuId(*ctx, widgetId(*ctx, "f")))->hasClipboardText);
  frame();
  frame();
  const Rect body = ctx->popupRect;
  const double row = rowHeight(*ctx) + 3;
  clickAt(body.x + 20, body.y + 4 + row + row / 2);  // Copy
  EXPECT_EQ(getClipboard(*window), "Insurance");
  frame();  // the closed menu's overlay of the last frame is gone
  clickAt(40, 26, mbRight);
  EXPECT_TRUE(popupState(*ctx, textMenuId(*ctx, widgetId(*ctx, "f")))->hasClipboardText);
  frame();
  frame();
  clickAt(body.x + 20, body.y + 4 + 0 * row + row / 2);  // Cut
  EXPECT_EQ(st().buffer, "");
  frame();
  clickAt(40, 26, mbRight);
  frame();
  frame();
  clickAt(body.x + 20, body.y + 4 + 2 * row + row / 2);  // Paste
  EXPECT_EQ(st().buffer, "Insurance");
}

}  // namespace
}  // namespace qm::ui
