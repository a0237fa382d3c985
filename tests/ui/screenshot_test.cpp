// Every widget of the toolkit drawn through a real window and the OpenGL
// renderer, once in the light theme and once in the dark one, read back and
// put side by side into one picture compared with tests/ui/data/widgets.png.
// Runs under the virtual display `make test` provides; skipped without one.
//
// Tolerance as for the renderer's references: every channel within 6 of the
// reference except at most 0.2 % of the pixels, none beyond 64. Set
// QM_UPDATE_REFERENCES=1 to write the reference from this run; the picture of
// each run is left under tests/ui/shots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "codecs/png.h"
#include "platform/gl.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"
#include "platform/render.h"
#include "platform/support/pictures.h"
#include "platform/theme.h"
#include "platform/window.h"
#include "ui/buttons.h"
#include "ui/combo.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/support/ui_harness.h"
#include "ui/textedit.h"
#include "ui/textfield.h"

namespace qm::ui {
namespace {

using namespace platform;

constexpr int kWidth = 900, kHeight = 640;

// The gallery: every widget, in whatever theme the context holds.
struct Gallery {
  std::string name = "Groceries", empty, secret = "p\xC3\xA9" "ssw0rd", amount = "1,250.00", focused = "Rent";
  std::string locked = "Checking";
  bool paid = true, repeat = false, off = false;
  std::int64_t account = 1, category = 2;
  std::vector<std::string> accounts = {"Checking", "Savings", "Credit card"};
  std::vector<std::string> categories;
  std::shared_ptr<WindowState> window = std::make_shared<WindowState>();
  Gallery() {
    for (int i = 0; i < 16; ++i) categories.push_back("Category " + std::to_string(i + 1));
    window->open = true;
    window->placed = true;
    window->rect = Rect{470, 420, 410, 210};
  }

  void operator()(UiContext& ctx) {
    const Theme& t = ctx.theme;
    fillRect(*ctx.renderer, Rect{0, 0, ctx.viewWidth, ctx.viewHeight}, t.background);
    pushLayout(ctx, Rect{16, 12, 420, 620});
    textLabel(ctx, "Budget settings", 0, 0, false, true);
    textLabel(ctx, "A secondary label that is far too long to fit and gets cut", 0, 0, true);
    const InlineLink links[] = {{"help page", "#import"}, {"web site", "https://example.org"}};
    textLabel(ctx, "Statements are imported from OFX files; see the help page or the web site for the details.", 0,
              0, false, false, links);
    textField(ctx, "Description", name);
    textField(ctx, "Note", empty, "Add a note");
    textField(ctx, "Password", secret, "", 0, false, true);
    setFocus(ctx, widgetId(ctx, "Focused"));
    textField(ctx, "Focused", focused);
    textEdit(ctx, widgetId(ctx, "Amount"), amount, nextItemRect(ctx, controlHeight(ctx), 200), "", false, false,
             "USD", true);
    textField(ctx, "Locked", locked, "", 0, true);
    const double two[] = {-1, -1};
    beginColumns(ctx, rowHeight(ctx), two);
    tickBox(ctx, "Paid", paid);
    tickBox(ctx, "Repeat", repeat);
    endColumns(ctx);
    tickBox(ctx, "Disabled option", off, true);
    const double four[] = {-1, -1, -1, -1};
    beginColumns(ctx, controlHeight(ctx), four);
    textButton(ctx, "Cancel");
    textButton(ctx, "Save", bsPrimary);
    textButton(ctx, "Filter", bsGhost, icCheck);
    textButton(ctx, "Delete", bsDanger, icDelete);
    endColumns(ctx);
    beginColumns(ctx, controlHeight(ctx), two);
    textButton(ctx, "Disabled", bsPrimary, icNone, 0, true);
    ghostIconButton(ctx, widgetId(ctx, "copy"), icCopy, nextItemRect(ctx, controlHeight(ctx), 32), "Copy");
    endColumns(ctx);
    progressBar(ctx, 0.62, "Downloading 62 %");
    const Rect comboRect = nextItemRect(ctx, controlHeight(ctx), 200);
    const Rect listRect = nextItemRect(ctx, controlHeight(ctx), 200);
    popLayout(ctx);
    comboBox(ctx, widgetId(ctx, "account"), account, accounts, comboRect);

    // The icon set in a row.
    for (int k = icUndo; k < icKindCount; ++k) {
      drawIcon(*ctx.renderer, IconKind(k), Rect{470 + (k - 1) * 28.0, 16, 20, 20}, t.controlText, 1);
    }

    // A floating window with a footer.
    if (floatingWindow(ctx, "edit", "Edit transaction", window, 410, 210, false, true, true, false)) {
      textLabel(ctx, "Amount and account of this occurrence.", 0, 0, true);
      textField(ctx, "Window field", name);
      bool inside = true;
      tickBox(ctx, "Mark as paid", inside);
      beginWindowFooter(ctx, 0);
      const double cols[] = {-1, -1};
      beginColumns(ctx, controlHeight(ctx), cols);
      textButton(ctx, "Close");
      textButton(ctx, "Apply", bsPrimary);
      endColumns(ctx);
      endWindow(ctx);
    }

    // Two popups shown at once for the picture: the text menu and an open
    // combo list (each opened just before it draws).
    const Id field = widgetId(ctx, "Description");
    openPopup(ctx, textMenuId(ctx, field), Rect{470, 56, 1, 1});
    popupState(ctx, textMenuId(ctx, field))->hasClipboardText = true;
    textContextMenu(ctx, field, true, true, true);
    const Id list = widgetId(ctx, "category");
    openPopup(ctx, list, listRect);
    comboBox(ctx, list, category, categories, Rect{700, 60, 180, controlHeight(ctx)});
  }
};

class WidgetScreenshot : public testing::RealWindowTest {
 protected:
  WidgetScreenshot() : RealWindowTest("qm widgets", kWidth, kHeight) {}
  void SetUp() override {
    RealWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(window->width, kWidth);
  }

  codecs::ImagePtr shoot(const Theme& theme) {
    ctx->theme = theme;
    Gallery g;
    for (int i = 0; i < 4; ++i) {
      glViewport(0, 0, kWidth, kHeight);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      beginFrame(*ctx, 1.0 / 60);
      g(*ctx);
      endFrame(*ctx);
    }
    glFinish();
    auto img = codecs::newImage(kWidth, kHeight, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, img->pixels.data());
    codecs::flipRows(*img);
    for (std::size_t i = 3; i < img->pixels.size(); i += 4) img->pixels[i] = 255;
    return img;
  }
};

TEST_F(WidgetScreenshot, EveryWidgetInBothThemesMatchesTheReference) {
  auto light = shoot(buildLightTheme());
  auto dark = shoot(buildDarkTheme());
  auto both = codecs::newImage(2 * kWidth, kHeight, 4);
  for (int y = 0; y < kHeight; ++y) {
    const std::size_t row = std::size_t(kWidth) * 4;
    std::copy_n(light->pixels.data() + std::size_t(y) * row, row, both->pixels.data() + std::size_t(y) * 2 * row);
    std::copy_n(dark->pixels.data() + std::size_t(y) * row, row, both->pixels.data() + std::size_t(y) * 2 * row + row);
  }

  // The two halves show their themes' backgrounds in an empty corner.
  auto at = [&](int x, int y) { return both->pixels.data() + (std::size_t(y) * std::size_t(both->width) + std::size_t(x)) * 4; };
  const Theme lt = buildLightTheme(), dt = buildDarkTheme();
  EXPECT_EQ(at(kWidth - 3, kHeight - 3)[0], packChannel(lt.background.r));
  EXPECT_EQ(at(2 * kWidth - 3, kHeight - 3)[0], packChannel(dt.background.r));

  platform::testing::compareWithReferenceFile(*both, platform::testing::sourceFile("tests/ui/data/widgets.png"),
                                              platform::testing::shotPathIn("ui", "widgets"));
}

}  // namespace
}  // namespace qm::ui
