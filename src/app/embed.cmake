# Turns one file into a C++ source holding its bytes, so the program carries its
# fonts and logo inside itself. Run in script mode:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed.cmake
# The source defines qm::app::embedded::<SYMBOL> as a span over the bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
# Sixteen bytes per line keeps the generated file readable in an editor.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.part" "// Generated from ${name}; do not edit.
#include <cstdint>
#include <span>

namespace qm::app::embedded {
namespace {
const std::uint8_t bytes[${byteCount}] = {
${hex}
};
}  // namespace
extern const std::span<const std::uint8_t> ${SYMBOL}(bytes, ${byteCount});
}  // namespace qm::app::embedded
")
# Replace only on change, so an unchanged resource does not recompile.
file(COPY_FILE "${OUTPUT}.part" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.part")
