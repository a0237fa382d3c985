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

// The records of a long list as they are read, whose count is known only at
// the end, in chunks that never move: grown by doubling, a list of a hundred
// thousand records was moved block to block some seventeen times, each block
// taking fresh pages, and then once more to let go of the room left over.
// The records are moved once, into the room makeRoom leaves.
template <class T>
struct ChunkedList {
  static constexpr std::size_t kChunk = 4096;
  std::vector<std::vector<T>> chunks;

  T& emplace_back() {
    if (chunks.empty() || chunks.back().size() == kChunk) chunks.emplace_back().reserve(kChunk);
    return chunks.back().emplace_back();
  }
  void push_back(T&& record) { emplace_back() = std::move(record); }
  T& back() { return chunks.back().back(); }
  void clear() { chunks.clear(); }
  // Every record moved into `list` (emptied first), each chunk let go of as
  // soon as it is moved.
  void moveInto(std::vector<T>& list) {
    std::size_t count = 0;
    for (const std::vector<T>& c : chunks) count += c.size();
    std::vector<T>().swap(list);
    makeRoom(list, count);
    for (std::vector<T>& c : chunks) {
      for (T& record : c) list.push_back(std::move(record));
      std::vector<T>().swap(c);
    }
    chunks.clear();
  }
};

}  // namespace qm::base
