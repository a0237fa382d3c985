#pragma once
// The program's JSON reader and writer. nlohmann's ordered_json carries the
// tree (objects keep their keys in insertion order); reading and writing are
// our own so that the number and text rules below hold:
//
// Reading (parseJson)
//  - RFC 8259 text, after an optional UTF-8 byte-order mark; anything else
//    throws ValueError "not valid JSON: ...".
//  - A number without "." or exponent is an integer: a signed 64-bit integer
//    where it fits (positive ones too), an unsigned one up to 2^64 - 1, and a
//    float beyond that. A number with "." or exponent is always a float.
//  - A float too large for a double (1e400) reads as infinity with its sign,
//    one too small as zero; neither makes the text unreadable.
//  - Ill-formed UTF-8 inside strings and unpaired \u surrogates read as U+FFFD,
//    so one damaged text does not make a whole file unreadable.
//  - Nesting deeper than kMaxJsonDepth throws, so hostile input cannot exhaust
//    the stack. A repeated key keeps its first position and its last value.
// Writing (dumpJson)
//  - Floats in the shortest form that reads back the same, a whole float with
//    ".0" (100.0, -0.0, 1e+20 keeps its exponent); written the same under any
//    C locale. A non-finite float is written as the string "nan", "inf" or
//    "-inf", the form the data set uses, so output is always valid JSON.
//  - Strings: ill-formed UTF-8 is written as one U+FFFD per maximal ill-formed
//    subpart; writing never throws. Control characters are escaped, other
//    characters written as UTF-8.
//  - indent < 0: compact (no blanks at all); indent >= 0: one member per line,
//    indented by that many spaces per level, "key": value.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::base {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 512;

Json parseJson(std::string_view text);
std::string dumpJson(const Json& v, int indent = -1);

}  // namespace qm::base
