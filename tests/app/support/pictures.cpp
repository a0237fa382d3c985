/*
 * Ties the platform layer's picture helpers to the "app" shot folder and to reference files found
 * by source folder and bare name.
 */
#include "app/support/pictures.h"

#include "platform/support/pictures.h"

namespace qm::app::testing {

std::string shotPath(const std::string& name) { return platform::testing::shotPathIn("app", name); }

// The name comes without its extension: "app_widgets_dark" becomes "app_widgets_dark.png".
std::string referencePath(const std::string& relativeFolder, const std::string& name) {
  return platform::testing::sourceFile(relativeFolder + "/" + name + ".png");
}

void compareWithReference(const codecs::Image& got, const std::string& relativeFolder, const std::string& name) {
  platform::testing::compareWithReferenceFile(got, referencePath(relativeFolder, name), shotPath(name));
}

}  // namespace qm::app::testing
