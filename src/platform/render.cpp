#include "platform/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "base/utf8.h"

namespace qm::platform {

// ---- colours ------------------------------------------------------------------

Color rgba(double r, double g, double b, double a) {
  return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}

Color rgb(std::uint32_t value, double alpha) {
  return rgba(((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, alpha);
}

Color withAlpha(Color c, double a) {
  c.a = static_cast<float>(a);
  return c;
}

Color mixColor(Color a, Color b, double t) {
  auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Color darken(Color c, double t) {
  auto m = [t](float x) { return static_cast<float>(x + (0 - x) * t); };
  return {m(c.r), m(c.g), m(c.b), c.a};
}

Color lighten(Color c, double t) {
  auto m = [t](float x) { return static_cast<float>(x + (1 - x) * t); };
  return {m(c.r), m(c.g), m(c.b), c.a};
}

std::uint8_t packChannel(float v) {
  // NaN packs as 0, like any value below the range.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(v * 255.0f);
}

// ---- the shader program ---------------------------------------------------------

namespace {

constexpr std::string_view kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aP;
layout(location = 4) in vec4 aQ;
uniform mat4 uProj;
out vec2 vPos;
out vec2 vUV;
out vec4 vColor;
flat out vec4 vP;
flat out vec4 vQ;
void main() {
  gl_Position = uProj * vec4(aPos.x, aPos.y, 0.0, 1.0);
  vPos = aPos;
  vUV = aUV;
  vColor = aColor;
  vP = aP;
  vQ = aQ;
}
)";

constexpr std::string_view kFragmentSource = R"(#version 330 core
in vec2 vPos;
in vec2 vUV;
in vec4 vColor;
flat in vec4 vP;
flat in vec4 vQ;
uniform sampler2D uTex;
out vec4 fragColor;
float rrectSdf(vec2 p, vec2 hs, float r) {
  vec2 q = abs(p) - hs + vec2(r, r);
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}
float segSdf(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a;
  vec2 ba = b - a;
  float h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.000001), 0.0, 1.0);
  return length(pa - ba * h);
}
void main() {
  int mode = int(vQ.z + 0.5);
  vec4 col = vColor;
  if (mode == 1) {
    fragColor = vec4(col.rgb, col.a * texture(uTex, vUV).r);
  } else if (mode == 2) {
    float d = rrectSdf(vPos - vP.xy, vP.zw, vQ.x);
    fragColor = vec4(col.rgb, col.a * (1.0 - smoothstep(-0.5, 0.5, d)));
  } else if (mode == 3) {
    float d = rrectSdf(vPos - vP.xy, vP.zw, vQ.x);
    float hw = vQ.y / 2.0;
    fragColor = vec4(col.rgb, col.a * (1.0 - smoothstep(hw - 0.5, hw + 0.5, abs(d + hw))));
  } else if (mode == 4) {
    fragColor = texture(uTex, vUV) * col;
  } else if (mode == 5) {
    float d = segSdf(vPos, vP.xy, vP.zw) - vQ.x;
    fragColor = vec4(col.rgb, col.a * (1.0 - smoothstep(-0.5, 0.5, d)));
  } else if (mode == 6) {
    float d = rrectSdf(vPos - vP.xy, vP.zw, vQ.x);
    float blur = max(vQ.y, 0.0001);  // smoothstep needs its edges apart
    float k = 1.0 - smoothstep(-blur, blur, d);
    fragColor = vec4(col.rgb, col.a * k * k);
  } else if (mode == 7) {
    float d = abs(length(vPos - vP.xy) - vP.z) - vQ.y / 2.0;
    fragColor = vec4(col.rgb, col.a * (1.0 - smoothstep(-0.5, 0.5, d)));
  } else {
    fragColor = col;
  }
}
)";

constexpr GLsizei kStride = sizeof(Vertex);

GLint toGlInt(std::int64_t v, const char* what) {
  if (v < std::numeric_limits<GLint>::min() || v > std::numeric_limits<GLint>::max()) {
    throw base::RangeError(std::string(what) + " does not fit a 32-bit GL argument");
  }
  return static_cast<GLint>(v);
}

// The scissor bound of a clip edge: far outside values stay far outside the
// framebuffer but inside the range GL takes.
double clampEdge(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, -1e9, 1e9);
}

}  // namespace

std::string_view rendererVertexSource() { return kVertexSource; }
std::string_view rendererFragmentSource() { return kFragmentSource; }

// ---- frame and batches ---------------------------------------------------------

RendererPtr newRenderer() {
  auto r = std::make_shared<Renderer>();
  r->headless = headlessGl();
  if (!r->headless) {
    r->shader = newShader(kVertexSource, kFragmentSource);
    glGenVertexArrays(1, &r->vertexArray);
    glGenBuffers(1, &r->vertexBuffer);
    glBindVertexArray(r->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r->vertexBuffer);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, at(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, at(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, at(16));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, kStride, at(20));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, kStride, at(36));
    glBindVertexArray(0);
  }
  const std::uint8_t whitePixel[4] = {255, 255, 255, 255};
  r->whiteTexture = newTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel, true, true);
  r->whiteTextureId = r->whiteTexture->id;
  return r;
}

void beginRenderFrame(Renderer& r, std::int64_t width, std::int64_t height) {
  r.viewportWidth = width;
  r.viewportHeight = height;
  r.vertices.clear();
  // Layer 0 keeps its storage from frame to frame; the others go.
  r.layers.resize(1);
  r.layers[0].batches.clear();
  r.layers[0].clips.clear();
  r.layer = 0;
  r.layers[0].batches.push_back(Batch{0, 0, r.whiteTextureId, Rect{}, false});
  ++r.clipSerial;
}

void setLayer(Renderer& r, std::int64_t layer) {
  // Layers in use are a handful (popups, windows, tooltips on 10); a wild
  // index would otherwise allocate layers by the million.
  if (layer < 0 || layer >= kMaxLayers) throw base::RangeError("draw layer out of range");
  if (r.layers.empty()) r.layers.emplace_back();
  while (static_cast<std::int64_t>(r.layers.size()) <= layer) r.layers.emplace_back();
  r.layer = layer;
  ++r.clipSerial;
}

std::int64_t currentLayer(const Renderer& r) { return r.layer; }

static RenderLayer& layerOf(Renderer& r) {
  if (r.layers.empty()) r.layers.emplace_back();
  return r.layers[static_cast<std::size_t>(r.layer)];
}

void pushClip(Renderer& r, const Rect& clip) {
  RenderLayer& l = layerOf(r);
  l.clips.push_back(l.clips.empty() ? clip : intersectRect(clip, l.clips.back()));
  ++r.clipSerial;
}

void popClip(Renderer& r) {
  RenderLayer& l = layerOf(r);
  if (!l.clips.empty()) l.clips.pop_back();
  ++r.clipSerial;
}

Rect currentClip(const Renderer& r) {
  if (!r.layers.empty()) {
    const RenderLayer& l = r.layers[static_cast<std::size_t>(r.layer)];
    if (!l.clips.empty()) return l.clips.back();
  }
  return Rect{0, 0, double(r.viewportWidth), double(r.viewportHeight)};
}

void prepareBatch(Renderer& r, GLuint texture) {
  // Nothing changed since this batch was prepared, and only this layer
  // appended since: it is reused as the full check below would find.
  if (r.preparedSerial == r.clipSerial && r.preparedTexture == texture) {
    const Batch& b = r.layers[static_cast<std::size_t>(r.layer)].batches.back();
    if (b.first + b.count == static_cast<std::int64_t>(r.vertices.size())) return;
  }
  r.preparedSerial = r.clipSerial;
  r.preparedTexture = texture;
  RenderLayer& l = layerOf(r);
  const bool clipped = !l.clips.empty();
  const Rect clip = clipped ? l.clips.back() : Rect{};
  const auto now = static_cast<std::int64_t>(r.vertices.size());
  if (!l.batches.empty()) {
    Batch& b = l.batches.back();
    if (b.first + b.count == now && b.texture == texture && b.clipped == clipped &&
        (!clipped || b.clip == clip)) {
      return;
    }
    if (b.count == 0) {
      b = Batch{now, 0, texture, clip, clipped};
      return;
    }
  }
  l.batches.push_back(Batch{now, 0, texture, clip, clipped});
}

namespace {

// Appends the six corners of a quad; the batch must be prepared.
inline void appendQuad(Renderer& r, float x0, float y0, float x1, float y1, const std::uint8_t rgba[4],
                       const float p[4], const float q[4], float u0, float v0, float u1, float v1) {
  const std::size_t n = r.vertices.size();
  r.vertices.resize(n + 6);  // left uninitialised by the allocator; every field is written below
  Vertex* v = r.vertices.data() + n;
  Vertex base;
  base.r = rgba[0];
  base.g = rgba[1];
  base.b = rgba[2];
  base.a = rgba[3];
  std::memcpy(base.p, p, sizeof base.p);
  std::memcpy(base.q, q, sizeof base.q);
  auto put = [&](Vertex& out, float x, float y, float u, float vv) {
    out = base;
    out.x = x;
    out.y = y;
    out.u = u;
    out.v = vv;
  };
  put(v[0], x0, y0, u0, v0);
  put(v[1], x1, y0, u1, v0);
  put(v[2], x1, y1, u1, v1);
  put(v[3], x0, y0, u0, v0);
  put(v[4], x1, y1, u1, v1);
  put(v[5], x0, y1, u0, v1);
  layerOf(r).batches.back().count += 6;
}

}  // namespace

void pushQuad(Renderer& r, double x0, double y0, double x1, double y1, Color color, double px, double py,
              double pz, double pw, double qx, double qy, int mode, GLuint texture, double uLeft, double vTop,
              double uRight, double vBottom) {
  prepareBatch(r, texture);
  const std::uint8_t c[4] = {packChannel(color.r), packChannel(color.g), packChannel(color.b),
                             packChannel(color.a)};
  const float p[4] = {float(px), float(py), float(pz), float(pw)};
  const float q[4] = {float(qx), float(qy), float(mode), 0};
  appendQuad(r, float(x0), float(y0), float(x1), float(y1), c, p, q, float(uLeft), float(vTop), float(uRight),
             float(vBottom));
}

std::vector<DrawCall> planDraws(const Renderer& r) {
  std::vector<DrawCall> out;
  for (const auto& l : r.layers) {
    for (const auto& b : l.batches) {
      if (b.count == 0) continue;
      DrawCall d;
      d.first = b.first;
      d.count = b.count;
      d.texture = b.texture;
      toGlInt(b.first, "vertex index");
      toGlInt(b.count, "vertex count");
      if (b.clipped) {
        const double x0 = std::floor(clampEdge(b.clip.x)), y0 = std::floor(clampEdge(b.clip.y));
        const double x1 = std::ceil(clampEdge(b.clip.x + b.clip.w)), y1 = std::ceil(clampEdge(b.clip.y + b.clip.h));
        d.scissor = true;
        d.scissorX = toGlInt(static_cast<std::int64_t>(x0), "scissor x");
        d.scissorY = toGlInt(r.viewportHeight - static_cast<std::int64_t>(y1), "scissor y");
        d.scissorW = toGlInt(static_cast<std::int64_t>(std::max(x1 - x0, 0.0)), "scissor width");
        d.scissorH = toGlInt(static_cast<std::int64_t>(std::max(y1 - y0, 0.0)), "scissor height");
      }
      out.push_back(d);
    }
  }
  return out;
}

void flushFrame(Renderer& r) {
  if (r.vertices.empty()) return;
  const auto count = static_cast<std::int64_t>(r.vertices.size());
  toGlInt(count, "vertex count");
  std::vector<DrawCall> draws = planDraws(r);
  const auto bytes = static_cast<std::int64_t>(r.vertices.size() * sizeof(Vertex));
  if (!r.headless) {
    glBindVertexArray(r.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, r.vertices.data(), GL_STREAM_DRAW);
    useShader(*r.shader);
    setUniformMat4(*r.shader, "uProj",
                   orthoMatrix(0, double(r.viewportWidth), double(r.viewportHeight), 0, -1, 1));
    setUniformInt(*r.shader, "uTex", 0);
    glViewport(0, 0, toGlInt(r.viewportWidth, "viewport width"), toGlInt(r.viewportHeight, "viewport height"));
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    // State is set only where it changes between draw calls: each change
    // costs the driver a validation.
    glDisable(GL_SCISSOR_TEST);
    bool scissorOn = false;
    GLint box[4] = {0, 0, -1, -1};
    GLuint bound = 0;
    bool anyBound = false;
    for (const auto& d : draws) {
      if (d.scissor) {
        if (!scissorOn) glEnable(GL_SCISSOR_TEST);
        scissorOn = true;
        if (box[0] != d.scissorX || box[1] != d.scissorY || box[2] != d.scissorW || box[3] != d.scissorH) {
          glScissor(d.scissorX, d.scissorY, d.scissorW, d.scissorH);
          box[0] = d.scissorX;
          box[1] = d.scissorY;
          box[2] = d.scissorW;
          box[3] = d.scissorH;
        }
      } else if (scissorOn) {
        glDisable(GL_SCISSOR_TEST);
        scissorOn = false;
      }
      if (!anyBound || bound != d.texture) glBindTexture(GL_TEXTURE_2D, d.texture);
      bound = d.texture;
      anyBound = true;
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(d.first), static_cast<GLsizei>(d.count));
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
  }
  deleteRetiredTextures();
  r.lastVertexCount = count;
  r.lastDrawCalls = static_cast<std::int64_t>(draws.size());
  r.lastBytesUploaded = bytes;
  r.lastDraws = std::move(draws);
}

// ---- primitives ---------------------------------------------------------------

namespace {

bool invisible(Color c) { return !(c.a > 0); }

void capsule(Renderer& r, double ax, double ay, double bx, double by, double lineWidth, Color color) {
  const double grow = lineWidth / 2 + 1;
  pushQuad(r, std::min(ax, bx) - grow, std::min(ay, by) - grow, std::max(ax, bx) + grow, std::max(ay, by) + grow,
           color, ax, ay, bx, by, lineWidth / 2, 0, modeCapsule, r.whiteTextureId, 0, 0, 1, 1);
}

double limitRadius(const Rect& rect, double radius) {
  return rect.w <= rect.h ? std::min(radius, rect.w / 2) : std::min(radius, rect.h / 2);
}

}  // namespace

void fillRect(Renderer& r, const Rect& rect, Color color) {
  if (invisible(color)) return;
  pushQuad(r, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, color, 0, 0, 0, 0, 0, 0, modeFill,
           r.whiteTextureId, 0, 0, 1, 1);
}

void drawImage(Renderer& r, const Texture& texture, const Rect& rect, Color tint, double uLeft, double vTop,
               double uRight, double vBottom) {
  pushQuad(r, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, tint, 0, 0, 0, 0, 0, 0, modeTextured, texture.id,
           uLeft, vTop, uRight, vBottom);
}

void fillRoundRect(Renderer& r, const Rect& rect, double radius, Color color) {
  if (invisible(color)) return;
  if (radius <= 0.5) {
    fillRect(r, rect, color);
    return;
  }
  const double rr = limitRadius(rect, radius);
  pushQuad(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color, rect.x + rect.w / 2,
           rect.y + rect.h / 2, rect.w / 2, rect.h / 2, rr, 0, modeRoundRect, r.whiteTextureId, 0, 0, 1, 1);
}

void strokeRoundRect(Renderer& r, const Rect& rect, double radius, double lineWidth, Color color) {
  if (invisible(color)) return;
  const double rr = limitRadius(rect, radius);
  pushQuad(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color, rect.x + rect.w / 2,
           rect.y + rect.h / 2, rect.w / 2, rect.h / 2, rr, lineWidth, modeRoundRectOutline, r.whiteTextureId, 0,
           0, 1, 1);
}

void strokeRect(Renderer& r, const Rect& rect, double lineWidth, Color color) {
  if (invisible(color)) return;
  pushQuad(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color, rect.x + rect.w / 2,
           rect.y + rect.h / 2, rect.w / 2, rect.h / 2, 0, lineWidth, modeRoundRectOutline, r.whiteTextureId, 0,
           0, 1, 1);
}

void drawShadow(Renderer& r, const Rect& rect, double radius, double blur, Color color) {
  if (invisible(color)) return;
  pushQuad(r, rect.x - blur, rect.y - blur, rect.x + rect.w + blur, rect.y + rect.h + blur, color,
           rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2, radius, blur, modeShadow,
           r.whiteTextureId, 0, 0, 1, 1);
}

void fillCircle(Renderer& r, double cx, double cy, double radius, Color color) {
  if (invisible(color)) return;
  if (radius <= 0.5) {
    pushQuad(r, cx - radius, cy - radius, cx + radius, cy + radius, color, 0, 0, 0, 0, 0, 0, modeFill,
             r.whiteTextureId, 0, 0, 1, 1);
    return;
  }
  pushQuad(r, cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1, color, cx, cy, radius, radius,
           radius, 0, modeRoundRect, r.whiteTextureId, 0, 0, 1, 1);
}

void strokeCircle(Renderer& r, double cx, double cy, double radius, double lineWidth, Color color) {
  if (invisible(color)) return;
  const double half = radius + lineWidth + 1;
  pushQuad(r, cx - half, cy - half, cx + half, cy + half, color, cx, cy, radius, 0, 0, lineWidth, modeRing,
           r.whiteTextureId, 0, 0, 1, 1);
}

void drawLine(Renderer& r, Point a, Point b, double lineWidth, Color color) {
  if (invisible(color)) return;
  capsule(r, a.x, a.y, b.x, b.y, lineWidth, color);
}

void drawLineXY(Renderer& r, double x0, double y0, double x1, double y1, double lineWidth, Color color) {
  if (invisible(color)) return;
  capsule(r, x0, y0, x1, y1, lineWidth, color);
}

void drawDashedLine(Renderer& r, Point a, Point b, double lineWidth, Color color, double dash, double gap) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length >= 0.000000001)) return;
  if (invisible(color)) return;
  // Lengths that cannot make progress, and dashes too many to be seen as
  // dashes, give the solid line instead of an endless loop.
  const double period = dash + gap;
  if (!(dash > 0) || !(gap >= 0) || !std::isfinite(period) || !std::isfinite(length) ||
      length / period > double(kMaxDashes)) {
    capsule(r, a.x, a.y, b.x, b.y, lineWidth, color);
    return;
  }
  const double ux = dx / length, uy = dy / length;
  double s = 0;
  do {
    const double e = std::min(s + dash, length);
    capsule(r, a.x + ux * s, a.y + uy * s, a.x + ux * e, a.y + uy * e, lineWidth, color);
    s = e + gap;
  } while (s < length);
}

void drawPolyline(Renderer& r, std::span<const Point> points, double lineWidth, Color color, bool closed) {
  if (points.size() < 2) return;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) drawLine(r, points[i], points[i + 1], lineWidth, color);
  if (closed) drawLine(r, points.back(), points.front(), lineWidth, color);
}

void fillPolygon(Renderer& r, std::span<const Point> points, Color color) {
  if (points.size() < 3) return;
  prepareBatch(r, r.whiteTextureId);
  const std::uint8_t c[4] = {packChannel(color.r), packChannel(color.g), packChannel(color.b),
                             packChannel(color.a)};
  auto put = [&](const Point& p) {
    Vertex v{};
    v.x = float(p.x);
    v.y = float(p.y);
    v.r = c[0];
    v.g = c[1];
    v.b = c[2];
    v.a = c[3];
    r.vertices.push_back(v);
    layerOf(r).batches.back().count += 1;
  };
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    put(points[0]);
    put(points[i]);
    put(points[i + 1]);
  }
}

double drawText(Renderer& r, GlyphAtlas& atlas, std::string_view text, double x, double baselineY, double size,
                Color color) {
  if (invisible(color) || text.empty()) return measureText(atlas, text, size);
  const std::int64_t key = glyphSizeKey(size);
  const std::uint8_t c[4] = {packChannel(color.r), packChannel(color.g), packChannel(color.b),
                             packChannel(color.a)};
  const float p[4] = {0, 0, 0, 0};
  const float q[4] = {0, 0, float(modeGlyph), 0};
  const double baseline = std::round(baselineY);
  double pen = x;
  std::int64_t previous = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = base::decodeUtf8(text, pos);
    const std::int64_t glyph = atlasGlyphIndex(atlas, cp);
    if (previous != 0) pen += kerningPx(atlas, previous, glyph, size);
    const AtlasGlyph& e = getGlyph(atlas, glyph, key);
    if (e.width > 0 && e.height > 0) {
      const double gx = std::round(pen) + e.offsetX, gy = baseline + e.offsetY;
      // The lookup may have grown the atlas and replaced its texture.
      prepareBatch(r, atlas.texture->id);
      appendQuad(r, float(gx), float(gy), float(gx + double(e.width)), float(gy + double(e.height)), c, p, q,
                 e.texLeft, e.texTop, e.texRight, e.texBottom);
    }
    pen += e.advance;
    previous = glyph;
  }
  return pen - x;
}

void drawTextCentered(Renderer& r, GlyphAtlas& atlas, std::string_view text, const Rect& rect, double size,
                      Color color, double alignX) {
  const double width = measureText(atlas, text, size);
  const double ascent = ascentPx(atlas, size), descent = descentPx(atlas, size);
  const double x = rect.x + (rect.w - width) * alignX;
  const double baseline = rect.y + (rect.h - (ascent - descent)) / 2 + ascent;
  drawText(r, atlas, text, x, baseline, size, color);
}

}  // namespace qm::platform
