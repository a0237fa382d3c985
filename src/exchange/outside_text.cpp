/*
 * Turns text from other programs into clean UTF-8 in two separate stages. declaredCharset picks a
 * character set from a file's header, decodeCharset rewrites single-byte text as UTF-8, and
 * cleanOutsideText then normalises line ends and drops the characters other formats refuse.
 * Decoding has to come first: cleaning replaces ill-formed UTF-8, so an accented letter still in a
 * single-byte set would be lost. The functions share no state.
 */
#include "exchange/outside_text.h"

#include "base/text.h"
#include "base/utf8.h"

namespace qm::exchange {

namespace {

// Scans bytes instead of decoding, so text that needs no change costs no rebuild. In well-formed
// UTF-8 the bytes C2 and EF only start a character, so these tests cannot hit the middle of
// another one. A carriage return falls under the first test and counts as needing work.
bool needsCleaning(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n') return true;
    if (b == 0x7F) return true;
    // C1 controls are U+0080..U+009F (C2 80..C2 9F); U+FFFE/U+FFFF are EF BF BE/BF.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        static_cast<unsigned char>(text[i + 2]) >= 0xBE)
      return true;
  }
  return !base::isValidUtf8(text);
}

}  // namespace

std::string cleanOutsideText(std::string_view text) {
  if (!needsCleaning(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = base::decodeUtf8(text, pos);
    if (cp == '\r') {
      out += '\n';
      // pos already stands after the carriage return, so a line feed found here is the second half
      // of a pair: "a\r\nb" gives one line feed, "a\r\rb" gives two.
      if (pos < text.size() && text[pos] == '\n') ++pos;
      continue;
    }
    if (cp == '\t' || cp == '\n') {
      out += static_cast<char>(cp);
      continue;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) continue;
    base::appendUtf8(out, cp);
  }
  return out;
}

}  // namespace qm::exchange

namespace qm::exchange {

namespace {

// windows-1252's bytes 0x80..0x9F; the rest of the set is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The set a name stands for, in any letter case: "1252", "windows-1252",
// "cp1252", "ISO-8859-1", "8859-1", "latin1", "UTF-8".
OutsideCharset charsetNamed(std::string_view name) {
  const std::string n = base::toLowerAscii(base::trimAsciiSpace(name));
  if (n == "1252" || n == "windows-1252" || n == "cp1252" || n == "x-cp1252") return OutsideCharset::windows1252;
  if (n == "iso-8859-1" || n == "8859-1" || n == "iso8859-1" || n == "latin1" || n == "latin-1" ||
      n == "iso_8859-1")
    return OutsideCharset::latin1;
  if (n == "utf-8" || n == "utf8") return OutsideCharset::utf8;
  return OutsideCharset::undeclared;
}

// The value of `key` in an SGML header line "KEY:VALUE", empty when absent.
std::string_view headerValue(std::string_view header, std::string_view key) {
  // The first matching line wins, and only its first colon splits it. The result is a view into
  // the header and lives no longer than that text.
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find('\n', pos);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = base::trimAsciiSpace(header.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        base::compareAsciiNoCase(base::trimAsciiSpace(line.substr(0, colon)), key) == 0)
      return base::trimAsciiSpace(line.substr(colon + 1));
  }
  return {};
}

// The encoding an XML declaration names, empty when none.
std::string_view xmlEncoding(std::string_view header) {
  const std::size_t decl = header.find("<?xml");
  if (decl == std::string_view::npos) return {};
  const std::size_t close = header.find("?>", decl);
  const std::string_view d = header.substr(decl, close == std::string_view::npos ? std::string_view::npos : close - decl);
  std::size_t at = d.find("encoding");
  if (at == std::string_view::npos) return {};
  at = d.find_first_of("\"'", at);
  if (at == std::string_view::npos) return {};
  // The value ends at the same kind of quote that opened it.
  const std::size_t end = d.find(d[at], at + 1);
  if (end == std::string_view::npos) return {};
  return d.substr(at + 1, end - at - 1);
}

}  // namespace

OutsideCharset declaredCharset(std::string_view header) {
  // A named XML encoding decides alone, even an unknown one, which gives undeclared without a look
  // at the SGML lines. In those, ENCODING counts only when it says UTF-8: ENCODING:USASCII with
  // CHARSET:1252 gives windows1252.
  if (const std::string_view xml = xmlEncoding(header); !xml.empty()) return charsetNamed(xml);
  if (charsetNamed(headerValue(header, "ENCODING")) == OutsideCharset::utf8) return OutsideCharset::utf8;
  return charsetNamed(headerValue(header, "CHARSET"));
}

std::string decodeCharset(std::string_view text, OutsideCharset charset) {
  if (charset == OutsideCharset::utf8) return std::string(text);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII reads the same in each of these sets. The UTF-8 test is for undeclared text only: under
  // a declared windows-1252 the bytes C3 A9 become two characters, not one.
  if (ascii || (charset == OutsideCharset::undeclared && base::isValidUtf8(text))) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    // Byte 0x80 becomes the euro sign U+20AC through the table, but under latin1 the control
    // U+0080, which cleanOutsideText later drops.
    if (b < 0x80) out += ch;
    else if (b < 0xA0 && charset != OutsideCharset::latin1) base::appendUtf8(out, kWindows1252High[b - 0x80]);
    else base::appendUtf8(out, b);
  }
  return out;
}

}  // namespace qm::exchange
