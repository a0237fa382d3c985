#include "app/anonymise.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/casefold.h"
#include "base/utf8.h"

namespace qm::app {

namespace {

// Compared with a lower-cased extension: the product's own first, then kinds
// of file whose mention tells what went on without saying whose file it was.
constexpr std::array<std::string_view, 30> kKeptExtensions = {
    "qmere", "svg",  "dxf", "lbrn2", "stl", "obj", "3mf", "png", "jpg", "jpeg",
    "gif",   "tif",  "tiff", "webp", "bmp", "gcode", "nc", "ngc", "tap", "cnc",
    "txt",   "pdf",  "ttf", "otf",  "ttc", "woff", "woff2", "json", "csv", "zip"};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end a path or a bare word.
bool isPathEnd(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '\'': case '(': case ')':
    case ',': case ';': case '<': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

bool isPathWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-'; }

// A character of a non-ASCII text that ends an address: a blank or a
// quotation mark of any script. Every other one may be a letter of a local
// part or a domain (addresses of any script, RFC 6531).
bool endsAddress(char32_t cp) {
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xAB: case 0xBB: case 0x2039: case 0x203A: case 0x300C: case 0x300D: case 0x300E: case 0x300F:
      return true;
    default:
      return (cp >= 0x2000 && cp <= 0x200A) || (cp >= 0x2018 && cp <= 0x201F);
  }
}

// The characters of a local part: letters, digits, the dot and every other
// one RFC 5322 allows unquoted.
bool isEmailLocalAscii(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || std::string_view(".!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool isEmailDomainAscii(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.'; }

// Where the character at pos ends, when it may stand in an address; pos when
// it may not. ASCII goes by `ascii`, the rest by endsAddress; an ill-formed
// byte is taken as a letter.
std::size_t addressCharEnd(std::string_view text, std::size_t pos, bool (*ascii)(char)) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return ascii(text[pos]) ? pos + 1 : pos;
  std::size_t end = pos;
  return endsAddress(base::decodeUtf8(text, end)) ? pos : end;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// A text with its case folded for searching, and for each byte of the folded
// text the bytes of the original it stands for. A character whose folded
// form has as many bytes as its own maps byte to byte; one that changed its
// length maps each of its folded bytes to the whole of itself, so a match
// that takes in part of it takes in all of it.
struct FoldedText {
  std::string text;
  std::vector<std::size_t> from, to;  // per byte of text: [from, to) in the original

  explicit FoldedText(std::string_view original) {
    text.reserve(original.size());
    for (std::size_t pos = 0; pos < original.size();) {
      const std::size_t start = pos;
      const char32_t cp = base::decodeUtf8(original, pos);
      const std::size_t before = text.size();
      if (cp == base::kReplacementChar) text.append(original.substr(start, pos - start));
      else base::appendUtf8(text, base::foldCase(cp));
      const bool same = text.size() - before == pos - start;
      for (std::size_t k = before; k < text.size(); ++k) {
        from.push_back(same ? start + (k - before) : start);
        to.push_back(same ? start + (k - before) + 1 : pos);
      }
    }
  }
};

// Calls take(begin, end) with the bytes of the original that each occurrence
// of the folded needle covers, left to right. When it takes the occurrence
// (returns true), the search goes on after the bytes it covers; otherwise
// from the next byte, so an occurrence overlapping one left alone is still
// found.
template <typename Take>
void forEachFolded(std::string_view original, std::string_view needle, Take take) {
  const FoldedText folded(original);
  const std::string want = base::foldCase(needle);
  if (want.empty()) return;
  std::size_t k = 0;
  for (;;) {
    const std::size_t at = folded.text.find(want, k);
    if (at == std::string::npos) return;
    const std::size_t begin = folded.from[at], end = folded.to[at + want.size() - 1];
    if (!take(begin, end)) {
      k = at + 1;
      continue;
    }
    k = at + want.size();
    while (k < folded.text.size() && folded.from[k] < end) ++k;
  }
}

std::string withSeparators(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The first byte of a name: a word character, or a letter outside ASCII.
bool startsName(char c) { return isPathWordChar(c) || static_cast<unsigned char>(c) >= 0x80; }

bool endsLine(char c) { return c == '\n' || c == '\r'; }

// Characters no name of a Windows path holds.
bool outsideWindowsName(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view("\"<>:|?*").find(c) != std::string_view::npos;
}

// Where the path opening at `start` (with `opening` characters) ends. A name
// may hold blanks, brackets, commas and the like ("C:\\Users\\John Smith"),
// so a path runs to what cannot be part of it: a double quote, a line end or
// the end of the text, and for a drive, network or "~\\" path also any
// character no Windows name holds. A path in single quotes ends at the last
// one on its line, so an apostrophe in a name ("O'Brien") stays inside.
std::size_t pathEnd(std::string_view text, std::size_t start, std::size_t opening) {
  const bool windows = text[start] == '\\' || text[start + 1] == ':' || text[start + 1] == '\\';
  std::size_t end = start + opening;
  while (end < text.size() && text[end] != '"' && !endsLine(text[end]) && !(windows && outsideWindowsName(text[end])))
    ++end;
  if (start > 0 && text[start - 1] == '\'') {
    const std::size_t quote = text.substr(0, end).rfind('\'');
    if (quote != std::string_view::npos && quote >= start + opening) return quote;
  }
  return end;
}

// The names the rewriting writes in place of a detail. They tell nothing of
// the machine, so a user's or computer's name found inside one (a user called
// "path" in "<path>") is left, or the masking would break what an earlier step
// wrote and show, by how it broke, what the name was.
constexpr std::string_view kPlaceholders[] = {"<user>", "<computer>", "<email>", "<path>", "<file>"};

// Whether bytes at..at + size of text lie wholly inside one placeholder, or,
// with `touching`, share any byte with one.
bool inPlaceholder(std::string_view text, std::size_t at, std::size_t size, bool touching) {
  for (const std::string_view p : kPlaceholders)
    for (std::size_t start = text.find(p, at >= p.size() ? at - p.size() + 1 : 0);
         start != std::string_view::npos && start < at + size; start = text.find(p, start + 1)) {
      const std::size_t end = start + p.size();
      if (touching ? end > at : start <= at && at + size <= end) return true;
    }
  return false;
}

}  // namespace

std::string anonymiseHome(std::string_view text, std::string_view home) {
  std::string out(text);
  if (home.size() <= 2) return out;
  for (const std::string& form : {std::string(home), withSeparators(home, '\\', '/'), withSeparators(home, '/', '\\')}) {
    std::string next;
    std::size_t copied = 0;
    forEachFolded(out, form, [&](std::size_t begin, std::size_t end) {
      next.append(out, copied, begin - copied);
      next += '~';
      copied = end;
      return true;
    });
    next.append(out, copied);
    out = std::move(next);
  }
  return out;
}

std::string maskEmails(std::string_view text) {
  std::string out;
  std::size_t a = 0;
  for (;;) {
    const std::size_t d = text.find('@', a);
    if (d == std::string_view::npos) {
      out.append(text.substr(a));
      return out;
    }
    std::size_t c = d;
    while (c > a) {
      const std::size_t start = std::max(base::utf8Prev(text, c), a);
      if (addressCharEnd(text, start, isEmailLocalAscii) != c) break;
      c = start;
    }
    std::size_t i = d + 1;
    bool dot = false;
    for (std::size_t next; i < text.size() && (next = addressCharEnd(text, i, isEmailDomainAscii)) != i; i = next)
      if (text[i] == '.') dot = true;
    if (c < d && d + 1 < i && dot) {
      out.append(text.substr(a, c - a));
      out += "<email>";
    } else {
      out.append(text.substr(a, i - a));
    }
    a = i;
  }
}

int pathStartLength(std::string_view text, std::size_t p) {
  if (p >= text.size()) return 0;
  if (p > 0) {
    const char before = text[p - 1];
    if (!isPathEnd(before) && before != ':' && before != '=') return 0;
  }
  const char c = text[p];
  if (p + 2 < text.size() && isAsciiLetter(c) && text[p + 1] == ':' && (text[p + 2] == '\\' || text[p + 2] == '/'))
    return 3;
  if (p + 1 >= text.size()) return 0;
  const char next = text[p + 1];
  if (c == '\\') return next == '\\' ? 2 : 0;
  if (c == '~') return next == '/' || next == '\\' ? 2 : 0;
  if (c == '/') {
    if (!startsName(next)) return 0;
    // A slash, a name and a second slash: "/usr" alone could be anything.
    for (std::size_t i = p + 1; i < text.size(); ++i) {
      if (isPathEnd(text[i])) return 0;
      if (text[i] == '/') return 1;
    }
    return 0;
  }
  return 0;
}

std::string keptExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string extension = lowered(name.substr(dot + 1));
  if (std::find(kKeptExtensions.begin(), kKeptExtensions.end(), extension) == kKeptExtensions.end()) return {};
  return "." + extension;
}

std::string maskPaths(std::string_view text) {
  std::string out;
  std::size_t p = 0;
  while (p < text.size()) {
    if (const int n = pathStartLength(text, p); n > 0) {
      const std::size_t end = pathEnd(text, p, std::size_t(n));
      out += text[p] == '~' ? "~/<path>" : "<path>";
      out += keptExtension(text.substr(p, end - p));
      p = end;
    } else if (startsName(text[p]) && (p == 0 || isPathEnd(text[p - 1]))) {
      // The word also ends where a path opens after its ":" or "=", so that
      // "--data=/home/ann/x" keeps no path.
      std::size_t end = p + 1;
      while (end < text.size() && !isPathEnd(text[end]) && pathStartLength(text, end) == 0) ++end;
      const std::string_view word = text.substr(p, end - p);
      const std::string extension = keptExtension(word);
      if (!extension.empty() && extension.size() < word.size()) {
        out += "<file>";
        out += extension;
      } else {
        out.append(word);
      }
      p = end;
    } else {
      out += text[p++];
    }
  }
  return out;
}

namespace {

// One pass of replaceWord. The first leaves only occurrences wholly inside a
// placeholder; a later one (`beside`) every occurrence touching one, so that
// it never breaks what a pass wrote.
std::string replaceWordOnce(std::string_view text, std::string_view word, std::string_view replacement,
                            bool beside) {
  // An occurrence that is no whole word is left and the search goes on inside
  // it: a name holding characters that are no word characters ("x.x",
  // letters outside ASCII) may stand whole where it overlaps such a one
  // ("yx.x.x").
  std::string out;
  std::size_t copied = 0;
  forEachFolded(text, word, [&](std::size_t begin, std::size_t end) {
    const bool whole =
        (begin == 0 || !isPathWordChar(text[begin - 1])) && (end == text.size() || !isPathWordChar(text[end]));
    if (!whole || inPlaceholder(text, begin, end - begin, beside)) return false;
    out.append(text.substr(copied, begin - copied));
    out.append(replacement);
    copied = end;
    return true;
  });
  out.append(text.substr(copied));
  return out;
}

// A placeholder begins and ends with characters that are no word characters,
// so an occurrence that was no whole word beside a name just replaced (one
// that starts or ends with such a character, "\u00d8sen\u00d8sen") may stand
// whole now: passes go on until one changes nothing.
std::string replaceWordBeside(std::string text, std::string_view word, std::string_view replacement) {
  for (std::string next; (next = replaceWordOnce(text, word, replacement, true)) != text;) text = std::move(next);
  return text;
}

}  // namespace

std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement) {
  if (base::utf8Length(word) < 3) return std::string(text);
  return replaceWordBeside(replaceWordOnce(text, word, replacement, false), word, replacement);
}

std::string trimStackPaths(std::string_view stack) {
  static constexpr std::string_view kMarkers[] = {"/src/", "\\src\\", "/lib/", "\\lib\\"};
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < stack.size() && stack[end] != '\n' && stack[end] != '\r') ++end;
    std::string_view line = stack.substr(start, end - start);
    std::string cut;
    std::size_t m = std::string_view::npos;
    for (std::string_view marker : kMarkers) {
      m = line.find(marker);
      if (m != std::string_view::npos) break;
    }
    if (m != std::string_view::npos) {
      const std::size_t blank = line.substr(0, m).find_last_of(" \t");
      if (blank != std::string_view::npos) cut.append(line.substr(0, blank + 1));
      cut.append(line.substr(m + 1));
    } else {
      cut.assign(line);
    }
    // Empty lines before the first text disappear.
    if (!out.empty()) out += '\n';
    out += cut;
    if (end == stack.size()) break;
    start = end + (stack[end] == '\r' && end + 1 < stack.size() && stack[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

std::string anonymize(std::string_view text, const AnonymizeNames& names) {
  std::string out = anonymiseHome(text, names.home);
  out = maskEmails(out);
  out = maskPaths(out);
  out = replaceWord(out, names.user, "<user>");
  out = replaceWord(out, names.computer, "<computer>");
  // Either name may stand whole only beside the other's placeholder.
  for (std::string before; before != out;) {
    before = out;
    if (base::utf8Length(names.user) >= 3) out = replaceWordBeside(out, names.user, "<user>");
    if (base::utf8Length(names.computer) >= 3) out = replaceWordBeside(out, names.computer, "<computer>");
  }
  return out;
}

}  // namespace qm::app
