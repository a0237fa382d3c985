#pragma once
// The thin layer between the drawing code and OpenGL 3.3 core: rectangles, 4x4
// matrices, shader programs with a cache of uniform locations, and 2D textures.
// Everything runs on the UI thread with the window's GL context current.
//
// Headless mode (setHeadlessGl) lets the renderer, the glyph atlases and the
// icon cache run without any GL context: textures get ids from a counter and
// keep no pixels, nothing else calls GL. Tests of layout and drawing use it to
// inspect the vertices and batches a frame produces.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gl.h"

namespace qm::platform {

// Pixels of the window (or points where a caller says so); (x, y) is the
// top-left corner, y grows downward.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

Rect intersectRect(const Rect& a, const Rect& b);
inline Rect copyRect(const Rect& r) { return r; }

// Column-major: element 4*c + r is column c, row r.
struct Mat4 {
  float m[16] = {};
};

Mat4 identityMatrix();
Mat4 orthoMatrix(double left, double right, double bottom, double top, double nearZ, double farZ);

struct Shader {
  GLuint program = 0;
  std::vector<std::pair<std::string, GLint>> uniforms;  // in order of first use
};

inline constexpr GLenum kGlGeometryShader = 0x8DD9;
inline constexpr GLenum kGlMaxTextureSize = 0x0D33;

// Raises base::Error "Shader compile error:\n<log>\n--- source ---\n<source>".
GLuint compileShader(GLenum kind, std::string_view source);
// Raises base::Error "Shader link error: <log>". An empty geometry source means none.
std::shared_ptr<Shader> newShader(std::string_view vertexSource, std::string_view fragmentSource,
                                  std::string_view geometrySource = {});
void useShader(const Shader& s);
GLint uniformLocation(Shader& s, std::string_view name);
void setUniformMat4(Shader& s, std::string_view name, const Mat4& m);
void setUniformInt(Shader& s, std::string_view name, std::int64_t value);

struct Texture {
  GLuint id = 0;  // 0 once deleted
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t format = 0;  // the pixel-transfer format of every upload
};
using TexturePtr = std::shared_ptr<Texture>;

// Pixels may be null: the contents stay undefined until updated. Sizes and
// formats outside the signed 32-bit range raise base::RangeError before any GL call.
TexturePtr newTexture(std::int64_t width, std::int64_t height, std::int64_t internalFormat,
                      std::int64_t format, GLenum pixelType, const void* pixels, bool linear, bool clamp);
// Replaces the w x h block at (x, y) of level 0 from tightly packed rows.
void updateTexture(Texture& t, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   const void* pixels, GLenum pixelType);
// Deletes the GL texture once; a second call does nothing.
void deleteTexture(Texture& t);
// Counts every creation, upload and deletion of a texture: a frame drawn again
// with the same quads shows the same pixels only while it stays unchanged.
std::uint64_t textureGeneration();
// Deletes the texture once the frame being drawn is on its way: quads already
// made for it in this frame keep sampling it until flushFrame has issued them.
void retireTexture(TexturePtr t);
// Deletes every retired texture (flushFrame calls it after its draw calls).
void deleteRetiredTextures();
std::size_t retiredTextureCount();

// Switches the module between a real GL context and headless bookkeeping. Set
// it before making any renderer, atlas or texture; objects made in one mode
// must not be used in the other.
void setHeadlessGl(bool on);
bool headlessGl();
// The largest texture side the context accepts (GL_MAX_TEXTURE_SIZE); 16384
// when headless.
std::int64_t maxTextureSide();

}  // namespace qm::platform
