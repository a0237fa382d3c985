// One frame through a real window and the real OpenGL renderer, under the
// virtual display `make test` provides: what the headless tests cannot see is
// that the context hands its touch-scroll test to the native window and that
// its frame reaches the framebuffer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "platform/gl.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"
#include "platform/render.h"
#include "platform/window.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/ui_harness.h"

namespace qm::ui {
namespace {

using namespace platform;

class RealWindow : public testing::RealWindowTest {
 protected:
  RealWindow() : RealWindowTest("qm ui test", 640, 480) {}
};

TEST_F(RealWindow, FrameReachesTheFramebufferAndTouchTestIsInstalled) {
  const Rect area{100, 100, 200, 150};
  const Color fill = rgb(0x336699);
  auto frame = [&] {
    glViewport(0, 0, GLsizei(window->width), GLsizei(window->height));
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    beginFrame(*ctx, 1.0 / 60);
    beginScrollArea(*ctx, "list", area, fill, false);
    for (int i = 0; i < 12; ++i) nextItemRect(*ctx, 40);
    drawLabel(*ctx, "Balance", Rect{400, 50, 200, 40}, black, 0, 0, false);
    endScrollArea(*ctx, "list");
    endFrame(*ctx);
  };
  frame();
  frame();
  EXPECT_GT(ctx->renderer->lastDrawCalls, 0);

  glFinish();
  std::uint8_t px[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(150, GLint(window->height) - 200, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x66);
  EXPECT_EQ(px[2], 0x99);
  glReadPixels(50, GLint(window->height) - 400, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255) << "outside the area the cleared background stays";

  ASSERT_TRUE(window->native);
  const auto& test = window->native->input.gesture.scrollTest;
  ASSERT_TRUE(test);
  EXPECT_TRUE(test(150, 150));
  EXPECT_FALSE(test(500, 400));
}

}  // namespace
}  // namespace qm::ui
