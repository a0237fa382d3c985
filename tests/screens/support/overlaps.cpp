#include "screens/support/overlaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qm::screens::testing {
namespace {

using platform::Rect;

struct Shape {
  std::size_t order = 0;  // drawing order within the layer
  int mode = 0;
  float alpha = 0;
  Rect box;               // the quad's bounds
  Rect clip;              // where it may show (the window when unclipped)
};

double area(const Rect& r) { return std::max(0.0, r.w) * std::max(0.0, r.h); }

Rect common(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

bool holds(const Rect& r, double x, double y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

std::vector<std::vector<Shape>> shapesByLayer(const platform::Renderer& r, const Rect& window) {
  std::vector<std::vector<Shape>> out(r.layers.size());
  for (std::size_t li = 0; li < r.layers.size(); ++li) {
    std::size_t order = 0;
    for (const platform::Batch& b : r.layers[li].batches) {
      if (b.triangles) continue;
      const Rect clip = b.clipped ? common(b.clip, window) : window;
      for (std::int64_t i = b.first; i + 5 < b.first + b.count; i += 6) {
        const platform::Vertex& v = r.vertices[std::size_t(i)];
        Shape s;
        s.order = order++;
        s.mode = int(v.q[2]);
        s.alpha = v.a / 255.0f;
        double x0 = v.x, x1 = v.x, y0 = v.y, y1 = v.y;
        for (int k = 1; k < 6; ++k) {
          const platform::Vertex& w = r.vertices[std::size_t(i + k)];
          x0 = std::min<double>(x0, w.x), x1 = std::max<double>(x1, w.x);
          y0 = std::min<double>(y0, w.y), y1 = std::max<double>(y1, w.y);
        }
        s.box = Rect{x0, y0, x1 - x0, y1 - y0};
        s.clip = clip;
        out[li].push_back(s);
      }
    }
  }
  return out;
}

// The ink of a glyph quad: its box less the rendering margin around the
// outline, so that neighbouring letters of one word do not count.
Rect ink(const Rect& b) {
  const double m = std::min({1.5, b.w / 4, b.h / 4});
  return Rect{b.x + m, b.y + m, b.w - 2 * m, b.h - 2 * m};
}

}  // namespace

std::vector<Overlap> findOverlaps(const platform::Renderer& r, double width, double height) {
  const Rect window{0, 0, width, height};
  std::vector<Overlap> found;
  for (const std::vector<Shape>& layer : shapesByLayer(r, window)) {
    std::vector<const Shape*> glyphs;
    for (const Shape& s : layer) {
      if (s.mode != platform::modeGlyph || s.alpha < 0.05f || s.box.w < 2 || s.box.h < 2) continue;
      const Rect g = ink(s.box);
      const double cx = g.x + g.w / 2, cy = g.y + g.h / 2;
      // Rows scrolled out of their pane, and what a clip hides whole; but a
      // glyph wholly left or right of the window on a row its pane shows is
      // a text that ran out of the window.
      if (!holds(s.clip, cx, cy)) {
        if ((g.x + g.w < 0 || g.x > width) && cy >= s.clip.y && cy < s.clip.y + s.clip.h)
          found.push_back({"outside", g, window});
        continue;
      }
      glyphs.push_back(&s);
      if (g.x < -0.5 || g.x + g.w > width + 0.5) {
        found.push_back({"outside", g, window});
      } else if (g.x < s.clip.x - 0.5 || g.x + g.w > s.clip.x + s.clip.w + 0.5) {
        found.push_back({"cut", g, s.clip});
      }
    }
    // The filled shape drawn later on the layer over the middle of each glyph,
    // if any (marks, lines and outlines are thin and drawn over text on purpose).
    std::vector<std::size_t> coveredAt(glyphs.size(), 0);
    std::vector<const Shape*> coveredBy(glyphs.size(), nullptr);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Rect gi = ink(glyphs[i]->box);
      const double cx = gi.x + gi.w / 2, cy = gi.y + gi.h / 2;
      for (const Shape& s : layer) {
        if (s.order <= glyphs[i]->order || s.mode == platform::modeGlyph ||
            s.mode == platform::modeRoundRectOutline || s.mode == platform::modeShadow ||
            s.mode == platform::modeRing || s.alpha < 0.9f || s.box.w < 6 || s.box.h < 6)
          continue;
        if (holds(s.box, cx, cy) && holds(s.clip, cx, cy)) {
          coveredAt[i] = s.order;
          coveredBy[i] = &s;
          break;
        }
      }
    }
    // Two texts on one spot: glyph boxes that share more than a third of the
    // smaller one, not next to each other in drawing order (one word's letters
    // touch only at their margins). A text painted over and drawn anew (a
    // field drawing its value again over its own box) is no overlap.
    std::vector<bool> redrawn(glyphs.size(), false);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Rect a = ink(glyphs[i]->box);
      for (std::size_t j = i + 2; j < glyphs.size(); ++j) {
        const Rect b = ink(glyphs[j]->box);
        const double shared = area(common(a, b));
        if (shared <= 0 || shared * 3 <= std::min(area(a), area(b))) continue;
        if (coveredBy[i] && coveredAt[i] < glyphs[j]->order) {
          redrawn[i] = true;
          continue;
        }
        found.push_back({"text over text", a, b});
      }
    }
    // A box painted over a line of text and the line drawn again on it, on the
    // same baseline, shows that line: only text left under it is lost.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      if (!coveredBy[i] || redrawn[i]) continue;
      const Rect a = ink(glyphs[i]->box);
      bool again = false;
      for (std::size_t j = i + 1; j < glyphs.size() && !again; ++j) {
        const Rect b = ink(glyphs[j]->box);
        again = glyphs[j]->order > coveredAt[i] && holds(coveredBy[i]->box, b.x + b.w / 2, b.y + b.h / 2) &&
                std::abs((a.y + a.h / 2) - (b.y + b.h / 2)) <= 4;
      }
      if (!again) found.push_back({"covered", a, coveredBy[i]->box});
    }
  }
  return found;
}

std::string describeOverlaps(const std::vector<Overlap>& found, std::size_t limit) {
  std::string out;
  char line[200];
  for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
    const Overlap& o = found[i];
    std::snprintf(line, sizeof line, "%s: glyph at %.0f,%.0f %.0fx%.0f against %.0f,%.0f %.0fx%.0f\n", o.kind.c_str(),
                  o.glyph.x, o.glyph.y, o.glyph.w, o.glyph.h, o.other.x, o.other.y, o.other.w, o.other.h);
    out += line;
  }
  if (found.size() > limit) out += "... and " + std::to_string(found.size() - limit) + " more\n";
  return out;
}

}  // namespace qm::screens::testing
