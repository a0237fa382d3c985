#pragma once
// Text bound for a file other programs read (OFX, iCalendar, PDF, XLSX) or read
// from one. Such files forbid control characters (XML refuses them outright) and
// the non-characters U+FFFE and U+FFFF, and a lone carriage return ends a line
// for some readers.
#include <string>
#include <string_view>

namespace qm::exchange {

// Ill-formed UTF-8 becomes U+FFFD; CR LF and a lone CR become a line feed; every
// other control character but tab and line feed (C0, DEL, C1) and U+FFFE/U+FFFF
// are dropped. Well-formed text without any of them comes back unchanged.
std::string cleanOutsideText(std::string_view text);

// The character set a file declares for its text. Banks still write
// statements in single-byte sets; `undeclared` text is UTF-8 when it is
// well-formed and windows-1252 (the set those banks use) when it is not.
enum class OutsideCharset { undeclared, utf8, windows1252, latin1 };

// The set an OFX header names: an SGML header's ENCODING and CHARSET lines
// (ENCODING:UTF-8 wins, then CHARSET 1252 or ISO-8859-1), or an XML
// declaration's encoding. Names it does not know count as undeclared.
OutsideCharset declaredCharset(std::string_view header);

// The text in UTF-8. Single-byte sets are decoded byte by byte (windows-1252's
// five unassigned bytes become U+FFFD); UTF-8 comes back unchanged.
std::string decodeCharset(std::string_view text, OutsideCharset charset);

}  // namespace qm::exchange
