#pragma once
// Pictures of the program kept as reference images: each run writes its
// picture under the build folder (tests/app/shots) and compares it with the
// reference in the source tree. Every channel within 6 except at most 0.2 %
// of the pixels, none beyond 64, so a driver's rounding passes and a moved or
// recoloured widget does not. QM_UPDATE_REFERENCES=1 writes the references
// from the run instead.
#include <string>

#include "codecs/png.h"

namespace qm::app::testing {

// The path of this run's picture (the folder is made).
std::string shotPath(const std::string& name);
// relativeFolder: under the source tree, such as "tests/ui/data".
std::string referencePath(const std::string& relativeFolder, const std::string& name);
// Saves got as this run's picture, then compares it with the reference.
void compareWithReference(const codecs::Image& got, const std::string& relativeFolder, const std::string& name);

}  // namespace qm::app::testing
