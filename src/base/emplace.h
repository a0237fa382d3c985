#pragma once
// Appends an aggregate built from its fields. Where the compiler takes
// parentheses for an aggregate (C++20, P0960) the element is built in place;
// clang before 16 does not, and gets it from braces and a move.
#include <utility>
#include <vector>

namespace qm::base {

template <class T, class... Fields>
T& emplaceFields(std::vector<T>& out, Fields&&... fields) {
#if defined(__cpp_aggregate_paren_init) && __cpp_aggregate_paren_init >= 201902L
  return out.emplace_back(std::forward<Fields>(fields)...);
#else
  out.push_back(T{std::forward<Fields>(fields)...});
  return out.back();
#endif
}

}  // namespace qm::base
