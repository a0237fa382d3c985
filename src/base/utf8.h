#pragma once
// The one UTF-8 decoder every reader of text shares. Ill-formed sequences decode
// as U+FFFD, one per maximal ill-formed subpart (the Unicode recommendation), so
// damaged text never stops a reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// decodeUtf8 past its ASCII case.
char32_t decodeUtf8Sequence(std::string_view s, std::size_t& pos);
// Decodes the code point at pos and advances pos past it (at least one byte).
// ASCII is decoded inline: text walks decode every byte of every frame.
inline char32_t decodeUtf8(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  return decodeUtf8Sequence(s, pos);
}

// Appends the UTF-8 form of cp; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t cp);
std::string encodeUtf8(char32_t cp);

bool isValidUtf8(std::string_view s);

// s with every ill-formed sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

std::u32string utf8ToUtf32(std::string_view s);
std::string utf32ToUtf8(std::u32string_view s);

// The system's wide text (Windows) in and out: UTF-8 that does not decode
// becomes U+FFFD, and so does a UTF-16 unit of a broken surrogate pair.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

// Number of code points (ill-formed sequences count as one each, as decoded).
std::size_t utf8Length(std::string_view s);

// Byte offset of the code point boundary before/after pos.
std::size_t utf8Prev(std::string_view s, std::size_t pos);
std::size_t utf8Next(std::string_view s, std::size_t pos);

}  // namespace qm::base
