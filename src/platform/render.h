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
//   frame and batches  Vertex, Batch, layers and clips, pushQuad
//   drawing the frame  planDraws, flushFrame, reusing an unchanged frame
//   primitives         rectangles, shadows, circles, lines, polygons, images, text
//
// Order: each layer keeps its own batches and clip stack; layers are drawn in
// increasing order, shapes within a layer in call order. Vertices of all
// layers share one array, so returning to an earlier layer starts a batch.
//
// Drawing: a frame records one 72-byte record per quad (or polygon triangle)
// carrying its corners, its parameters and the pixel box its clip cuts it to;
// the GPU receives these records as instances of a four-corner strip. When the
// plan draws them in call order (the usual case) they are uploaded as they
// were recorded; otherwise they are first gathered into drawing order. Clips travel with the quads, shapes sample no texture and glyphs of
// every face and the named icons share one atlas page, so the batches of a
// layer merge into runs of one texture: only user images (and atlas pages)
// split them. planDraws groups the batches of each layer into runs, moving a
// batch to an earlier run of its texture only past runs it does not overlap,
// so the picture is the one the calls describe in order.
//
// Without GL (setHeadlessGl before newRenderer) the CPU half runs unchanged:
// a frame's records, its vertices (the records read as six corners per quad)
// and its layers stay readable until the next beginRenderFrame,
// and flushFrame plans the draw calls (lastPlan) and counts the statistics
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
// The four channels packed as packChannel packs each, in one word whose bytes
// in memory are r, g, b, a (four lanes at once where the processor has them).
std::uint32_t packColor(Color c);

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

// One corner of a recorded shape, as the frame's vertex view reads it.
struct Vertex {
  float x, y;
  float u, v;
  std::uint8_t r, g, b, a;
  float p[4];
  float q[4];  // q[2] is the fragment mode, q[3] is 0
};
static_assert(sizeof(Vertex) == 52, "the vertex layout is fixed at 52 bytes");

// Grows a vector without zeroing the new elements: the frame's records are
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
// The pixel box a clip cuts its shapes to, y downward: the clip's edges
// rounded outward (floor of the left and top, ceiling of the right and
// bottom), so every pixel the clip touches is kept, clamped to what a 16-bit
// record holds. Unclipped shapes get the widest box.
struct PixelBox {
  std::int16_t x0 = -32768, y0 = -32768, x1 = 32767, y1 = 32767;
  bool operator==(const PixelBox&) const = default;
};
PixelBox clipPixelBox(const Rect& clip);

// A batch's first and count are in vertices as the vertex view counts them
// (six per quad, three per polygon triangle); its records start at `record`.
struct Batch {
  std::int64_t first = 0;
  std::int64_t count = 0;
  GLuint texture = 0;
  Rect clip;
  bool clipped = false;
  bool triangles = false;  // polygon triangles (three vertices each), not quads
  bool sampled = false;    // a quad of it reads its texture (glyph or image mode)
  std::int64_t record = 0;
  PixelBox box;            // clipPixelBox(clip) when clipped, else the widest box
};

struct RenderLayer {
  std::vector<Batch> batches;
  std::vector<Rect> clips;
};

// What the GPU receives per quad, or per triangle of a polygon.
struct QuadRecord {
  float x0, y0, x1, y1;  // corners; a triangle's first two points
  float u0, v0, u1, v1;  // texture corners; a triangle's third point in u0, v0
  std::uint8_t r, g, b, a;
  float p[4];
  float qx, qy;
  float shape;           // the fragment mode 0-7 (anything else as 0), plus 8 for a triangle
  PixelBox clip;
};
static_assert(sizeof(QuadRecord) == 72, "the record is packed without padding");
using RecordList = std::vector<QuadRecord, UninitializedAllocator<QuadRecord>>;

// The frame's records in call order read as vertices: six corners per quad
// (two triangles sharing the diagonal), three points per polygon triangle.
// The corners are made on first use after the records change, for tests and
// tools that inspect a frame; drawing never reads them. A reference from it
// lasts until the next shape is recorded.
struct VertexView {
  std::size_t size() const { return std::size_t(count); }
  bool empty() const { return count == 0; }
  const Vertex* data() const { return corners().data(); }
  const Vertex& operator[](std::size_t i) const { return corners()[i]; }
  const Vertex& at(std::size_t i) const { return corners().at(i); }
  const Vertex* begin() const { return data(); }
  const Vertex* end() const { return data() + size(); }

  // Where records of the other kind begin: the records from `record` on are
  // triangles or quads, up to the next change.
  struct KindChange {
    std::int64_t record = 0;
    bool triangles = false;
  };
  const RecordList* records = nullptr;
  std::int64_t count = 0;  // vertices so far
  std::uint64_t frame = 0;
  std::vector<KindChange> changes;
  const std::vector<Vertex>& corners() const;
  mutable std::vector<Vertex> cache;
  mutable std::int64_t cachedCount = -1;
  mutable std::uint64_t cachedFrame = 0;
};

// One batch's records as they go into the upload, in drawing order.
struct DrawSegment {
  std::int64_t first = 0;  // vertices, as the batch counts them
  std::int64_t count = 0;
  bool triangles = false;
  PixelBox clip;
  std::int64_t record = 0;  // the batch's first record
  std::int64_t records = 0;
};

// One draw call: a run of records of one layer sampling one texture.
struct DrawCall {
  std::int64_t first = 0;  // records
  std::int64_t count = 0;
  GLuint texture = 0;      // 0 when nothing in the run samples a texture
  std::int64_t layer = 0;
};

struct DrawPlan {
  std::vector<DrawSegment> segments;
  std::vector<DrawCall> draws;
};

struct Renderer {
  Renderer() { vertices.records = &recorded; }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  std::shared_ptr<Shader> shader;  // empty when headless
  GLuint vertexArray = 0;
  GLuint vertexBuffer = 0;
  RecordList recorded;  // the frame's records in call order
  VertexView vertices;  // the same read as vertices
  std::vector<RenderLayer> layers;
  std::int64_t layer = 0;
  GLuint whiteTextureId = 0;
  TexturePtr whiteTexture;
  std::int64_t viewportWidth = 0, viewportHeight = 0;
  GlyphAtlasPtr regularAtlas, boldAtlas;  // stored by the UI context; only held here
  // Statistics of the last flushed frame (draw calls and bytes actually sent).
  std::int64_t lastVertexCount = 0;
  std::int64_t lastDrawCalls = 0;
  std::int64_t lastBytesUploaded = 0;
  DrawPlan lastPlan;
  DrawPlan sparePlan;  // the plan before it, whose memory the next frame plans into
  bool headless = false;
  // Draw calls start their instances at their first record (GL 4.2); without
  // it the record attributes are pointed at each call's records instead.
  // newRenderer decides; tests may clear it before the first frame.
  bool baseInstance = false;
  // The last flushed frame's records in drawing order: `recorded` itself when
  // the plan keeps call order, else `packed` (both keep their memory between
  // frames). Empty from beginRenderFrame; stale once another shape is recorded.
  std::span<const QuadRecord> records;
  RecordList packed;
  std::int64_t peakRecords = 0;  // the most records a flushed frame has had
  std::int64_t bufferBytes = 0;  // the vertex buffer's size in GL
  std::int64_t projectedWidth = -1, projectedHeight = -1;  // the viewport the program's uniforms are for
  // The main loop's clear and the reuse of unchanged frames (clearNextFrame).
  // A frame is compared with the one on screen byte for byte: first a hash of
  // what surrounds its records (draw calls, size, clear colour, textures and
  // the record count), then, where that agrees, the records themselves.
  bool clearPending = false;
  bool reuseAllowed = false;
  Color clearColor;
  std::uint64_t frameHash = 0;      // of the last flushed frame; 0 when not computed
  std::uint64_t presentedHash = 0;  // of the frame on screen; 0 when unknown
  bool lastFrameReused = false;
  // The records of the frame on screen in drawing order, while presentedHash
  // is known. A presented frame's records move here (by swapping memory) at
  // the next beginRenderFrame, so nothing is copied.
  RecordList shown;
  bool shownPending = false;  // the last flushed frame was presented; its records are not in `shown` yet
  // Bumped by every change of layer or clip: while it, the texture and the
  // kind stay the same, the batch prepared last takes the next quad as it is.
  std::uint64_t clipSerial = 0;
  std::uint64_t preparedSerial = ~std::uint64_t{0};
  GLuint preparedTexture = 0;
  bool preparedTriangles = false;
  PixelBox preparedBox;  // the pixel box of the prepared batch's clip
  Batch* prepared = nullptr;  // that batch; valid while preparedSerial == clipSerial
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
// Readies the current layer's last batch for a quad (or, with `triangles`, a
// polygon triangle) sampling `texture`: r.prepared is then the batch to count
// the new record in, r.preparedBox its clip.
void prepareBatchFully(Renderer& r, GLuint texture, bool triangles);
inline void prepareBatch(Renderer& r, GLuint texture, bool triangles = false) {
  // Nothing changed since the batch was prepared, and only it grew since.
  if (r.preparedSerial == r.clipSerial && r.preparedTexture == texture && r.preparedTriangles == triangles &&
      r.prepared->first + r.prepared->count == r.vertices.count) {
    return;
  }
  prepareBatchFully(r, texture, triangles);
}
void pushQuad(Renderer& r, double x0, double y0, double x1, double y1, Color color, double px, double py,
              double pz, double pw, double qx, double qy, int mode, GLuint texture, double uLeft, double vTop,
              double uRight, double vBottom);
// ---- drawing the frame ------------------------------------------------------------

// The draw calls a frame makes. Layers in order; within a layer the non-empty
// batches form runs of one texture (batches that sample none fit any run): a
// batch joins the earliest of the last kPlanLookback runs that it fits and
// reaches without passing a run it overlaps, else it opens a run. Without
// `merge`, every batch is a draw call of its own in call order, the picture
// the merged plan must equal. Pure CPU; flushFrame runs exactly this plan.
inline constexpr std::size_t kPlanLookback = 8;
DrawPlan planDraws(const Renderer& r, bool merge = true);
// The same plan made in `plan`, in the memory it holds.
void planDrawsInto(const Renderer& r, bool merge, DrawPlan& plan);
void flushFrame(Renderer& r);
// flushFrame with a plan made by planDraws for this frame.
void flushFramePlanned(Renderer& r, DrawPlan plan);

// The main loop's frame: flushFrame first clears the framebuffer to `color`
// (alpha 1). With `mayReuse`, a frame whose records, draw calls, size, clear
// colour and textures equal those of the frame on screen makes no GL call at
// all, and presentFrame leaves the screen as it is.
void clearNextFrame(Renderer& r, Color color, bool mayReuse);
// Swaps the window's buffers unless the frame was reused, clearing first when
// no flushFrame ran, and remembers the frame as the one on screen.
struct Window;
void presentFrame(Window& w, Renderer& r);

// The GLSL sources of the one program, for tests that compile them alone.
std::string_view rendererVertexSource();
std::string_view rendererFragmentSource();
// Draws records first .. first + count - 1 of the bound buffer as flushFrame's
// draw calls do (the renderer's vertex array and program bound), for
// benchmarks that time the GL work alone.
void drawRecordRun(const Renderer& r, std::int64_t first, std::int64_t count);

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
