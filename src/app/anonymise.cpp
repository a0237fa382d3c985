#include "app/anonymise.h"

#include <algorithm>
#include <array>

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

bool isEmailLocalChar(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool isEmailDomainChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string withSeparators(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

std::size_t pathEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !isPathEnd(text[from])) ++from;
  return from;
}

// The names the rewriting writes in place of a detail. They tell nothing of
// the machine, so a user's or computer's name found inside one (a user called
// "path" in "<path>") is left, or the masking would break what an earlier step
// wrote and show, by how it broke, what the name was.
constexpr std::string_view kPlaceholders[] = {"<user>", "<computer>", "<email>", "<path>", "<file>"};

bool insidePlaceholder(std::string_view text, std::size_t at, std::size_t size) {
  for (const std::string_view p : kPlaceholders) {
    const std::size_t from = at + size >= p.size() ? at + size - p.size() : 0;
    for (std::size_t start = text.find(p, from); start != std::string_view::npos && start <= at;
         start = text.find(p, start + 1))
      if (at + size <= start + p.size()) return true;
  }
  return false;
}

}  // namespace

std::string anonymiseHome(std::string_view text, std::string_view home) {
  std::string out(text);
  if (home.size() <= 2) return out;
  for (const std::string& form : {std::string(home), withSeparators(home, '\\', '/'), withSeparators(home, '/', '\\')}) {
    const std::string needle = lowered(form);
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = lowered(out).find(needle, from);
      if (at == std::string::npos) break;
      out.replace(at, needle.size(), "~");
      from = at + 1;
    }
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
    while (c > a && isEmailLocalChar(text[c - 1])) --c;
    std::size_t i = d + 1;
    bool dot = false;
    for (; i < text.size() && isEmailDomainChar(text[i]); ++i)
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
    if (!isPathWordChar(next)) return 0;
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
      const std::size_t end = pathEnd(text, p + std::size_t(n));
      out += text[p] == '~' ? "~/<path>" : "<path>";
      out += keptExtension(text.substr(p, end - p));
      p = end;
    } else if (isPathWordChar(text[p]) && (p == 0 || isPathEnd(text[p - 1]))) {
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

std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement) {
  if (word.size() < 3) return std::string(text);
  const std::string haystack = lowered(text);
  const std::string needle = lowered(word);
  std::string out;
  std::size_t e = 0;
  for (;;) {
    const std::size_t g = haystack.find(needle, e);
    if (g == std::string::npos) break;
    const std::size_t after = g + needle.size();
    const bool whole = (g == 0 || !isPathWordChar(text[g - 1])) && (after == text.size() || !isPathWordChar(text[after]));
    out.append(text.substr(e, g - e));
    if (whole && !insidePlaceholder(text, g, needle.size())) out.append(replacement);
    else out.append(text.substr(g, needle.size()));
    e = after;
  }
  out.append(text.substr(e));
  return out;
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
  return replaceWord(out, names.computer, "<computer>");
}

}  // namespace qm::app
