#pragma once
// A file's bytes read through the system's file mapping instead of copied
// into fresh memory: a large archive costs no buffer of its own, and its
// pages come straight from the cache the system already holds them in.
//
// The bytes are read-only and valid while the MappedFile lives. A file that
// another program shortens while it is mapped faults on the bytes past its
// new end (the system's rule for mappings), so map only files the program
// owns for the length of the read (a download in its own hidden name).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace qm::platform {

struct MappedFile {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  void* mapping = nullptr;  // the system's handle of the mapping (Windows); unused elsewhere

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  base::ByteView bytes() const { return {data, size}; }
};

// The whole file mapped for reading, meant to be read once from start to
// end; IoError naming the file when it cannot be opened or mapped. An empty
// file gives no bytes and maps nothing.
MappedFile mapFileForReading(const std::string& path);

}  // namespace qm::platform
