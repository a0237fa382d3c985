#pragma once
// The ways this processor can compute one function, by name: the fastest is
// used, and tests hold every way to the same values.
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace qm::codecs {

template <typename Fn>
using ProcessorPaths = std::vector<std::pair<std::string, Fn>>;

template <typename Fn>
std::vector<std::string> processorPathNames(const ProcessorPaths<Fn>& paths) {
  std::vector<std::string> names;
  for (const auto& [name, fn] : paths) names.push_back(name);
  return names;
}

// `what` names the function in the error ("SHA-512").
template <typename Fn>
Fn processorPath(const ProcessorPaths<Fn>& paths, const std::string& name, const char* what) {
  for (const auto& [pathName, fn] : paths)
    if (pathName == name) return fn;
  throw qm::base::ValueError(std::string("no ") + what + " path " + name + " on this processor");
}

}  // namespace qm::codecs
