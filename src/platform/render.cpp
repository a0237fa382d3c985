#include "platform/render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/errors.h"
#include "base/rounding.h"
#include "base/utf8.h"
#include "platform/drawn_text.h"
#include "platform/window.h"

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

std::uint32_t packColor(Color c) {
#if defined(__SSE2__)
  // max(v, 0) gives 0 for NaN (the second operand wins), as packChannel does.
  // Built from the channels, not loaded: a colour passed in registers would
  // otherwise be stored and read back whole, which stalls.
  __m128 v = _mm_max_ps(_mm_setr_ps(c.r, c.g, c.b, c.a), _mm_setzero_ps());
  v = _mm_mul_ps(_mm_min_ps(v, _mm_set1_ps(1.0f)), _mm_set1_ps(255.0f));
  const __m128i w = _mm_cvttps_epi32(v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(w, w), w)));
#else
  const std::uint8_t b[4] = {packChannel(c.r), packChannel(c.g), packChannel(c.b), packChannel(c.a)};
  std::uint32_t w;
  std::memcpy(&w, b, 4);
  return w;
#endif
}

// ---- the shader program ---------------------------------------------------------

namespace {

// One instance per record, four corners each (a triangle strip): the record
// is read as instanced attributes and the corner from gl_VertexID. A quad is
// cut to its box by moving its corners, texture coordinates following, so the
// pixels kept are the ones a scissor of that box would keep and the
// clipped-away part costs nothing; a quad cut to nothing collapses to a point
// and draws no pixel. A triangle (a polygon's) repeats its third corner as the
// fourth (an empty second half), and cannot be cut that way: it goes through
// the clip distances, which are positive all over a quad. One vertex stage and
// no geometry stage: a software driver compiles and runs a geometry stage at a
// high price.
constexpr std::string_view kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 aRect;
layout(location = 1) in vec4 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aP;
layout(location = 4) in vec3 aQ;
layout(location = 5) in vec4 aClip;
uniform mat4 uProj;
out vec2 vPos;
out vec2 vUV;
out vec4 vColor;
flat out vec4 vP;
flat out vec4 vQ;
out float gl_ClipDistance[4];
void main() {
  int shape = int(aQ.z + 0.5);
  int k = gl_VertexID;
  vec2 pos;
  vec2 uv;
  vec4 box;
  if (shape >= 8) {
    pos = k == 0 ? aRect.xy : k == 1 ? aRect.zw : aUV.xy;
    uv = vec2(0.0);
    box = aClip;
  } else {
    vec2 lo = max(min(aRect.xy, aRect.zw), aClip.xy);
    vec2 hi = min(max(aRect.xy, aRect.zw), aClip.zw);
    if (!(hi.x > lo.x && hi.y > lo.y)) hi = lo;
    pos = vec2((k & 1) == 0 ? lo.x : hi.x, k < 2 ? lo.y : hi.y);
    uv = mix(aUV.xy, aUV.zw, (pos - aRect.xy) / (aRect.zw - aRect.xy));
    box = vec4(pos - 1.0, pos + 1.0);
  }
  gl_Position = uProj * vec4(pos.x, pos.y, 0.0, 1.0);
  gl_ClipDistance[0] = pos.x - box.x;
  gl_ClipDistance[1] = box.z - pos.x;
  gl_ClipDistance[2] = pos.y - box.y;
  gl_ClipDistance[3] = box.w - pos.y;
  vPos = pos;
  vUV = uv;
  vColor = aColor;
  vP = aP;
  vQ = vec4(aQ.xy, float(shape & 7), 0.0);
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
  // A software rasteriser runs every mode for every pixel: what several
  // modes share (the texel, the rounded box's distance) is worked out once,
  // each mode's distance and edges beside it, and the mode picks among them
  // by selection, not by branches, which the driver builds as masked stores
  // and spends its compile time taking apart again.
  vec4 texel = texture(uTex, vUV);
  float box = rrectSdf(vPos - vP.xy, vP.zw, vQ.x);
  float hw = vQ.y / 2.0;
  float ring = abs(box + hw);
  float capsule = segSdf(vPos, vP.xy, vP.zw) - vQ.x;
  float blur = max(vQ.y, 0.0001);  // smoothstep needs its edges apart
  float circle = abs(length(vPos - vP.xy) - vP.z) - hw;
  float d = mode == 3 ? ring : mode == 5 ? capsule : mode == 7 ? circle : box;
  float lo = mode == 3 ? hw - 0.5 : mode == 6 ? -blur : -0.5;
  float hi = mode == 3 ? hw + 0.5 : mode == 6 ? blur : 0.5;
  float k = 1.0 - smoothstep(lo, hi, d);
  k = mode == 6 ? k * k : k;
  vec4 glyph = vec4(col.rgb, col.a * texel.r);
  vec4 image = texel * col;
  vec4 shaped = vec4(col.rgb, col.a * k);
  fragColor = mode == 1 ? glyph : mode == 4 ? image : (mode >= 2 && mode <= 7) ? shaped : col;
}
)";

constexpr GLsizei kStride = sizeof(QuadRecord);
constexpr GLenum kGlTriangleStrip = 0x0005;
constexpr GLuint kRecordAttributes = 6;
constexpr GLenum kGlShort = 0x1402;
constexpr GLenum kGlClipDistance0 = 0x3000;
constexpr std::int64_t kMinBufferBytes = 64 * 1024;
// Room for a busy frame (a month view records about 8 500 quads).
constexpr std::int64_t kFirstFrameRecords = 16384;

GLint toGlInt(std::int64_t v, const char* what) {
  if (v < std::numeric_limits<GLint>::min() || v > std::numeric_limits<GLint>::max()) {
    throw base::RangeError(std::string(what) + " does not fit a 32-bit GL argument");
  }
  return static_cast<GLint>(v);
}

// The record attributes read the bound buffer from record `first` on. Only
// where the context cannot start the instances at a record: changing them for
// every draw call makes Mesa compile its vertex stage again after a few frames.
void pointAttributesAt(std::int64_t first) {
  const std::size_t base = static_cast<std::size_t>(first) * kStride;
  const auto at = [base](std::size_t offset) { return reinterpret_cast<const void*>(base + offset); };
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(QuadRecord, x0)));
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(QuadRecord, u0)));
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, at(offsetof(QuadRecord, r)));
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(QuadRecord, p)));
  glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, kStride, at(offsetof(QuadRecord, qx)));
  glVertexAttribPointer(5, 4, kGlShort, GL_FALSE, kStride, at(offsetof(QuadRecord, clip)));
}

}  // namespace

std::string_view rendererVertexSource() { return kVertexSource; }
std::string_view rendererFragmentSource() { return kFragmentSource; }

void drawRecordRun(const Renderer& r, std::int64_t first, std::int64_t count) {
  const GLsizei instances = toGlInt(count, "record count");
  if (r.baseInstance) {
    glDrawArraysInstancedBaseInstance(kGlTriangleStrip, 0, 4, instances, static_cast<GLuint>(first));
    return;
  }
  pointAttributesAt(first);
  glDrawArraysInstanced(kGlTriangleStrip, 0, 4, instances);
}

// ---- frame and batches ---------------------------------------------------------

RendererPtr newRenderer() {
  auto r = std::make_shared<Renderer>();
  r->headless = headlessGl();
  if (!r->headless) {
    r->shader = newShader(kVertexSource, kFragmentSource);
    const GlVersion version = parseGlVersion(glGetString ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : "");
    r->baseInstance = glDrawArraysInstancedBaseInstance && (version.major > 4 || (version.major == 4 && version.minor >= 2));
    glGenVertexArrays(1, &r->vertexArray);
    glGenBuffers(1, &r->vertexBuffer);
    glBindVertexArray(r->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r->vertexBuffer);
    for (GLuint k = 0; k < kRecordAttributes; ++k) {
      glEnableVertexAttribArray(k);
      glVertexAttribDivisor(k, 1);
    }
    pointAttributesAt(0);
    glBindVertexArray(0);
  }
  const std::uint8_t whitePixel[4] = {255, 255, 255, 255};
  r->whiteTexture = newTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel, true, true);
  r->whiteTextureId = r->whiteTexture->id;
  return r;
}

namespace {

// The presented frame's records become the ones the next frames compare with:
// their vector trades places with `shown`, whose memory the next frame
// records (or gathers) into. Only sizes and addresses of the presented span
// are read: shapes recorded since may have moved `recorded`, whose first
// records are still the presented ones when the frame kept call order.
void keepShownRecords(Renderer& r) {
  r.shownPending = false;
  const std::size_t n = r.records.size();
  if (n > 0 && r.records.data() == r.packed.data()) {
    std::swap(r.shown, r.packed);
  } else {
    std::swap(r.shown, r.recorded);
  }
  r.shown.resize(n);
}

}  // namespace

void beginRenderFrame(Renderer& r, std::int64_t width, std::int64_t height) {
  if (r.shownPending) keepShownRecords(r);
  r.viewportWidth = width;
  r.viewportHeight = height;
  r.recorded.clear();
  // A first frame (or one after the memory was given back) gets room for the
  // largest frame seen, or a busy one, at once: growing by doubling would
  // write about twice the frame's bytes into fresh pages, and room not yet
  // written costs no memory.
  if (r.recorded.capacity() == 0) r.recorded.reserve(std::size_t(std::max(r.peakRecords, kFirstFrameRecords)));
  r.records = {};
  r.vertices.count = 0;
  r.vertices.changes.clear();
  ++r.vertices.frame;
  // Layer 0 keeps its storage from frame to frame; the others go.
  r.layers.resize(1);
  r.layers[0].batches.clear();
  r.layers[0].clips.clear();
  r.layer = 0;
  r.layers[0].batches.push_back(Batch{0, 0, r.whiteTextureId, Rect{}, false, false, false, 0, PixelBox{}});
  r.prepared = nullptr;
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

void prepareBatchFully(Renderer& r, GLuint texture, bool triangles) {
  // With no change of layer or clip since the last batch was prepared, only
  // the texture or the kind changed: the clip's box is the one worked out then.
  const bool sameClip = r.prepared != nullptr && r.preparedSerial == r.clipSerial;
  r.preparedSerial = r.clipSerial;
  r.preparedTexture = texture;
  r.preparedTriangles = triangles;
  RenderLayer& l = layerOf(r);
  const bool clipped = !l.clips.empty();
  const Rect clip = clipped ? l.clips.back() : Rect{};
  if (!sameClip) r.preparedBox = clipped ? clipPixelBox(clip) : PixelBox{};
  const std::int64_t now = r.vertices.count;
  const auto record = static_cast<std::int64_t>(r.recorded.size());
  // The vertex view learns where the kind of record changes.
  auto& changes = r.vertices.changes;
  if ((changes.empty() ? false : changes.back().triangles) != triangles) {
    if (!changes.empty() && changes.back().record == record) {
      changes.pop_back();
    } else {
      changes.push_back({record, triangles});
    }
  }
  if (!l.batches.empty()) {
    Batch& b = l.batches.back();
    r.prepared = &b;
    if (b.first + b.count == now && b.texture == texture && b.clipped == clipped && b.triangles == triangles &&
        (!clipped || b.clip == clip)) {
      return;
    }
    if (b.count == 0) {
      b = Batch{now, 0, texture, clip, clipped, triangles, false, record, r.preparedBox};
      return;
    }
  }
  l.batches.push_back(Batch{now, 0, texture, clip, clipped, triangles, false, record, r.preparedBox});
  r.prepared = &l.batches.back();
}

namespace {

float shapeOf(float mode, bool triangle) {
  // As the fragment stage rounds it; modes it does not know draw the colour,
  // as mode 0 does, and must not read as a triangle.
  const float m = mode + 0.5f;
  const float known = (m >= 0.0f && m < 8.0f) ? std::trunc(m) : 0.0f;
  return triangle ? known + 8.0f : known;
}

}  // namespace

const std::vector<Vertex>& VertexView::corners() const {
  if (cachedFrame == frame && cachedCount == count) return cache;
  cache.clear();
  cache.reserve(std::size_t(count));
  const std::int64_t n = static_cast<std::int64_t>(records->size());
  std::size_t change = 0;
  bool triangles = false;
  for (std::int64_t i = 0; i < n; ++i) {
    while (change < changes.size() && changes[change].record <= i) triangles = changes[change++].triangles;
    const QuadRecord& q = (*records)[std::size_t(i)];
    Vertex v;
    v.r = q.r;
    v.g = q.g;
    v.b = q.b;
    v.a = q.a;
    std::memcpy(v.p, q.p, sizeof v.p);
    v.q[0] = q.qx;
    v.q[1] = q.qy;
    v.q[2] = triangles ? q.shape - 8 : q.shape;
    v.q[3] = 0;
    auto put = [&](float x, float y, float u, float vv) {
      v.x = x;
      v.y = y;
      v.u = u;
      v.v = vv;
      cache.push_back(v);
    };
    if (triangles) {
      put(q.x0, q.y0, 0, 0);
      put(q.x1, q.y1, 0, 0);
      put(q.u0, q.v0, 0, 0);
    } else {
      put(q.x0, q.y0, q.u0, q.v0);
      put(q.x1, q.y0, q.u1, q.v0);
      put(q.x1, q.y1, q.u1, q.v1);
      put(q.x0, q.y0, q.u0, q.v0);
      put(q.x1, q.y1, q.u1, q.v1);
      put(q.x0, q.y1, q.u0, q.v1);
    }
  }
  cachedFrame = frame;
  cachedCount = count;
  return cache;
}

namespace {

// Appends a record for the prepared batch (as six vertices) and returns it,
// its clip box written; the caller writes every other field.
inline QuadRecord& appendRecord(Renderer& r, std::int64_t vertices) {
  QuadRecord& q = r.recorded.emplace_back();  // left uninitialised by the allocator
  q.clip = r.preparedBox;
  r.prepared->count += vertices;
  r.vertices.count += vertices;
  return q;
}

inline void setColour(QuadRecord& q, std::uint32_t rgba) { std::memcpy(&q.r, &rgba, 4); }

// A quad's record for the prepared batch; `shape` as the record stores it.
inline void writeQuad(Renderer& r, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      std::uint32_t rgba, float p0, float p1, float p2, float p3, float qx, float qy, float shape) {
  QuadRecord& q = appendRecord(r, 6);
  q.x0 = x0;
  q.y0 = y0;
  q.x1 = x1;
  q.y1 = y1;
  q.u0 = u0;
  q.v0 = v0;
  q.u1 = u1;
  q.v1 = v1;
  setColour(q, rgba);
  q.p[0] = p0;
  q.p[1] = p1;
  q.p[2] = p2;
  q.p[3] = p3;
  q.qx = qx;
  q.qy = qy;
  q.shape = shape;
}

// The primitives' quads: a fixed mode that samples nothing, so the shape is
// known here and the batch's sampling flag never changes.
template <int Mode>
inline void shapeQuad(Renderer& r, double x0, double y0, double x1, double y1, Color color, double px, double py,
                      double pz, double pw, double qx, double qy) {
  static_assert(Mode != modeGlyph && Mode != modeTextured && Mode >= 0 && Mode < 8);
  prepareBatch(r, r.whiteTextureId);
  writeQuad(r, float(x0), float(y0), float(x1), float(y1), 0, 0, 1, 1, packColor(color), float(px), float(py),
            float(pz), float(pw), float(qx), float(qy), float(Mode));
}

}  // namespace

void pushQuad(Renderer& r, double x0, double y0, double x1, double y1, Color color, double px, double py,
              double pz, double pw, double qx, double qy, int mode, GLuint texture, double uLeft, double vTop,
              double uRight, double vBottom) {
  prepareBatch(r, texture);
  writeQuad(r, float(x0), float(y0), float(x1), float(y1), float(uLeft), float(vTop), float(uRight), float(vBottom),
            packColor(color), float(px), float(py), float(pz), float(pw), float(qx), float(qy),
            shapeOf(float(mode), false));
  if (mode == modeGlyph || mode == modeTextured) r.prepared->sampled = true;
}

// ---- drawing the frame ------------------------------------------------------------

PixelBox clipPixelBox(const Rect& clip) {
  auto edge = [](double v) {
    if (std::isnan(v)) return std::int16_t{0};
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  };
  PixelBox b;
  b.x0 = edge(std::floor(clip.x));
  b.y0 = edge(std::floor(clip.y));
  b.x1 = edge(std::ceil(clip.x + clip.w));
  b.y1 = edge(std::ceil(clip.y + clip.h));
  if (b.x1 < b.x0) b.x1 = b.x0;
  if (b.y1 < b.y0) b.y1 = b.y0;
  return b;
}

namespace {

// Rectangles covered by runs, for the overlap test; a run keeps this many
// before they fold into their union.
constexpr std::size_t kRunAreas = 16;

struct Area {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// Interiors meet: shapes that only share an edge never shade the same pixel.
bool overlaps(const Area& a, const Area& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Area unite(const Area& a, const Area& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::int64_t recordsOf(const Batch& b) { return b.triangles ? b.count / 3 : b.count / 6; }

// The pixels a batch may touch: its shapes' extent within its clip box.
Area batchArea(const Renderer& r, const Batch& b, const PixelBox& box) {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  auto take = [&](float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  const QuadRecord* q = r.recorded.data() + b.record;
  const std::int64_t n = recordsOf(b);
  for (std::int64_t i = 0; i < n; ++i) {
    take(q[i].x0, q[i].y0);
    take(q[i].x1, q[i].y1);
    if (b.triangles) take(q[i].u0, q[i].v0);
  }
  // A shape with a coordinate that is not a number is not drawn at all, but
  // as an area it is taken as everything.
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) {
    x0 = y0 = -std::numeric_limits<float>::infinity();
    x1 = y1 = std::numeric_limits<float>::infinity();
  }
  return {std::max(x0, float(box.x0)), std::max(y0, float(box.y0)), std::min(x1, float(box.x1)),
          std::min(y1, float(box.y1))};
}

struct Run {
  GLuint texture = 0;  // 0 while nothing in it samples
  std::vector<std::size_t> members;
  std::vector<Area> areas;
};

bool runOverlaps(const Run& run, const Area& a) {
  for (const Area& b : run.areas) {
    if (overlaps(a, b)) return true;
  }
  return false;
}

void addArea(Run& run, const Area& a) {
  if (a.empty()) return;
  run.areas.push_back(a);
  if (run.areas.size() > kRunAreas) {
    Area all;
    for (const Area& b : run.areas) all = unite(all, b);
    run.areas.assign(1, all);
  }
}

}  // namespace

DrawPlan planDraws(const Renderer& r, bool merge) {
  DrawPlan plan;
  planDrawsInto(r, merge, plan);
  return plan;
}

void planDrawsInto(const Renderer& r, bool merge, DrawPlan& plan) {
  plan.segments.clear();
  plan.draws.clear();
  std::size_t batchCount = 0;
  for (const RenderLayer& l : r.layers) batchCount += l.batches.size();
  plan.segments.reserve(batchCount);
  std::vector<Run> runs;
  std::vector<PixelBox> boxes;
  std::vector<Area> areas;
  std::vector<char> measured;
  std::int64_t records = 0;
  for (std::size_t li = 0; li < r.layers.size(); ++li) {
    const std::vector<Batch>& batches = r.layers[li].batches;
    runs.clear();
    boxes.assign(batches.size(), PixelBox{});
    areas.assign(batches.size(), Area{});
    measured.assign(batches.size(), 0);
    // Areas are measured only once a layer holds more than one run.
    auto areaOf = [&](std::size_t i) {
      if (!measured[i]) {
        areas[i] = batchArea(r, batches[i], boxes[i]);
        measured[i] = 1;
      }
      return areas[i];
    };
    auto measureRuns = [&] {
      for (Run& run : runs) {
        if (!run.areas.empty() || run.members.empty()) continue;
        for (std::size_t m : run.members) addArea(run, areaOf(m));
      }
    };
    for (std::size_t i = 0; i < batches.size(); ++i) {
      const Batch& b = batches[i];
      if (b.count == 0) continue;
      toGlInt(b.first, "vertex index");
      toGlInt(b.count, "vertex count");
      boxes[i] = b.box;
      const GLuint need = (b.texture != r.whiteTextureId || b.sampled) ? b.texture : 0;
      auto fits = [need](const Run& run) { return need == 0 || run.texture == 0 || run.texture == need; };
      std::size_t target = runs.size();
      if (merge && !runs.empty()) {
        if (runs.size() == 1) {
          if (fits(runs[0])) target = 0;
        } else {
          // Back over the runs this batch does not overlap, to the earliest
          // one it fits: drawn there, it keeps every overlapping shape's order.
          const Area a = areaOf(i);
          for (std::size_t k = runs.size(); k-- > 0 && runs.size() - k <= kPlanLookback;) {
            if (fits(runs[k])) target = k;
            if (k == 0 || runOverlaps(runs[k], a)) break;
          }
        }
      }
      if (target == runs.size()) {
        runs.emplace_back();
        if (runs.size() == 2) measureRuns();
      }
      Run& run = runs[target];
      if (run.texture == 0) run.texture = need;
      run.members.push_back(i);
      if (runs.size() > 1) addArea(run, areaOf(i));
    }
    for (const Run& run : runs) {
      DrawCall d;
      d.first = records;
      d.texture = run.texture;
      d.layer = static_cast<std::int64_t>(li);
      for (std::size_t m : run.members) {
        const Batch& b = batches[m];
        DrawSegment seg{b.first, b.count, b.triangles, boxes[m], b.record, recordsOf(b)};
        d.count += seg.records;
        plan.segments.push_back(seg);
      }
      records += d.count;
      toGlInt(d.first, "record index");
      toGlInt(d.count, "record count");
      if (d.count > 0) plan.draws.push_back(d);
    }
  }
}

namespace {

// Puts the frame's records in drawing order: as recorded when the plan keeps
// call order, else gathered batch by batch.
void arrangeRecords(Renderer& r, const DrawPlan& plan) {
  std::int64_t next = 0;
  bool inOrder = true;
  for (const DrawSegment& s : plan.segments) {
    if (s.record != next) {
      inOrder = false;
      break;
    }
    next += s.records;
  }
  if (inOrder && next == static_cast<std::int64_t>(r.recorded.size())) {
    r.records = std::span<const QuadRecord>(r.recorded.data(), r.recorded.size());
    return;
  }
  std::size_t total = 0;
  for (const DrawSegment& s : plan.segments) total += std::size_t(s.records);
  r.packed.resize(total);
  QuadRecord* out = r.packed.data();
  for (const DrawSegment& s : plan.segments) {
    std::memcpy(out, r.recorded.data() + s.record, std::size_t(s.records) * sizeof(QuadRecord));
    out += s.records;
  }
  r.records = std::span<const QuadRecord>(r.packed.data(), r.packed.size());
}

// A 64-bit hash of a few words; two different frames agree by chance once
// in 2^64.
struct FrameHasher {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  void word(std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      word(w);
    }
    for (; n > 0; --n, ++p) word(*p | 0x100u);
  }
  std::uint64_t finish() const { return h == 0 ? 1 : h; }  // 0 stands for "not known"
};

// What surrounds the records; the records themselves are compared whole.
std::uint64_t hashFrame(const Renderer& r, const DrawPlan& plan) {
  FrameHasher h;
  h.word(r.records.size());
  for (const DrawCall& d : plan.draws) {
    h.word(std::uint64_t(d.first));
    h.word(std::uint64_t(d.count));
    h.word(d.texture);
  }
  h.word(std::uint64_t(r.viewportWidth));
  h.word(std::uint64_t(r.viewportHeight));
  h.bytes(&r.clearColor, sizeof r.clearColor);
  h.word(textureGeneration());
  return h.finish();
}

void clearFramebuffer(Renderer& r) {
  r.clearPending = false;
  if (r.headless) return;
  glViewport(0, 0, toGlInt(r.viewportWidth, "viewport width"), toGlInt(r.viewportHeight, "viewport height"));
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r.clearColor.r, r.clearColor.g, r.clearColor.b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void upload(Renderer& r, std::int64_t bytes) {
  // Streamed: one buffer with room to spare, refilled each frame by one
  // upload, and given new storage only when it is too small or four times too
  // large. (Orphaning it every frame makes Mesa's software driver allocate
  // and fault in new memory every frame.)
  const std::int64_t roomy = std::max<std::int64_t>(bytes + bytes / 2, kMinBufferBytes);
  if (bytes > r.bufferBytes || r.bufferBytes > 4 * roomy) {
    r.bufferBytes = roomy;
    glBufferData(GL_ARRAY_BUFFER, r.bufferBytes, nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, r.records.data());
}

void issueDraws(Renderer& r, const DrawPlan& plan, std::int64_t bytes) {
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  upload(r, bytes);
  useShader(*r.shader);
  // The program keeps its uniforms: they are set again only when they change,
  // as a software driver copies its whole state for every change.
  if (r.projectedWidth != r.viewportWidth || r.projectedHeight != r.viewportHeight) {
    setUniformMat4(*r.shader, "uProj", orthoMatrix(0, double(r.viewportWidth), double(r.viewportHeight), 0, -1, 1));
    setUniformInt(*r.shader, "uTex", 0);
    r.projectedWidth = r.viewportWidth;
    r.projectedHeight = r.viewportHeight;
  }
  glViewport(0, 0, toGlInt(r.viewportWidth, "viewport width"), toGlInt(r.viewportHeight, "viewport height"));
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  // State is set only where it changes between draw calls: each change of
  // texture costs a software driver a copy of its whole sampler state.
  GLuint bound = 0;
  // The clip distances stay on for every run: a quad's never cut anything,
  // and a software driver that folds clipping into its compiled vertex stage
  // would otherwise compile a second one the first time a run of cut
  // triangles is drawn.
  for (GLenum k = 0; k < 4; ++k) glEnable(kGlClipDistance0 + k);
  for (const DrawCall& d : plan.draws) {
    // A run that samples nothing still draws with a texture of the images'
    // format bound: with none bound, as an upload leaves it, a software
    // driver builds one more variant of the pixel code.
    const GLuint texture = d.texture != 0 ? d.texture : bound != 0 ? bound : r.whiteTextureId;
    if (texture != bound) {
      glBindTexture(GL_TEXTURE_2D, texture);
      bound = texture;
    }
    drawRecordRun(r, d.first, d.count);
  }
  for (GLenum k = 0; k < 4; ++k) glDisable(kGlClipDistance0 + k);
  glBindVertexArray(0);
}

}  // namespace

namespace {

// The plan becomes the last one; the one before keeps its memory for the next.
void keepPlan(Renderer& r, DrawPlan& plan) {
  std::swap(r.lastPlan, plan);
  r.sparePlan = std::move(plan);
}

}  // namespace

void flushFramePlanned(Renderer& r, DrawPlan plan) {
  if (r.shownPending) {
    // Shapes were added to the presented frame without a new frame begun: its
    // records are not kept apart, so this frame is not compared with it.
    r.shownPending = false;
    r.presentedHash = 0;
  }
  r.lastFrameReused = false;
  r.frameHash = 0;
  if (r.vertices.empty() && !r.clearPending) return;
  const std::int64_t count = r.vertices.count;
  toGlInt(count, "vertex count");
  arrangeRecords(r, plan);
  r.peakRecords = std::max(r.peakRecords, static_cast<std::int64_t>(r.recorded.size()));
  const auto bytes = static_cast<std::int64_t>(r.records.size() * sizeof(QuadRecord));
  if (r.clearPending) {
    // A frame of the main loop: it may be on screen already.
    r.frameHash = hashFrame(r, plan);
    if (r.reuseAllowed && r.frameHash == r.presentedHash && r.shown.size() == r.records.size() &&
        std::memcmp(r.shown.data(), r.records.data(), r.records.size() * sizeof(QuadRecord)) == 0) {
      // What this frame would draw is on screen already.
      r.clearPending = false;
      r.lastFrameReused = true;
      deleteRetiredTextures();
      r.lastVertexCount = count;
      r.lastDrawCalls = 0;
      r.lastBytesUploaded = 0;
      keepPlan(r, plan);
      return;
    }
  }
  if (r.clearPending) clearFramebuffer(r);
  if (!r.headless && bytes > 0) issueDraws(r, plan, bytes);
  deleteRetiredTextures();
  r.lastVertexCount = count;
  r.lastDrawCalls = static_cast<std::int64_t>(plan.draws.size());
  r.lastBytesUploaded = bytes;
  keepPlan(r, plan);
}

void flushFrame(Renderer& r) {
  DrawPlan plan = std::move(r.sparePlan);
  planDrawsInto(r, true, plan);
  flushFramePlanned(r, std::move(plan));
}

void clearNextFrame(Renderer& r, Color color, bool mayReuse) {
  r.clearPending = true;
  r.clearColor = color;
  r.reuseAllowed = mayReuse;
}

void presentFrame(Window& w, Renderer& r) {
  if (r.clearPending) {
    // No frame was flushed since the clear was asked for: what is shown is
    // the clear alone.
    r.lastFrameReused = false;
    r.frameHash = 0;
    clearFramebuffer(r);
  }
  r.reuseAllowed = false;
  if (r.lastFrameReused) return;
  swapBuffers(w);
  r.presentedHash = r.frameHash;
  r.shownPending = r.frameHash != 0;
}

// ---- primitives ---------------------------------------------------------------

namespace {

bool invisible(Color c) { return !(c.a > 0); }

void capsule(Renderer& r, double ax, double ay, double bx, double by, double lineWidth, Color color) {
  const double grow = lineWidth / 2 + 1;
  shapeQuad<modeCapsule>(r, std::min(ax, bx) - grow, std::min(ay, by) - grow, std::max(ax, bx) + grow,
                         std::max(ay, by) + grow, color, ax, ay, bx, by, lineWidth / 2, 0);
}

double limitRadius(const Rect& rect, double radius) {
  return rect.w <= rect.h ? std::min(radius, rect.w / 2) : std::min(radius, rect.h / 2);
}

}  // namespace

void fillRect(Renderer& r, const Rect& rect, Color color) {
  if (invisible(color)) return;
  shapeQuad<modeFill>(r, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, color, 0, 0, 0, 0, 0, 0);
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
  shapeQuad<modeRoundRect>(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color,
                           rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2, rr, 0);
}

void strokeRoundRect(Renderer& r, const Rect& rect, double radius, double lineWidth, Color color) {
  if (invisible(color)) return;
  const double rr = limitRadius(rect, radius);
  shapeQuad<modeRoundRectOutline>(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color,
                                  rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2, rr, lineWidth);
}

void strokeRect(Renderer& r, const Rect& rect, double lineWidth, Color color) {
  if (invisible(color)) return;
  shapeQuad<modeRoundRectOutline>(r, rect.x - 1, rect.y - 1, rect.x + rect.w + 1, rect.y + rect.h + 1, color,
                                  rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2, 0, lineWidth);
}

void drawShadow(Renderer& r, const Rect& rect, double radius, double blur, Color color) {
  if (invisible(color)) return;
  shapeQuad<modeShadow>(r, rect.x - blur, rect.y - blur, rect.x + rect.w + blur, rect.y + rect.h + blur, color,
                        rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2, radius, blur);
}

void fillCircle(Renderer& r, double cx, double cy, double radius, Color color) {
  if (invisible(color)) return;
  if (radius <= 0.5) {
    shapeQuad<modeFill>(r, cx - radius, cy - radius, cx + radius, cy + radius, color, 0, 0, 0, 0, 0, 0);
    return;
  }
  shapeQuad<modeRoundRect>(r, cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1, color, cx, cy,
                           radius, radius, radius, 0);
}

void strokeCircle(Renderer& r, double cx, double cy, double radius, double lineWidth, Color color) {
  if (invisible(color)) return;
  const double half = radius + lineWidth + 1;
  shapeQuad<modeRing>(r, cx - half, cy - half, cx + half, cy + half, color, cx, cy, radius, 0, 0, lineWidth);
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
  prepareBatch(r, r.whiteTextureId, true);
  const std::uint32_t c = packColor(color);
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    QuadRecord& q = appendRecord(r, 3);
    q.x0 = float(points[0].x);
    q.y0 = float(points[0].y);
    q.x1 = float(points[i].x);
    q.y1 = float(points[i].y);
    q.u0 = float(points[i + 1].x);
    q.v0 = float(points[i + 1].y);
    q.u1 = q.v1 = 0;
    setColour(q, c);
    q.p[0] = q.p[1] = q.p[2] = q.p[3] = 0;
    q.qx = q.qy = 0;
    q.shape = 8;  // a triangle in mode 0
  }
}

namespace {
DrawnTextObserver drawnTextObserver;
PlacedTextObserver placedTextObserver;
}  // namespace

void observeDrawnText(DrawnTextObserver observer) { drawnTextObserver = std::move(observer); }

void observePlacedText(PlacedTextObserver observer) { placedTextObserver = std::move(observer); }

double drawText(Renderer& r, GlyphAtlas& atlas, std::string_view text, double x, double baselineY, double size,
                Color color) {
  if (drawnTextObserver && !text.empty()) drawnTextObserver(text);
  if (placedTextObserver && !text.empty())
    placedTextObserver(PlacedText{text, x, baselineY, size, measureText(atlas, text, size)});
  if (invisible(color) || text.empty()) return measureText(atlas, text, size);
  const std::int64_t key = glyphSizeKey(size);
  const std::uint32_t c = packColor(color);
  const double baseline = base::roundHalfAway(baselineY);
  double pen = x;
  std::int64_t previous = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = base::decodeUtf8(text, pos);
    const std::int64_t glyph = atlasGlyphIndex(atlas, cp);
    if (previous != 0) pen += kerningPx(atlas, previous, glyph, size);
    const AtlasGlyph& e = getGlyph(atlas, glyph, key);
    if (e.width > 0 && e.height > 0) {
      const double gx = base::roundHalfAway(pen) + e.offsetX, gy = baseline + e.offsetY;
      // The lookup may have grown the page and replaced its texture.
      prepareBatch(r, atlas.page->texture->id);
      writeQuad(r, float(gx), float(gy), float(gx + double(e.width)), float(gy + double(e.height)), e.texLeft,
                e.texTop, e.texRight, e.texBottom, c, 0, 0, 0, 0, 0, 0, float(modeGlyph));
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
