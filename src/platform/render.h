#pragma once
// The batch renderer and its drawing primitives: every shape is a quad (two
// triangles) of one vertex format drawn by one shader program, in which a
// per-vertex fragment mode chooses what the pixel computes (flat fill, glyph,
// rounded rectangle, outline, image, capsule, soft shadow, ring). Shapes are
// anti-aliased by signed distances, so a flat rectangle, a glyph of the same
// texture and a rounded outline can share one draw call.
//
// Contents:
//   colours            Color and its operations
//   frame and batches  Vertex, Batch, layers and clips, pushQuad, flushFrame
//   primitives         rectangles, shadows, circles, lines, polygons, images, text
//
// Order: each layer keeps its own batches and clip stack; layers are drawn in
// increasing order, shapes within a layer in call order. Vertices of all
// layers share one array, so returning to an earlier layer starts a batch.
//
// Without GL (setHeadlessGl before newRenderer) the CPU half runs unchanged:
// a frame's vertices and layers stay readable until the next beginRenderFrame,
// and flushFrame plans the draw calls (lastDraws) and counts the statistics
// without touching GL. Tests of widgets drive the renderer this way.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/glutil.h"
#include "platform/glyphs.h"

namespace qm::platform {

// ---- colours ------------------------------------------------------------------

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

inline constexpr Color transparent{0, 0, 0, 0};
inline constexpr Color white{1, 1, 1, 1};
inline constexpr Color black{0, 0, 0, 1};

Color rgba(double r, double g, double b, double a);
Color rgb(std::uint32_t value, double alpha = 1.0);
Color withAlpha(Color c, double a);
Color mixColor(Color a, Color b, double t);
Color darken(Color c, double t);
Color lighten(Color c, double t);
// A channel as a vertex stores it: truncate(clamp(v, 0, 1) * 255).
std::uint8_t packChannel(float v);

// ---- frame and batches ---------------------------------------------------------

enum FragmentMode : int {
  modeFill = 0,
  modeGlyph = 1,
  modeRoundRect = 2,
  modeRoundRectOutline = 3,
  modeTextured = 4,
  modeCapsule = 5,
  modeShadow = 6,
  modeRing = 7,
};

struct Vertex {
  float x, y;
  float u, v;
  std::uint8_t r, g, b, a;
  float p[4];
  float q[4];  // q[2] is the fragment mode, q[3] is 0
};
static_assert(sizeof(Vertex) == 52, "the vertex layout is fixed at 52 bytes");

// Grows a vector without zeroing the new elements: the frame's vertices are
// written in full right after they are made room for.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using VertexList = std::vector<Vertex, UninitializedAllocator<Vertex>>;

struct Batch {
  std::int64_t first = 0;
  std::int64_t count = 0;
  GLuint texture = 0;
  Rect clip;
  bool clipped = false;
};

struct RenderLayer {
  std::vector<Batch> batches;
  std::vector<Rect> clips;
};

// One draw call of a flushed frame, as planned from the batches.
struct DrawCall {
  std::int64_t first = 0;
  std::int64_t count = 0;
  GLuint texture = 0;
  bool scissor = false;
  GLint scissorX = 0, scissorY = 0, scissorW = 0, scissorH = 0;  // GL's rows from the bottom
};

struct Renderer {
  std::shared_ptr<Shader> shader;  // empty when headless
  GLuint vertexArray = 0;
  GLuint vertexBuffer = 0;
  VertexList vertices;
  std::vector<RenderLayer> layers;
  std::int64_t layer = 0;
  GLuint whiteTextureId = 0;
  TexturePtr whiteTexture;
  std::int64_t viewportWidth = 0, viewportHeight = 0;
  GlyphAtlasPtr regularAtlas, boldAtlas;  // stored by the UI context; only held here
  // Statistics of the last flushed frame.
  std::int64_t lastVertexCount = 0;
  std::int64_t lastDrawCalls = 0;
  std::int64_t lastBytesUploaded = 0;
  std::vector<DrawCall> lastDraws;
  bool headless = false;
  // Bumped by every change of layer or clip: while it and the texture stay the
  // same, the last batch prepared needs no comparison.
  std::uint64_t clipSerial = 0;
  std::uint64_t preparedSerial = ~std::uint64_t{0};
  GLuint preparedTexture = 0;
};
using RendererPtr = std::shared_ptr<Renderer>;

// Needs the GL context current, unless headless mode is on.
RendererPtr newRenderer();
void beginRenderFrame(Renderer& r, std::int64_t width, std::int64_t height);
inline constexpr std::int64_t kMaxLayers = 1024;
// RangeError for a layer below 0 or from kMaxLayers on.
void setLayer(Renderer& r, std::int64_t layer);
std::int64_t currentLayer(const Renderer& r);
void pushClip(Renderer& r, const Rect& clip);
void popClip(Renderer& r);
Rect currentClip(const Renderer& r);
// Readies the current layer's last batch for a quad sampling `texture`.
void prepareBatch(Renderer& r, GLuint texture);
void pushQuad(Renderer& r, double x0, double y0, double x1, double y1, Color color, double px, double py,
              double pz, double pw, double qx, double qy, int mode, GLuint texture, double uLeft, double vTop,
              double uRight, double vBottom);
// The draw calls a frame makes: the non-empty batches of every layer in order,
// with their scissor boxes. Pure CPU; flushFrame runs exactly these.
std::vector<DrawCall> planDraws(const Renderer& r);
void flushFrame(Renderer& r);

// The GLSL sources of the one program, for tests that compile them alone.
std::string_view rendererVertexSource();
std::string_view rendererFragmentSource();

// ---- primitives ---------------------------------------------------------------

struct Point {
  double x = 0, y = 0;
};

void fillRect(Renderer& r, const Rect& rect, Color color);
void drawImage(Renderer& r, const Texture& texture, const Rect& rect, Color tint, double uLeft = 0,
               double vTop = 0, double uRight = 1, double vBottom = 1);
void fillRoundRect(Renderer& r, const Rect& rect, double radius, Color color);
void strokeRoundRect(Renderer& r, const Rect& rect, double radius, double lineWidth, Color color);
void strokeRect(Renderer& r, const Rect& rect, double lineWidth, Color color);
void drawShadow(Renderer& r, const Rect& rect, double radius, double blur, Color color);
void fillCircle(Renderer& r, double cx, double cy, double radius, Color color);
void strokeCircle(Renderer& r, double cx, double cy, double radius, double lineWidth, Color color);
void drawLine(Renderer& r, Point a, Point b, double lineWidth, Color color);
void drawLineXY(Renderer& r, double x0, double y0, double x1, double y1, double lineWidth, Color color);
// Dash + gap must be positive and finite to dash; otherwise (and for more than
// kMaxDashes pieces) the line is drawn solid.
inline constexpr std::int64_t kMaxDashes = 100000;
void drawDashedLine(Renderer& r, Point a, Point b, double lineWidth, Color color, double dash, double gap);
void drawPolyline(Renderer& r, std::span<const Point> points, double lineWidth, Color color, bool closed);
void fillPolygon(Renderer& r, std::span<const Point> points, Color color);
// Returns the advance width; draws nothing for a transparent colour.
double drawText(Renderer& r, GlyphAtlas& atlas, std::string_view text, double x, double baselineY, double size,
                Color color);
void drawTextCentered(Renderer& r, GlyphAtlas& atlas, std::string_view text, const Rect& rect, double size,
                      Color color, double alignX);

}  // namespace qm::platform
