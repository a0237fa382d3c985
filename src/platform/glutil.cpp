/*
 * Wraps the GL calls the drawing code needs: it builds shader programs, sets their uniforms,
 * creates, fills and deletes textures, and does small rectangle and matrix arithmetic. Sizes
 * arrive as 64-bit values and are narrowed with a range check before GL sees them. Texture calls
 * share file-level state: the headless flag, a change counter and a list of textures awaiting
 * deletion. A texture passed to retireTexture stays usable until deleteRetiredTextures runs.
 */
#include "platform/glutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"

namespace qm::platform {

namespace {

// Consulted by the texture functions and maxTextureSide; the shader functions call GL whatever its
// value.
bool gHeadless = false;
// Starts at 1 because id 0 marks a deleted texture.
GLuint gNextHeadlessTexture = 1;
// Shares ownership, so a retired texture survives its former holder letting go of it.
std::vector<TexturePtr> gRetired;
std::uint64_t gTextureGeneration = 0;

// Throws instead of wrapping: 2147483648 would otherwise become -2147483648.
GLint toGlInt(std::int64_t v, const char* what) {
  if (v < std::numeric_limits<GLint>::min() || v > std::numeric_limits<GLint>::max()) {
    throw base::RangeError(std::string(what) + " does not fit a 32-bit GL argument");
  }
  return static_cast<GLint>(v);
}

// Single-channel bytes written into RGBA8 storage as (v, 0, 0, 255), a band
// of rows at a time: the driver copies RGBA rows as they are, and widens a
// single channel itself at about twice the cost.
void uploadWidened(GLint x, GLint y, GLint w, GLint h, const void* pixels) {
  // Also keeps a zero width from reaching the division below.
  if (w <= 0 || h <= 0) return;
  constexpr std::size_t kBandBytes = 64 * 1024;
  const std::size_t width = static_cast<std::size_t>(w);
  // A width of 512 takes 2048 bytes a row, giving bands of 32 rows; a width of 20000 takes 80000,
  // so the quotient is 0 and is raised to one row.
  const GLint bandRows = static_cast<GLint>(std::max<std::size_t>(1, kBandBytes / (width * 4)));
  std::vector<std::uint8_t> band(width * 4 * static_cast<std::size_t>(std::min(bandRows, h)));
  const auto* in = static_cast<const std::uint8_t*>(pixels);
  for (GLint row = 0; row < h; row += bandRows) {
    // The last band may be short: 70 rows in bands of 32 go up as 32, 32 and 6.
    const GLint rows = std::min(bandRows, h - row);
    const std::size_t count = width * static_cast<std::size_t>(rows);
    for (std::size_t i = 0; i < count; ++i) {
      // Relies on little-endian order: 0x80 becomes 0xFF000080, stored as bytes 80 00 00 FF.
      const std::uint32_t texel = in[i] | 0xFF000000u;
      std::memcpy(band.data() + i * 4, &texel, 4);
    }
    in += count;
    // Writes to whichever texture is bound, so the caller binds the target first.
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + row, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
  }
}

}  // namespace

void setHeadlessGl(bool on) { gHeadless = on; }
bool headlessGl() { return gHeadless; }

std::int64_t maxTextureSide() {
  if (gHeadless) return 16384;
  GLint v = 0;
  glGetIntegerv(kGlMaxTextureSize, &v);
  return v > 0 ? v : 1024;  // 1024 is the least any GL 3.3 driver must offer
}

Rect intersectRect(const Rect& a, const Rect& b) {
  Rect r;
  r.x = std::max(a.x, b.x);
  r.y = std::max(a.y, b.y);
  // Disjoint rectangles give size 0, not a negative one: spans 0..10 and 20..25 yield 10 - 20 =
  // -10, clamped to 0, with x left at 20.
  r.w = std::max(0.0, std::min(a.x + a.w, b.x + b.w) - r.x);
  r.h = std::max(0.0, std::min(a.y + a.h, b.y + b.h) - r.y);
  return r;
}

Mat4 identityMatrix() {
  Mat4 m;
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
  return m;
}

// Maps left..right and bottom..top onto -1..1. Passing bottom = 600 and top = 0 gives m[5] =
// -1/300 and m[13] = 1, so y = 0 lands at the top edge and y grows downward. Opposite bounds must
// differ, since each difference is a divisor.
Mat4 orthoMatrix(double left, double right, double bottom, double top, double nearZ, double farZ) {
  Mat4 m;
  m.m[0] = static_cast<float>(2 / (right - left));
  m.m[5] = static_cast<float>(2 / (top - bottom));
  m.m[10] = static_cast<float>(-2 / (farZ - nearZ));
  m.m[12] = static_cast<float>(-(right + left) / (right - left));
  m.m[13] = static_cast<float>(-(top + bottom) / (top - bottom));
  m.m[14] = static_cast<float>(-(farZ + nearZ) / (farZ - nearZ));
  m.m[15] = 1;
  return m;
}

GLuint compileShader(GLenum kind, std::string_view source) {
  GLuint shader = glCreateShader(kind);
  const GLchar* text = source.data();
  // The length is passed explicitly because a string_view need not end in a null.
  GLint length = toGlInt(static_cast<std::int64_t>(source.size()), "shader source length");
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength <= 0) logLength = 1;
  std::string log(static_cast<std::size_t>(logLength), '\0');
  GLsizei got = 0;
  glGetShaderInfoLog(shader, logLength, &got, log.data());
  // The reported length excludes the terminator, so this trims the padding before the log joins
  // the message.
  log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(got, 0, logLength)));
  glDeleteShader(shader);
  throw base::Error("Shader compile error:\n" + log + "\n--- source ---\n" + std::string(source));
}

std::shared_ptr<Shader> newShader(std::string_view vertexSource, std::string_view fragmentSource,
                                  std::string_view geometrySource) {
  GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = 0, gs = 0;
  // A failed compile deletes its own shader, so only the stages finished earlier need deleting
  // here; gs comes last and never does.
  try {
    fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (!geometrySource.empty()) gs = compileShader(kGlGeometryShader, geometrySource);
  } catch (...) {
    glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    throw;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  if (gs) glAttachShader(program, gs);
  // Takes effect only at the next link, so it has to precede glLinkProgram.
  glBindFragDataLocation(program, 0, "fragColor");
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength <= 0) logLength = 1;
    std::string log(static_cast<std::size_t>(logLength), '\0');
    GLsizei got = 0;
    glGetProgramInfoLog(program, logLength, &got, log.data());
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(got, 0, logLength)));
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (gs) glDeleteShader(gs);
    glDeleteProgram(program);
    throw base::Error("Shader link error: " + log);
  }
  // The shaders are still attached, so GL merely marks them and frees them along with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (gs) glDeleteShader(gs);
  auto s = std::make_shared<Shader>();
  s->program = program;
  return s;
}

void useShader(const Shader& s) { glUseProgram(s.program); }

// Caches a location of -1 too, so a name the program lacks is queried once; GL ignores uniform
// writes to -1.
GLint uniformLocation(Shader& s, std::string_view name) {
  for (const auto& [n, loc] : s.uniforms) {
    if (n == name) return loc;
  }
  std::string key(name);
  GLint loc = glGetUniformLocation(s.program, key.c_str());
  s.uniforms.emplace_back(std::move(key), loc);
  return loc;
}

// Writes to the program in use, so useShader(s) must come first. Mat4 is already column-major,
// hence no transpose.
void setUniformMat4(Shader& s, std::string_view name, const Mat4& m) {
  glUniformMatrix4fv(uniformLocation(s, name), 1, GL_FALSE, m.m);
}

void setUniformInt(Shader& s, std::string_view name, std::int64_t value) {
  GLint v = toGlInt(value, "uniform value");
  glUniform1i(uniformLocation(s, name), v);
}

TexturePtr newTexture(std::int64_t width, std::int64_t height, std::int64_t internalFormat,
                      std::int64_t format, GLenum pixelType, const void* pixels, bool linear, bool clamp) {
  GLint w = toGlInt(width, "texture width");
  GLint h = toGlInt(height, "texture height");
  GLint internal = toGlInt(internalFormat, "texture format");
  GLint fmt = toGlInt(format, "texture format");
  if (internal < 0) throw base::RangeError("texture format does not fit a 32-bit GL argument");
  // Comes after the range checks, so a rejected call leaves the counter alone.
  ++gTextureGeneration;
  auto t = std::make_shared<Texture>();
  t->width = width;
  t->height = height;
  // Keeps the caller's format even when storage becomes RGBA8; updateTexture reads it to decide
  // whether to widen.
  t->format = fmt;
  if (gHeadless) {
    t->id = gNextHeadlessTexture++;
    return t;
  }
  glGenTextures(1, &t->id);
  glBindTexture(GL_TEXTURE_2D, t->id);
  // Rows are tightly packed. Under GL's default alignment of 4, a 5-byte row would be read as 8
  // bytes and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A single channel is kept as RGBA8, which samples as the same (v, 0, 0, 1):
  // a software driver builds the program's pixel code once for each texture
  // format it samples, and with every texture in one format the first frame
  // builds it once where glyphs beside images made it twice.
  if (internal == GLint(GL_R8) && fmt == GLint(GL_RED) && pixelType == GL_UNSIGNED_BYTE) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (pixels) uploadWidened(0, 0, w, h, pixels);
  } else {
    if (internal == GLint(GL_R8)) internal = GLint(GL_RGBA8);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, static_cast<GLenum>(fmt), pixelType, pixels);
  }
  GLint filter = linear ? GLint(GL_LINEAR) : GLint(GL_NEAREST);
  GLint wrap = clamp ? GLint(GL_CLAMP_TO_EDGE) : GLint(0x2901 /* GL_REPEAT */);
  // Only level 0 exists, and GL's default minifying filter expects mipmaps, which would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

void updateTexture(Texture& t, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   const void* pixels, GLenum pixelType) {
  GLint gx = toGlInt(x, "texture offset");
  GLint gy = toGlInt(y, "texture offset");
  GLint gw = toGlInt(w, "texture block width");
  GLint gh = toGlInt(h, "texture block height");
  // Counted in headless mode as well, so change detection works there too.
  ++gTextureGeneration;
  if (gHeadless) return;
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (t.format == GLint(GL_RED) && pixelType == GL_UNSIGNED_BYTE) {
    uploadWidened(gx, gy, gw, gh, pixels);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, gx, gy, gw, gh, static_cast<GLenum>(t.format), pixelType, pixels);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void deleteTexture(Texture& t) {
  if (t.id == 0) return;
  ++gTextureGeneration;
  if (!gHeadless) glDeleteTextures(1, &t.id);
  // Holders share the Texture object, so they all see the 0.
  t.id = 0;
}

void retireTexture(TexturePtr t) {
  if (t) gRetired.push_back(std::move(t));
}

void deleteRetiredTextures() {
  // A texture retired twice is harmless: the second pass finds id 0.
  for (auto& t : gRetired) deleteTexture(*t);
  gRetired.clear();
}

std::size_t retiredTextureCount() { return gRetired.size(); }

std::uint64_t textureGeneration() { return gTextureGeneration; }

}  // namespace qm::platform
