#pragma once
// SVG documents rendered to a square coverage mask: the union of the filled
// shapes (paths, rectangles, circles, ellipses, polygons, polylines) under
// their transforms and fill rules. Colours, opacity and strokes are not read.
// Nothing here raises on bad input; an empty result means "no picture".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/bytes.h"
#include "codecs/svgpath.h"

namespace qm::codecs {

struct SvgCanvas {
  base::Bytes coverage;  // size × size, row 0 at the top
  bool drawn = false;    // set once any shape has been filled
};

struct SvgTarget {
  std::int64_t size = 0;
  std::shared_ptr<SvgCanvas> canvas;
};

// size × size coverage bytes, or empty when the document does not parse, its
// root is not <svg>, it has no usable size, nothing in it is filled, or size
// is not positive.
base::Bytes renderSvg(std::string_view text, std::int64_t size);

// Paints a node and its subtree onto the target's canvas. Walks the tree with
// its own stack, so deep nesting cannot exhaust the call stack.
void renderSvgNode(const pugi::xml_node& node, const Affine& transform, const std::string& inheritedFill,
                   SvgTarget& target);

std::string shapeToPath(const pugi::xml_node& element);
std::string svgProperty(const pugi::xml_node& element, std::string_view name);
Affine parseTransform(std::string_view text);
std::vector<double> parseNumberList(std::string_view text);
double attrNumber(const pugi::xml_node& element, const char* name, double fallback);

}  // namespace qm::codecs
