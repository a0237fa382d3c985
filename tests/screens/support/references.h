#pragma once
// The screens' reference pictures: a frame saved full size under the build's
// tests/screens/shots (to be looked at), checked for overlapping or cut text,
// and compared at a quarter of its size with tests/screens/pictures/<name>.png.
#include <string>

#include "app/support/app_window.h"
#include "codecs/png.h"

namespace qm::screens::testing {

// This run's picture of that name under the build's tests/screens/shots (the
// folder is made).
std::string shotPath(const std::string& name);

// A quarter of the size, each pixel the mean of its 4 x 4 block: small
// references that still move when a control or a line of text does.
codecs::ImagePtr quarter(const codecs::Image& full);

// Draws a frame of w, saves it as <name>.png, expects no overlap in it and
// compares its quarter with the reference of the same name.
void checkPicture(app::testing::AppWindow& w, const std::string& name);

}  // namespace qm::screens::testing
