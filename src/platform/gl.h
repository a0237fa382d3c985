/*
 * Declares a private set of GL types, constants and function variables, together with the means to
 * fill and check them. QM_GL_PROCS is the single list behind it: expanded with different macros,
 * it yields the declarations here and the definitions and loading table in the source file. With a
 * context current, loadGl runs first; after it glGetString can be called for the version text, and
 * that text and the missing names go to glRequirementProblems. A platform's loader can pass
 * wglGetProcAddress answers through pickWglAnswer on the way. The variables are globals shared by
 * all callers.
 */
#pragma once
// OpenGL entry points, looked up by name once a context is current. The program
// links no GL library: every GL call goes through the variables below, which
// stay empty until loadGl fills them.
//
// The GL types and the few constants the program uses are declared here, so no
// system GL header is needed (and none may be included next to this one: its
// macros would clash with the names below).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLubyte = unsigned char;
using GLshort = short;
using GLushort = unsigned short;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLsizeiptr = std::ptrdiff_t;
using GLintptr = std::ptrdiff_t;
using GLint64 = std::int64_t;
using GLuint64 = std::uint64_t;
// Declared but given no members: the program only passes the pointer from glFenceSync to
// glClientWaitSync and glDeleteSync.
struct GlSyncObject;
using GLsync = GlSyncObject*;

// These values are fixed by the OpenGL standard and passed to the driver as plain numbers, so the
// compiler cannot notice a wrong one.
inline constexpr GLboolean GL_FALSE = 0;
inline constexpr GLboolean GL_TRUE = 1;
// Shares the value 0 with GL_ZERO and GL_FALSE; which one is meant depends on the call that takes
// or returns it.
inline constexpr GLenum GL_NO_ERROR = 0;
inline constexpr GLenum GL_ZERO = 0;
// As a source blend factor it takes the colour unscaled, which suits colours already multiplied by
// their alpha.
inline constexpr GLenum GL_ONE = 1;
// Takes vertices in threes: a rectangle drawn this way needs 6, and one or two left over draw
// nothing.
inline constexpr GLenum GL_TRIANGLES = 0x0004;
// With the next constant it forms ordinary transparency: at alpha 0.25 the result is a quarter of
// the new colour and three quarters of the old.
inline constexpr GLenum GL_SRC_ALPHA = 0x0302;
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
// Names a side of a polygon for glCullFace, or a colour buffer for glReadBuffer and glDrawBuffer.
inline constexpr GLenum GL_FRONT = 0x0404;
// In a double-buffered window this is the image being drawn; after a swap its content is
// undefined, so a read has to come before the swap.
inline constexpr GLenum GL_BACK = 0x0405;
// Off in a new context. Once on, shapes whose vertices run the wrong way round disappear.
inline constexpr GLenum GL_CULL_FACE = 0x0B44;
// Also off at first; without it, later drawing covers earlier drawing, so order alone decides what
// is on top.
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;
// Off at first, and alpha then has no effect on how the colour is stored.
inline constexpr GLenum GL_BLEND = 0x0BE2;
// While enabled it limits glClear as well as drawing. The box of glScissor counts y from the
// bottom, so a top-down rectangle must be flipped: in a window 600 high, y 100 with height 50
// becomes 450.
inline constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
// Starts at 4, so each uploaded row is taken to begin at a multiple of 4 bytes. A
// one-byte-per-pixel image 5 wide would be read with 8 bytes per row; tightly packed rows need the
// value 1.
inline constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
// The same rule for reading back: RGB rows 5 pixels wide hold 15 bytes but take 16 at the starting
// value of 4, and the receiving buffer must have room for that.
inline constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
// A question for glGetTexLevelParameteriv, not a setting; the format is chosen in glTexImage2D.
inline constexpr GLenum GL_TEXTURE_INTERNAL_FORMAT = 0x1003;
// For colours, 255 stands for 1.0. As a vertex attribute that holds only if glVertexAttribPointer
// is told to normalise; otherwise the shader sees 255.0.
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
// Given to glVertexAttribPointer, integers reach the shader as floats; glVertexAttribIPointer
// keeps them whole.
inline constexpr GLenum GL_INT = 0x1404;
// The type of 32-bit indices in glDrawElements; it must match the element size in the buffer, or
// indices are read at wrong places.
inline constexpr GLenum GL_UNSIGNED_INT = 0x1405;
inline constexpr GLenum GL_FLOAT = 0x1406;
// The layout of the caller's pixels, one channel each; GL_R8 is the matching storage inside the
// texture.
inline constexpr GLenum GL_RED = 0x1903;
// Three bytes per pixel with GL_UNSIGNED_BYTE, so rows often miss the 4-byte alignment.
inline constexpr GLenum GL_RGB = 0x1907;
// Four bytes per pixel with GL_UNSIGNED_BYTE, so rows meet the 4-byte alignment at any width.
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_VENDOR = 0x1F00;
inline constexpr GLenum GL_RENDERER = 0x1F01;
// Given to glGetString, it returns the text that parseGlVersion reads; with no current context
// there is no text to get.
inline constexpr GLenum GL_VERSION = 0x1F02;
// Takes one texel unmixed, which keeps edges sharp when texels and pixels line up.
inline constexpr GLenum GL_NEAREST = 0x2600;
// Mixes the four nearest texels, so neighbours in a shared texture can bleed into each other at
// the edges.
inline constexpr GLenum GL_LINEAR = 0x2601;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
// The starting value expects mipmaps. A texture that has only level 0 counts as incomplete until
// this is set to GL_NEAREST or GL_LINEAR.
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
// Starts as repeat, which lets the opposite edge show through under linear filtering;
// GL_CLAMP_TO_EDGE prevents that.
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
// The blend equation a new context starts with: scaled source plus scaled destination.
inline constexpr GLenum GL_FUNC_ADD = 0x8006;
// Fixes 8 bits for each channel, where plain GL_RGBA leaves the precision to the driver.
inline constexpr GLenum GL_RGBA8 = 0x8058;
// Asks which texture is bound to the active unit, so that code can put it back after binding its
// own.
inline constexpr GLenum GL_TEXTURE_BINDING_2D = 0x8069;
inline constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
// Known to contexts from 3.0 on; an older one answers with an error and leaves the result
// untouched, whereas the version text can be read from any of them.
inline constexpr GLenum GL_MAJOR_VERSION = 0x821B;
inline constexpr GLenum GL_MINOR_VERSION = 0x821C;
// A shader sees such a texel as (r, 0, 0, 1), so coverage has to be taken from the red channel
// unless a swizzle moves it.
inline constexpr GLenum GL_R8 = 0x8229;
// glActiveTexture wants this value plus the unit, while the sampler uniform wants the bare unit:
// for unit 2 that is 0x84C2 and 2.
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
// glVertexAttribPointer remembers the buffer bound here at the time of its call, so the buffer
// must be bound first.
inline constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
// Unlike GL_ARRAY_BUFFER, this binding belongs to the vertex array object and changes with it.
inline constexpr GLenum GL_ELEMENT_ARRAY_BUFFER = 0x8893;
// Like the next two, a hint about how often the data changes; it affects speed, not what may be
// done with the buffer.
inline constexpr GLenum GL_STREAM_DRAW = 0x88E0;
inline constexpr GLenum GL_STATIC_DRAW = 0x88E4;
inline constexpr GLenum GL_DYNAMIC_DRAW = 0x88E8;
inline constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
// glCompileShader returns nothing, so asking for this through glGetShaderiv is the way to learn
// that it failed.
inline constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
// Asked through glGetProgramiv; shaders that each compile can still fail to link.
inline constexpr GLenum GL_LINK_STATUS = 0x8B82;
// Counts the closing NUL, so it serves as the buffer size as it is; 0 means there is no log.
inline constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;
inline constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
inline constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
// Binds for reading and drawing at once; the two constants above bind one side each, as
// glBlitFramebuffer needs for a copy between two framebuffers.
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
// Takes four values through glTexParameteriv, one for each of red, green, blue and alpha.
inline constexpr GLenum GL_TEXTURE_SWIZZLE_RGBA = 0x8E46;
// The answer is a set of bits, so test it with & against the constant below.
inline constexpr GLenum GL_CONTEXT_PROFILE_MASK = 0x9126;
inline constexpr GLbitfield GL_CONTEXT_CORE_PROFILE_BIT = 0x1;
// The three clear bits can be joined in one glClear: colour with depth is 0x4000 | 0x0100 =
// 0x4100.
inline constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100;
inline constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x0400;
inline constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;

// Every entry point the program resolves, in loading order:
// X(return type, name, parameter list).
#define QM_GL_PROCS(X) \
  X(const GLubyte*, glGetString, (GLenum name)) \
  X(void, glGetIntegerv, (GLenum pname, GLint* data)) \
  X(GLboolean, glIsEnabled, (GLenum cap)) \
  X(void, glGetFloatv, (GLenum pname, GLfloat* data)) \
  X(GLenum, glGetError, ()) \
  X(void, glEnable, (GLenum cap)) \
  X(void, glDisable, (GLenum cap)) \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
  X(void, glClearDepth, (GLdouble depth)) \
  X(void, glClearStencil, (GLint s)) \
  X(void, glClear, (GLbitfield mask)) \
  X(void, glDepthFunc, (GLenum func)) \
  X(void, glDepthMask, (GLboolean flag)) \
  X(void, glDepthRange, (GLdouble n, GLdouble f)) \
  X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)) \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor)) \
  X(void, glBlendFuncSeparate, (GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha)) \
  X(void, glBlendEquation, (GLenum mode)) \
  X(void, glCullFace, (GLenum mode)) \
  X(void, glFrontFace, (GLenum mode)) \
  X(void, glPolygonMode, (GLenum face, GLenum mode)) \
  X(void, glPolygonOffset, (GLfloat factor, GLfloat units)) \
  X(void, glLineWidth, (GLfloat width)) \
  X(void, glPointSize, (GLfloat size)) \
  X(void, glPixelStorei, (GLenum pname, GLint param)) \
  X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)) \
  X(void, glFlush, ()) \
  X(void, glPrimitiveRestartIndex, (GLuint index)) \
  X(void, glGenQueries, (GLsizei n, GLuint* ids)) \
  X(void, glDeleteQueries, (GLsizei n, const GLuint* ids)) \
  X(void, glBeginQuery, (GLenum target, GLuint id)) \
  X(void, glEndQuery, (GLenum target)) \
  X(void, glGetQueryObjectuiv, (GLuint id, GLenum pname, GLuint* params)) \
  X(void, glGetQueryObjectui64v, (GLuint id, GLenum pname, GLuint64* params)) \
  X(void, glFinish, ()) \
  X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask)) \
  X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass)) \
  X(void, glStencilMask, (GLuint mask)) \
  X(void, glReadBuffer, (GLenum src)) \
  X(void, glDrawBuffer, (GLenum buf)) \
  X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs)) \
  X(void, glClearBufferuiv, (GLenum buffer, GLint drawbuffer, const GLuint* value)) \
  X(void, glGetBooleanv, (GLenum pname, GLboolean* data)) \
  X(void, glGetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment, GLenum pname, GLint* params)) \
  X(void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint* params)) \
  X(void, glClearDepthf, (GLfloat d)) \
  X(void, glDepthRangef, (GLfloat n, GLfloat f)) \
  X(GLuint, glCreateShader, (GLenum type)) \
  X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)) \
  X(void, glCompileShader, (GLuint shader)) \
  X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params)) \
  X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)) \
  X(void, glDeleteShader, (GLuint shader)) \
  X(GLuint, glCreateProgram, ()) \
  X(void, glAttachShader, (GLuint program, GLuint shader)) \
  X(void, glLinkProgram, (GLuint program)) \
  X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params)) \
  X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog)) \
  X(void, glUseProgram, (GLuint program)) \
  X(void, glDeleteProgram, (GLuint program)) \
  X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name)) \
  X(GLint, glGetAttribLocation, (GLuint program, const GLchar* name)) \
  X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name)) \
  X(void, glBindFragDataLocation, (GLuint program, GLuint color, const GLchar* name)) \
  X(void, glUniform1i, (GLint location, GLint v0)) \
  X(void, glUniform1f, (GLint location, GLfloat v0)) \
  X(void, glUniform2i, (GLint location, GLint v0, GLint v1)) \
  X(void, glUniform4i, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3)) \
  X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1)) \
  X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2)) \
  X(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)) \
  X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value)) \
  X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value)) \
  X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value)) \
  X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value)) \
  X(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
  X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
  X(void, glGenBuffers, (GLsizei n, GLuint* buffers)) \
  X(void, glBindBuffer, (GLenum target, GLuint buffer)) \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage)) \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data)) \
  X(void*, glMapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)) \
  X(GLboolean, glUnmapBuffer, (GLenum target)) \
  X(GLsync, glFenceSync, (GLenum condition, GLbitfield flags)) \
  X(GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout)) \
  X(void, glDeleteSync, (GLsync sync)) \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers)) \
  X(void, glGenVertexArrays, (GLsizei n, GLuint* arrays)) \
  X(void, glBindVertexArray, (GLuint array)) \
  X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays)) \
  X(void, glEnableVertexAttribArray, (GLuint index)) \
  X(void, glDisableVertexAttribArray, (GLuint index)) \
  X(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer)) \
  X(void, glVertexAttribIPointer, (GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer)) \
  X(void, glVertexAttribDivisor, (GLuint index, GLuint divisor)) \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count)) \
  X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices)) \
  X(void, glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instancecount)) \
  X(void, glDrawArraysInstancedBaseInstance, (GLenum mode, GLint first, GLsizei count, GLsizei instancecount, GLuint baseinstance)) \
  X(void, glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instancecount)) \
  X(void, glGenTextures, (GLsizei n, GLuint* textures)) \
  X(void, glBindTexture, (GLenum target, GLuint texture)) \
  X(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels)) \
  X(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels)) \
  X(void, glTexImage3D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels)) \
  X(void, glTexSubImage3D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels)) \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param)) \
  X(void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params)) \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures)) \
  X(void, glActiveTexture, (GLenum texture)) \
  X(void, glGenerateMipmap, (GLenum target)) \
  X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels)) \
  X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params)) \
  X(void, glTexImage2DMultisample, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height, GLboolean fixedsamplelocations)) \
  X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers)) \
  X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer)) \
  X(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
  X(void, glFramebufferTextureLayer, (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer)) \
  X(GLenum, glCheckFramebufferStatus, (GLenum target)) \
  X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers)) \
  X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers)) \
  X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer)) \
  X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height)) \
  X(void, glRenderbufferStorageMultisample, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height)) \
  X(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer)) \
  X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers)) \
  X(void, glBlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter))

// Only declares; the source file expands the same list for the definitions and the table. A new
// entry point therefore needs one new line in QM_GL_PROCS, plus its name in requiredGlProcs if the
// program cannot run without it.
#define QM_GL_DECLARE(ret, name, params) extern ret (*name) params;
// Each variable is null before loadGl, and stays null when its name is reported missing. Calling
// it then is a call through a null pointer, so functions outside requiredGlProcs need a check
// first.
QM_GL_PROCS(QM_GL_DECLARE)
#undef QM_GL_DECLARE

// What a loader hands back: any function pointer, or null.
using GlFunction = void (*)();
using GlLoader = std::function<GlFunction(const char* name)>;

// One entry of the table: the GL name and the store that fills its variable.
struct GlProc {
  // Spelled exactly like the variable, since both come from the same macro argument; the loader
  // receives it as a C string.
  std::string name;
  // A plain pointer is enough because the lambda behind it captures nothing. It accepts null and
  // stores it, which clears an earlier address.
  void (*slot)(GlFunction);
};

// The table, filled by initPlatform.
const std::vector<GlProc>& glProcs();

// Builds the table once; later calls do nothing.
void initPlatform();

// Asks the loader for every entry in table order, stores each answer (also an
// empty one) and returns the names that resolved to nothing, each once.
std::vector<std::string> loadGl(const GlLoader& loader);

// The answer of the Windows loader for one name: wglGetProcAddress's own, or,
// when that is one of the values drivers return for "not mine" (0, 1, 2, 3 and
// all bits set), the export of the GL library itself, asked through
// fromLibrary and returned unchanged (empty included).
GlFunction pickWglAnswer(GlFunction wglAnswer, const std::function<GlFunction()>& fromLibrary);

// The entry points the program actually calls; a driver missing any of them
// cannot run it.
const std::vector<std::string_view>& requiredGlProcs();

// Compare major before minor: 4.0 is newer than 3.3 although its minor number is smaller. Both
// stay 0 when the text could not be read.
struct GlVersion {
  int major = 0;
  int minor = 0;
  // Set from the text's prefix alone. It rules a context out whatever the numbers say, so ES 3.2
  // is refused for being ES.
  bool es = false;  // an OpenGL ES context, which this program cannot use
};

// Reads the version at the start of a GL_VERSION string ("4.5 (Core Profile)
// Mesa 22.3.6", "3.3.0 NVIDIA 535.54", "OpenGL ES 3.2 Mesa"). Unreadable text
// gives 0.0.
GlVersion parseGlVersion(std::string_view text);

// Why the context cannot run the program, as one plain sentence per problem, or
// the empty text when it can: a version below 3.3 (or ES) and any required entry
// point among the missing names.
std::string glRequirementProblems(std::string_view versionText,
                                  const std::vector<std::string>& missing);

}  // namespace qm::platform
