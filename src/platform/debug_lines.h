#pragma once
// Source places of code addresses, from a Windows program file's own debug
// information: the DWARF line tables the compiler writes into its sections
// (.debug_line, with .debug_line_str and .debug_str) and the COFF symbol
// table the linker keeps. The system's symbol reader knows neither, so the
// crash reporter's stacks on Windows read them here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

struct SourcePlace {
  std::string procedure;  // the symbol's name as the linker has it (mangled); empty when none
  std::string file;       // empty when the line tables do not cover the address
  std::int64_t line = 0;
};

// For each offset from the module's start (as it lies in memory), its place
// in the program file's bytes; places stay empty where the file has no line
// tables or symbols, or is not a 64-bit PE file.
std::vector<SourcePlace> findSourcePlaces(std::string_view peFile, const std::vector<std::uint64_t>& offsets);

}  // namespace qm::platform
