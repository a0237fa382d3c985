#pragma once
// Room in the lists a large budget fills: grown by a little rather than
// doubled, since a list of a hundred thousand records would otherwise keep as
// much room unused as it holds, and moving it to a larger block holds both
// blocks at once. Each keeps a little room beyond what it holds, so that the
// next records added go in place.
#include <cstddef>
#include <utility>
#include <vector>

namespace qm::base {

inline std::size_t roomFor(std::size_t size) { return size + size / 32 + 8; }

// Room for `size` elements and a few more.
template <class T>
void makeRoom(std::vector<T>& list, std::size_t size) {
  if (size > list.capacity()) list.reserve(roomFor(size));
}

// The same for a list about to be filled whole: a block too small is let go
// before the larger one is taken.
template <class T>
void makeRoomAfresh(std::vector<T>& list, std::size_t size) {
  if (size > list.capacity()) std::vector<T>().swap(list);
  makeRoom(list, size);
}

// Lets go of the room a list read one record at a time (grown by doubling)
// keeps beyond what makeRoom leaves.
template <class T>
void trimRoom(std::vector<T>& list) {
  if (list.capacity() <= roomFor(list.size()) + list.size() / 16) return;
  std::vector<T> trimmed;
  trimmed.reserve(roomFor(list.size()));
  for (T& e : list) trimmed.push_back(std::move(e));
  list.swap(trimmed);
}

}  // namespace qm::base
