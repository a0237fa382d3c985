#pragma once
// Pictures kept as reference images: a run writes its picture under the build
// folder (tests/<folder>/shots) and compares it with the reference in the
// source tree. Every channel within 6 except at most 0.2 % of the pixels, none
// beyond 64, so a driver's rounding passes and a moved or recoloured widget
// does not. QM_UPDATE_REFERENCES=1 writes the references from the run instead.
#include <string>

#include "codecs/png.h"

namespace qm::platform::testing {

// A file of the source tree (QM_SOURCE_DIR in the environment wins, so a copied
// build can point at a checkout).
std::string sourceFile(const std::string& relative);
// This run's picture of a test folder such as "ui" (the folder is made).
std::string shotPathIn(const std::string& testFolder, const std::string& name);
// Saves got as shotFile, then compares it with referenceFile.
void compareWithReferenceFile(const codecs::Image& got, const std::string& referenceFile,
                              const std::string& shotFile);

}  // namespace qm::platform::testing
