/*
 * Defines the GL function variables, fills them through a loader and judges whether the driver is
 * good enough. The list in QM_GL_PROCS is expanded once into definitions and once into table
 * entries, so both hold the same names in the same order. loadGl walks that table and returns the
 * names without an address; glRequirementProblems compares them with the required names and checks
 * the version text.
 */
#include "platform/gl.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qm::platform {

#define QM_GL_DEFINE(ret, name, params) ret (*name) params = nullptr;
QM_GL_PROCS(QM_GL_DEFINE)
#undef QM_GL_DEFINE

namespace {

// A local static exists from its first use, so the table does not depend on the order in which
// globals are set up.
std::vector<GlProc>& procTable() {
  static std::vector<GlProc> table;
  return table;
}

}  // namespace

const std::vector<GlProc>& glProcs() { return procTable(); }

void initPlatform() {
  auto& table = procTable();
  // A second run would append each entry again, and loadGl would then report missing names twice.
  if (!table.empty()) return;
  table.reserve(129);
  // Each slot converts the loader's generic pointer back to the variable's own
  // type, so the variable is only ever written through its real type.
#define QM_GL_ENTRY(ret, name, params) \
  table.push_back({#name, [](GlFunction f) { name = reinterpret_cast<ret (*) params>(f); }});
  QM_GL_PROCS(QM_GL_ENTRY)
#undef QM_GL_ENTRY
}

std::vector<std::string> loadGl(const GlLoader& loader) {
  initPlatform();
  std::vector<std::string> missing;
  for (const GlProc& proc : procTable()) {
    // An empty loader counts as one that finds nothing: each variable becomes null and each name
    // is reported.
    GlFunction f = loader ? loader(proc.name.c_str()) : nullptr;
    proc.slot(f);
    if (!f) missing.push_back(proc.name);
  }
  return missing;
}

const std::vector<std::string_view>& requiredGlProcs() {
  static const std::vector<std::string_view> names = {
      // version check at start
      "glGetString",
      // shaders and programs
      "glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv",
      "glGetShaderInfoLog", "glDeleteShader", "glCreateProgram", "glAttachShader",
      "glBindFragDataLocation", "glLinkProgram", "glGetProgramiv", "glGetProgramInfoLog",
      "glUseProgram", "glGetUniformLocation", "glUniform1i", "glUniformMatrix4fv",
      // textures
      "glGenTextures", "glBindTexture", "glTexImage2D", "glTexSubImage2D",
      "glTexParameteri", "glPixelStorei", "glDeleteTextures",
      // the batch renderer
      "glGenBuffers", "glBindBuffer", "glBufferData", "glGenVertexArrays",
      "glBindVertexArray", "glEnableVertexAttribArray", "glVertexAttribPointer",
      "glVertexAttribDivisor", "glDrawArraysInstanced", "glDrawArrays", "glEnable", "glDisable", "glViewport", "glScissor",
      "glBlendFuncSeparate", "glActiveTexture",
      // the main loop and its screenshot
      "glClearColor", "glClear", "glReadPixels"};
  return names;
}

// Needs digits, a dot and digits at the start, and ignores the rest: "4.5 (Core Profile)" gives
// 4.5, a bare "4" gives 0.0. The es flag survives unreadable numbers.
GlVersion parseGlVersion(std::string_view text) {
  GlVersion v;
  for (std::string_view prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "}) {
    if (text.starts_with(prefix)) {
      v.es = true;
      text.remove_prefix(prefix.size());
      break;
    }
  }
  const char* p = text.data();
  const char* end = p + text.size();
  int major = 0, minor = 0;
  auto r1 = std::from_chars(p, end, major);
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != '.') return {0, 0, v.es};
  auto r2 = std::from_chars(r1.ptr + 1, end, minor);
  if (r2.ec != std::errc()) return {0, 0, v.es};
  v.major = major;
  v.minor = minor;
  return v;
}

GlFunction pickWglAnswer(GlFunction wglAnswer, const std::function<GlFunction()>& fromLibrary) {
  // The signed type turns "all bits set" into -1 at every pointer width.
  const auto value = reinterpret_cast<std::intptr_t>(wglAnswer);
  if (value >= 0 && value <= 3) return fromLibrary ? fromLibrary() : nullptr;
  if (value == -1) return fromLibrary ? fromLibrary() : nullptr;
  return wglAnswer;
}

std::string glRequirementProblems(std::string_view versionText,
                                  const std::vector<std::string>& missing) {
  std::string problems;
  GlVersion v = parseGlVersion(versionText);
  // The minor number counts only for major 3: 3.2 fails, 3.3 and 4.0 pass. Unreadable text arrives
  // as 0.0 and fails too.
  if (v.es || v.major < 3 || (v.major == 3 && v.minor < 3)) {
    problems += "This program needs OpenGL 3.3 or later, but the graphics driver offers ";
    // Appended piece by piece: GCC 12 misreads "literal" + string as an
    // overlapping copy (-Wrestrict).
    if (versionText.empty()) {
      problems += "no readable version";
    } else {
      problems += '"';
      problems += versionText;
      problems += '"';
    }
    problems += ".";
  }
  std::string lacking;
  // Walks the required names, so the message keeps their order and leaves out missing functions
  // that the program can do without.
  for (std::string_view name : requiredGlProcs()) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) continue;
    if (!lacking.empty()) lacking += ", ";
    lacking += name;
  }
  if (!lacking.empty()) {
    if (!problems.empty()) problems += " ";
    problems += "The graphics driver lacks OpenGL functions this program needs: " + lacking + ".";
  }
  return problems;
}

}  // namespace qm::platform
