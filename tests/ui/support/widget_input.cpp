/*
 * Feeds synthetic input to the harness and reads back what a frame drew. The input helpers differ
 * in who runs the frames: click() and keyFrame() run their own, while typeText() only sends events
 * and leaves the frame to its caller. For the output side, quads() rebuilds rectangles from the
 * renderer's vertex batches, and quadsOf() filters that list with sameColour().
 */
#include "ui/support/widget_input.h"

#include <algorithm>

#include "base/utf8.h"

namespace qm::ui::testing {

using namespace platform;

void typeText(Harness& h, std::string_view utf8) {
  for (char32_t c : base::utf8ToUtf32(utf8)) {
    InputEvent e;
    e.kind = evText;
    e.rune = c;
    h.send(e);
  }
}

void click(Harness& h, const Screen& screen, double x, double y, MouseButton b) {
  h.press(x, y, b);
  h.frame(screen);
  h.release(x, y, b);
  h.frame(screen);
}

void keyFrame(Harness& h, const Screen& screen, Key k, std::uint8_t mods) {
  h.key(k, mods);
  h.frame(screen);
  // Sent after the frame, so the screen is drawn while the key is still down.
  h.keyUp(k, mods);
}

// Compares packed channels, so a theme colour still matches after its trip through the vertex
// format.
bool sameColour(Color a, Color b) {
  return packChannel(a.r) == packChannel(b.r) && packChannel(a.g) == packChannel(b.g) &&
         packChannel(a.b) == packChannel(b.b) && packChannel(a.a) == packChannel(b.a);
}

std::vector<Quad> quads(const Renderer& r) {
  std::vector<Quad> out;
  for (std::size_t li = 0; li < r.layers.size(); ++li) {
    for (const Batch& b : r.layers[li].batches) {
      // Leftover vertices short of six are skipped: a count of 14 gives quads at first and first +
      // 6.
      for (std::int64_t i = b.first; i + 5 < b.first + b.count; i += 6) {
        Quad q;
        q.layer = std::int64_t(li);
        // Mode, colour, p and q come from the first vertex alone; only the bounds look at all six.
        const Vertex& v = r.vertices[std::size_t(i)];
        q.mode = int(v.q[2]);
        q.colour = Color{v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f};
        std::copy(v.p, v.p + 4, q.p);
        std::copy(v.q, v.q + 4, q.q);
        q.x0 = q.x1 = v.x;
        q.y0 = q.y1 = v.y;
        q.u0 = q.u1 = v.u;
        q.v0 = q.v1 = v.v;
        for (int k = 1; k < 6; ++k) {
          const Vertex& w = r.vertices[std::size_t(i + k)];
          q.x0 = std::min<double>(q.x0, w.x);
          q.x1 = std::max<double>(q.x1, w.x);
          q.y0 = std::min<double>(q.y0, w.y);
          q.y1 = std::max<double>(q.y1, w.y);
          q.u0 = std::min<double>(q.u0, w.u);
          q.u1 = std::max<double>(q.u1, w.u);
          q.v0 = std::min<double>(q.v0, w.v);
          q.v1 = std::max<double>(q.v1, w.v);
        }
        out.push_back(q);
      }
    }
  }
  return out;
}

std::vector<Quad> quadsOf(const Renderer& r, Color c) {
  std::vector<Quad> out;
  for (const Quad& q : quads(r)) {
    if (sameColour(q.colour, c)) out.push_back(q);
  }
  return out;
}

}  // namespace qm::ui::testing
