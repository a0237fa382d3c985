// The start-up benchmark's reference: an empty window opened as the program
// opens its own (GLFW, an OpenGL 3.3 core context with the same framebuffer),
// cleared and shown for three frames as the screenshot runs do, then read back
// and written as a PNG. It notes the same start-up marks as the program
// (QMERE_START_TRACE), so both sides are timed from launch to the same points.
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codecs/png.h"

namespace {

std::string marks;

void mark(const char* step) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  marks += std::string(step) + " " +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "\n";
}

void writeMarks() {
  const char* path = std::getenv("QMERE_START_TRACE");
  if (!path) return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fputs(marks.c_str(), f);
    std::fclose(f);
  }
}

using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
using PixelStoreFn = void (*)(unsigned, int);
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);

}  // namespace

int main() {
  mark("main");
  int width = 1280, height = 820;
  if (const char* size = std::getenv("QMERE_WINDOW")) std::sscanf(size, "%dx%d", &width, &height);
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(width, height, "empty", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  auto clearColor = reinterpret_cast<ClearColorFn>(glfwGetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<ClearFn>(glfwGetProcAddress("glClear"));
  auto pixelStore = reinterpret_cast<PixelStoreFn>(glfwGetProcAddress("glPixelStorei"));
  auto readPixels = reinterpret_cast<ReadPixelsFn>(glfwGetProcAddress("glReadPixels"));
  if (!clearColor || !clear || !pixelStore || !readPixels) return 1;
  mark("window");
  int fbw = 0, fbh = 0;
  glfwGetFramebufferSize(window, &fbw, &fbh);
  const std::string shot = std::getenv("QMERE_SHOT") ? std::getenv("QMERE_SHOT") : "";
  for (int frame = 0; frame < 3; ++frame) {
    glfwPollEvents();
    clearColor(0.96f, 0.96f, 0.97f, 1.0f);
    clear(0x4000);  // GL_COLOR_BUFFER_BIT
    if (frame == 2 && !shot.empty()) {
      auto image = qm::codecs::newImage(fbw, fbh, 4);
      pixelStore(0x0D05, 1);  // GL_PACK_ALIGNMENT
      readPixels(0, 0, fbw, fbh, 0x1908, 0x1401, image->pixels.data());  // GL_RGBA, GL_UNSIGNED_BYTE
      qm::codecs::flipRows(*image);
      qm::codecs::savePng(*image, shot);
      mark("shot");
      break;
    }
    glfwSwapBuffers(window);
    if (frame == 0) {
      mark("frame");
      writeMarks();
    }
  }
  writeMarks();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
