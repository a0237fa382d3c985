#pragma once
// Pictures of the program kept as reference images, with the comparison of
// platform/support/pictures.h; this run's pictures go under tests/app/shots.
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
