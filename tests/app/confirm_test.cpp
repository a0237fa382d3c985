// The confirm box and toasts at the end of whole frames: the accepted action
// handed over for exactly one frame, every way of refusing, the buttons'
// styles and widths, the phone size; toasts stacked, sized, centred on the
// phone layout and dropped when their time is over.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/confirm.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "app/widgets.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::app {
namespace {

using platform::Theme;
using testing::AppFrames;
using testing::drawnIn;
using testing::iconsIn;
using testing::sameRect;
using testing::shapeRect;

// ---- confirm box ------------------------------------------------------------------------

class ConfirmBox : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks().applyConfirmedAction = [this](AppContext& c) { handled.push_back(c.pendingConfirmAction); };
  }
  // The box's buttons, found by their fills: the accepting one in its style's
  // colour, the refusing one on the surface colour, both 34 high.
  Rect buttonFilled(platform::Color colour) {
    for (const auto& q : drawnIn(f.app(), colour, platform::modeRoundRect))
      if (shapeRect(q).h == 34) return shapeRect(q);
    return Rect{};
  }
  Rect yesButton() { return buttonFilled(f.app().confirm.danger ? theme().danger : theme().accent); }
  Rect noButton() { return buttonFilled(theme().surface); }
  const Theme& theme() { return f.ui().theme; }
  void clickIn(const Rect& r) { f.click(r.x + r.w / 2, r.y + r.h / 2); }
  void ask(bool danger, std::string_view yes = "Delete", std::string_view no = "Cancel") {
    askConfirm(f.app(), "Delete transaction", "The transaction and all its occurrences go.", "delete-tx", yes, no,
               danger);
    f.frames(2);  // a window shows from the frame after it opens
  }
  // What the handler saw, frames with an empty action left out.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& a : handled)
      if (!a.empty()) out.push_back(a);
    return out;
  }

  AppFrames f;
  std::vector<std::string> handled;
};

TEST_F(ConfirmBox, AcceptedActionLastsExactlyOneFrame) {
  ask(true);
  const Rect yes = yesButton();
  ASSERT_GT(yes.w, 0);
  f.press(yes.x + 10, yes.y + 10);
  f.frame();
  f.release(yes.x + 10, yes.y + 10);
  handled.clear();
  f.frame();  // accepted here, at the end of the frame
  EXPECT_EQ(f.app().pendingConfirmAction, "delete-tx");
  EXPECT_FALSE(f.app().confirm.window->open);
  f.frame();  // the handler runs early in this frame; the box clears it after
  EXPECT_EQ(f.app().pendingConfirmAction, "");
  f.frames(2);
  EXPECT_EQ(handled, (std::vector<std::string>{"", "delete-tx", "", ""}));
}

TEST_F(ConfirmBox, RefusingClosingAndEscapeCarryNothingOut) {
  // The refusing button.
  ask(false);
  clickIn(noButton());
  EXPECT_FALSE(f.app().confirm.window->open);
  // The window's close button at its top right.
  ask(false);
  const Rect w = f.app().confirm.window->rect;
  f.click(w.x + w.w - 18, w.y + 16);
  EXPECT_FALSE(f.app().confirm.window->open);
  // Escape on the top modal window.
  ask(false);
  f.keyFrame(platform::keyEscape);
  f.frame();
  EXPECT_FALSE(f.app().confirm.window->open);
  f.frames(2);
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(f.app().pendingConfirmAction, "");
}

TEST_F(ConfirmBox, DangerOrPrimaryAndTheButtonsWidths) {
  ask(false, "Sign out", "Stay");
  Rect yes = buttonFilled(theme().accent);
  Rect no = noButton();
  EXPECT_DOUBLE_EQ(yes.w, 100);  // at least 100 pt
  EXPECT_DOUBLE_EQ(no.w, 90);    // at least 90 pt
  EXPECT_DOUBLE_EQ(no.x + no.w + 8, yes.x);
  const Rect window = f.app().confirm.window->rect;
  EXPECT_DOUBLE_EQ(yes.x + yes.w, window.x + window.w - 12);

  f.app().confirm.window->open = false;
  f.frame();
  const std::string longNo = "Keep every occurrence";
  ask(true, "Delete", longNo);
  yes = buttonFilled(theme().danger);
  no = noButton();
  EXPECT_DOUBLE_EQ(yes.w, 100);
  EXPECT_NEAR(no.w, measureTextWeighted(f.app(), longNo, 13, 600) + 32, 1e-3);
  EXPECT_TRUE(buttonFilled(theme().accent).w == 0);  // no primary button in a danger box
  EXPECT_EQ(testing::glyphsIn(f.app(), platform::white, yes).count, 6);
}

TEST(ConfirmBoxSize, DesktopAndPhone) {
  for (bool onPhone : {false, true}) {
    SCOPED_TRACE(onPhone);
    AppFrames f(onPhone ? testing::AppFramesOptions{.width = 360, .height = 500} : testing::AppFramesOptions{});
    askConfirm(f.app(), "Sign out", "Sign out of this device?", "sign-out", "Sign out", "Cancel", false);
    f.frames(2);
    const Rect r = f.app().confirm.window->rect;
    // Asked 8 pt narrower than the phone's window; the toolkit keeps 8 pt free on both sides.
    EXPECT_DOUBLE_EQ(r.w, onPhone ? 360 - 16 : 460);
    EXPECT_DOUBLE_EQ(r.h, 200);
  }
}

// ---- toasts -------------------------------------------------------------------------------

std::vector<Rect> toastBoxes(AppFrames& f) {
  std::vector<Rect> out;
  for (const auto& q : drawnIn(f.app(), f.ui().theme.surfaceRaised, platform::modeRoundRect))
    out.push_back(shapeRect(q));
  return out;
}

TEST(Toasts, ThreeStackNewestAtTheBottom) {
  AppFrames f;  // 1000 x 700
  showToast(f.app(), "First", 0, 5);
  showToast(f.app(), "Second", 1, 5);
  showToast(f.app(), "Third", 2, 5);
  f.frame();
  const auto boxes = toastBoxes(f);
  ASSERT_EQ(boxes.size(), 3u);
  // Drawn newest first, from the bottom up, 8 pt apart.
  EXPECT_TRUE(boxes[0].x == 1000 - 360 - 20 && boxes[0].w == 360 && boxes[0].h == 44);
  EXPECT_DOUBLE_EQ(boxes[0].y + boxes[0].h, 700 - 20);
  EXPECT_DOUBLE_EQ(boxes[1].y + boxes[1].h, boxes[0].y - 8);
  EXPECT_DOUBLE_EQ(boxes[2].y + boxes[2].h, boxes[1].y - 8);
  // The bars at the left edge in the kinds' colours, newest (a warning) lowest.
  const Theme& t = f.ui().theme;
  const platform::Color bars[] = {t.danger, t.success, t.accent};
  for (int i = 0; i < 3; ++i) {
    bool found = false;
    for (const auto& q : drawnIn(f.app(), bars[i], platform::modeRoundRect))
      if (shapeRect(q).x == boxes[i].x && shapeRect(q).w == 4 && shapeRect(q).y == boxes[i].y) found = true;
    EXPECT_TRUE(found) << i;
    EXPECT_EQ(iconsIn(f.app(), bars[i]).size(), 1u) << i;  // the kind's icon
  }
  // Above the page's layers.
  EXPECT_GE(drawnIn(f.app(), t.surfaceRaised, platform::modeRoundRect)[0].layer, 4);
}

TEST(Toasts, HeightsFromTheWrappedLines) {
  AppFrames f;
  const double L = platform::lineHeightPx(atlasForWeight(f.app().fonts, 400), 13);
  showToast(f.app(), "one\ntwo\nthree\nfour", 0, 5);
  showToast(f.app(), "Saved", 1, 5);
  f.frame();
  const auto boxes = toastBoxes(f);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(boxes[0].h, 44);
  EXPECT_NEAR(boxes[1].h, 20 + 4 * L, 1e-4);
  // Words wrap to the width less 52 pt.
  f.app().toasts.clear();
  showToast(f.app(), std::string(30, 'x') + " " + std::string(30, 'y'), 0, 5);
  f.frame();
  EXPECT_NEAR(toastBoxes(f)[0].h, std::max(44.0, 20 + 2 * L), 1e-4);
}

TEST(Toasts, CentredOnThePhoneLayout) {
  AppFrames f({.width = 300, .height = 500});
  toastSuccess(f.app(), "Saved");
  f.frame();
  ASSERT_TRUE(f.app().phoneLayout);
  const auto boxes = toastBoxes(f);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].w, 276);
  EXPECT_DOUBLE_EQ(boxes[0].x, 12);
}

TEST(Toasts, GoWhenTheirTimeIsOverWithoutOtherInput) {
  AppFrames f;
  toastSuccess(f.app(), "Saved");  // 4 seconds
  toastError(f.app(), "Could not save the file: disk full");  // 6 seconds
  const double step = 1.0 / 16;  // exact in binary, so the clock lands on the expiries
  f.frame(step);
  EXPECT_TRUE(f.ui().wantFrame);
  int frames = 1;
  while (f.app().toasts.size() == 2 && frames < 1000) {
    f.frame(step);
    ++frames;
  }
  EXPECT_EQ(frames, 4 * 16);  // dropped in the frame whose clock reaches 4 s
  ASSERT_EQ(f.app().toasts.size(), 1u);
  EXPECT_EQ(f.app().toasts[0].kind, 2);
  EXPECT_EQ(toastBoxes(f).size(), 1u);
  f.frames(2 * 16 - 1, step);
  EXPECT_EQ(f.app().toasts.size(), 1u);
  f.frame(step);
  EXPECT_TRUE(f.app().toasts.empty());
  EXPECT_TRUE(toastBoxes(f).empty());
  EXPECT_FALSE(f.ui().wantFrame);
}

TEST(Toasts, AnOpenMenuLiesAboveThemAndTakesTheClicksOnItsRows) {
  AppFrames f;  // the toast lies at x 620 to 980, y 636 to 680
  std::vector<int> chosen;
  f.screen = [&](AppContext& c) {
    ui::UiContext& u = *c.ui;
    const ui::Id menu = ui::widgetId(u, "menu");
    const Rect opener{600, 400, 100, 30};
    if (appButton(c, "open", "Open", opener, "secondary")) ui::openPopup(u, menu, opener);
    if (!ui::isPopupOpen(u, menu)) return;
    const std::int64_t layer = beginPopupCard(c, Rect{620, 560, 300, 130});
    for (int i = 0; i < 3; ++i)
      if (popupMenuRow(c, "row" + std::to_string(i), "Row " + std::to_string(i), Rect{628, 568 + 38.0 * i, 284, 36},
                       false)) {
        chosen.push_back(i);
        ui::closePopup(u);
      }
    endPopupCard(c, layer);
  };
  toastSuccess(f.app(), "Saved");
  f.click(650, 415);
  f.frames(2);
  // Drawn below the menu's card.
  std::int64_t cardLayer = -1, toastLayer = -1;
  for (const auto& q : drawnIn(f.app(), f.ui().theme.surfaceRaised, platform::modeRoundRect)) {
    if (sameRect(shapeRect(q), Rect{620, 560, 300, 130})) cardLayer = q.layer;
    if (sameRect(shapeRect(q), Rect{620, 636, 360, 44})) toastLayer = q.layer;
  }
  ASSERT_GE(cardLayer, 0);
  ASSERT_GE(toastLayer, 0);
  EXPECT_LT(toastLayer, cardLayer);
  // The last row lies over the toast: a click there chooses it.
  f.click(700, 662);
  EXPECT_EQ(chosen, std::vector<int>{2});
  // With the menu closed the toast is above the page again.
  f.frame();
  toastLayer = -1;
  for (const auto& q : drawnIn(f.app(), f.ui().theme.surfaceRaised, platform::modeRoundRect))
    if (sameRect(shapeRect(q), Rect{620, 636, 360, 44})) toastLayer = q.layer;
  EXPECT_GE(toastLayer, 4);
}

TEST(Toasts, ALongPathOrWordBreaksInsideTheCard) {
  const std::string texts[] = {
      "Saved the report to /home/someone/Documents/Quillmere exports/2026/March/"
      "quillmere-report-2026-03-16-with-a-rather-long-name.pdf",
      "Could not read " + std::string(90, 'x') + ".ofx",
      "C:\\Users\\someone\\Documents\\Quillmere\\exports\\2026\\a-long-folder-name-here\\report.xlsx",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    AppFrames f;
    showToast(f.app(), text, 0, 5);
    f.frame();
    const auto boxes = toastBoxes(f);
    ASSERT_EQ(boxes.size(), 1u);
    const auto glyphs = testing::glyphsIn(f.app(), f.ui().theme.text, Rect{0, 0, 1000, 700});
    // Every character is drawn, between the icon and the card's right edge
    // (lines are 12 pt short of it; a glyph's ink may pass that by a pixel).
    EXPECT_EQ(glyphs.count, std::count_if(text.begin(), text.end(), [](char ch) { return ch != ' '; }));
    EXPECT_GE(glyphs.x0, boxes[0].x + 40 - 1);
    EXPECT_LE(glyphs.x1, boxes[0].x + boxes[0].w - 10);
    EXPECT_GE(boxes[0].h, 20 + 2 * platform::lineHeightPx(atlasForWeight(f.app().fonts, 400), 13) - 1e-6);
  }
}

TEST(Toasts, WidgetsUnderAToastTakeNoHover) {
  AppFrames f;
  f.screen = [&](AppContext& c) { appButton(c, "under", "Under", Rect{700, 600, 200, 40}, "primary"); };
  f.hover(800, 638);  // the toast will cover 636 to 680
  EXPECT_EQ(f.ui().cursor, platform::curHand);
  showToast(f.app(), "Over it", 0, 5);
  f.frames(2);
  EXPECT_EQ(f.ui().cursor, platform::curArrow);
}

}  // namespace
}  // namespace qm::app
