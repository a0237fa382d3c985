#pragma once
// Outline rasteriser: lines and quadratic and cubic Bézier curves in pixel
// space (x right, y down) accumulated into an 8-bit coverage mask with exact
// area anti-aliasing, by the nonzero or the even-odd rule.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/bytes.h"

namespace qm::codecs {

// Where accumulators take their cells. Room for up to a 64-pixel square
// comes from one block kept for the whole run, while no other accumulator
// holds it, as a renderer keeps its cell pool on the stack: a fresh
// accumulator, such as the first of a session, then writes to pages already
// touched instead of faulting in new ones. Larger room, and room for a second
// accumulator at once, comes from the heap.
struct CellAllocator {
  using value_type = float;
  using is_always_equal = std::true_type;
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, float>, "cells are floats");
    using other = CellAllocator;
  };
  static constexpr std::size_t kKeptCells = 64 * 64 + 1;
  float* allocate(std::size_t n);
  void deallocate(float* p, std::size_t n) noexcept;
  friend bool operator==(CellAllocator, CellAllocator) { return true; }
};
using Cells = std::vector<float, CellAllocator>;

// A coverage accumulator of width × height pixels. The cell of pixel (x, y) is
// acc[y * width + x]; one spare cell follows the last pixel and stays 0.
struct Rasterizer {
  std::int64_t width = 0;
  std::int64_t height = 0;
  Cells acc;
};

// Raises OverflowError when width × height + 1 does not fit, RangeError when
// the cell count is negative.
Rasterizer newRasterizer(std::int64_t width, std::int64_t height);
// Makes r what newRasterizer(width, height) makes (same errors, r unchanged
// then) in the memory r holds, allocating only when the cells do not fit it:
// a caller drawing shape after shape keeps one.
void resetRasterizer(Rasterizer& r, std::int64_t width, std::int64_t height);

void addLine(Rasterizer& r, double x0, double y0, double x1, double y1);
void addQuad(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2);
void addCubic(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3);

// One byte per pixel, row by row from the top. The cells are left unchanged.
base::Bytes accumulateNonZero(const Rasterizer& r, double gamma = 1.0);
// The same bytes written over the cells' own memory, each row's bytes where
// cells already read lay: the cells are spent (reset r before drawing again)
// and the width × height bytes at the result stay until then. A caller that
// copies each mask elsewhere, as a glyph atlas does, takes no fresh memory.
const std::uint8_t* accumulateNonZeroInPlace(Rasterizer& r, double gamma = 1.0);
base::Bytes accumulateEvenOdd(const Rasterizer& r);

// The ways this processor turns the cells into bytes ("plain" first), and
// accumulateNonZero with gamma 1 by one of them; ValueError for a name not
// among them. Every way gives the same bytes.
std::vector<std::string> accumulateNonZeroPaths();
base::Bytes accumulateNonZeroOn(const std::string& path, const Rasterizer& r);

// The ways this processor deposits edges into the cells ("plain" first), and
// addLine, addQuad and addCubic by one of them; ValueError for a name not
// among them. Every way leaves the same cells.
struct EdgeFunctions {
  void (*line)(Rasterizer& r, double x0, double y0, double x1, double y1);
  void (*quad)(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2);
  void (*cubic)(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                double y3);
};
std::vector<std::string> edgePaths();
EdgeFunctions edgesOn(const std::string& path);

void destroyRasterizer(Rasterizer& r);

}  // namespace qm::codecs
