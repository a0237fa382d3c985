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

// A character outside ASCII that is a blank or a quotation mark of some
// script: it ends an address, and a path may open after it. Every other one
// may be a letter of a local part or a domain (addresses of any script,
// RFC 6531).
bool isBlankOrQuote(char32_t cp) {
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
// it may not. ASCII goes by `ascii`, the rest by isBlankOrQuote; an ill-formed
// byte is taken as a letter.
std::size_t addressCharEnd(std::string_view text, std::size_t pos, bool (*ascii)(char)) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return ascii(text[pos]) ? pos + 1 : pos;
  std::size_t end = pos;
  return isBlankOrQuote(base::decodeUtf8(text, end)) ? pos : end;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Simple case folding keeps the Turkish capital I with a dot and small i
// without one apart from I and i, though each is the other case of one of
// them ("I\u015eIK" is "I\u015f\u0131k" in capitals): the search joins all four.
char32_t foldForSearch(char32_t cp) { return cp == 0x130 || cp == 0x131 ? U'i' : base::foldCase(cp); }

// A text with its case folded for searching, and for each byte of the folded
// text the bytes of the original it stands for. A character whose folded
// form has as many bytes as its own maps byte to byte; one that changed its
// length maps each of its folded bytes to the whole of itself, so a match
// that takes in part of it takes in all of it.
struct FoldedText {
  std::string text;
  std::size_t originalSize;
  // Per byte of text, the first byte of the original it stands for
  // (ascending); left empty while every character keeps its length, as
  // nearly every text's do, when each byte stands for itself.
  std::vector<std::size_t> firsts;
  bool mapped = false;

  explicit FoldedText(std::string_view original) : originalSize(original.size()) {
    text.reserve(original.size());
    for (std::size_t pos = 0; pos < original.size();) {
      const char c = original[pos];
      if (static_cast<unsigned char>(c) < 0x80) {
        text.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        if (mapped) firsts.push_back(pos);
        ++pos;
        continue;
      }
      const std::size_t start = pos;
      const char32_t cp = base::decodeUtf8(original, pos);
      const std::size_t before = text.size();
      if (cp == base::kReplacementChar) text.append(original.substr(start, pos - start));
      else base::appendUtf8(text, foldForSearch(cp));
      const bool same = text.size() - before == pos - start;
      if (!same && !mapped) {
        mapped = true;
        firsts.reserve(original.size());
        for (std::size_t k = 0; k < before; ++k) firsts.push_back(k);
      }
      if (mapped)
        for (std::size_t k = before; k < text.size(); ++k) firsts.push_back(same ? start + (k - before) : start);
    }
  }

  // Where the bytes of the original that byte k stands for begin and end.
  std::size_t from(std::size_t k) const { return mapped ? firsts[k] : k; }
  std::size_t to(std::size_t k) const {
    if (!mapped) return k + 1;
    const std::size_t first = firsts[k];
    while (++k < firsts.size())
      if (firsts[k] != first) return firsts[k];
    return originalSize;
  }

  // The first byte of the folded text that stands for the original's bytes
  // from `original` on.
  std::size_t at(std::size_t original) const {
    if (!mapped) return original;
    return static_cast<std::size_t>(std::lower_bound(firsts.begin(), firsts.end(), original) - firsts.begin());
  }
};

// Calls take(begin, end) with the bytes of the original that each occurrence
// of want (folded) covers, left to right. When it takes the occurrence
// (returns true), the search goes on after the bytes it covers; otherwise
// from the next byte, so an occurrence overlapping one left alone is still
// found.
template <typename Take>
void forEachFolded(const FoldedText& folded, const std::string& want, Take take) {
  if (want.empty()) return;
  std::size_t k = 0;
  for (;;) {
    const std::size_t at = folded.text.find(want, k);
    if (at == std::string::npos) return;
    const std::size_t begin = folded.from(at), end = folded.to(at + want.size() - 1);
    if (!take(begin, end)) {
      k = at + 1;
      continue;
    }
    k = at + want.size();
    while (k < folded.text.size() && folded.from(k) < end) ++k;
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

bool isDriveAt(std::string_view text, std::size_t p) {
  return p + 2 < text.size() && isAsciiLetter(text[p]) && text[p + 1] == ':' &&
         (text[p + 2] == '\\' || text[p + 2] == '/');
}

// Whether a path may open at p for what stands before it: a character that
// ends a path or a word, ":" or "=", or a blank or quotation mark outside
// ASCII ("\u201c/home/...").
bool opensAfter(std::string_view text, std::size_t p) {
  const char before = text[p - 1];
  if (static_cast<unsigned char>(before) < 0x80) return isPathEnd(before) || before == ':' || before == '=';
  const std::size_t start = base::utf8Prev(text, p);
  std::size_t end = start;
  const char32_t cp = base::decodeUtf8(text, end);
  return end == p && isBlankOrQuote(cp);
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

// Where the placeholders of a text stand. None overlaps another (each
// has its one "<" first), so they are in order of both ends. One that a
// name replaced in part is gone.
class PlaceholderSpans {
 public:
  explicit PlaceholderSpans(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
      for (const std::string_view p : kPlaceholders)
        if (text.compare(at, p.size(), p) == 0) spans_.push_back({at, at + p.size(), true});
  }

  // Whether bytes [begin, end) lie wholly inside one placeholder.
  bool holds(std::size_t begin, std::size_t end) const {
    const std::size_t i = firstFrom(begin + 1);
    return i > 0 && spans_[i - 1].live && end <= spans_[i - 1].end;
  }

  // Whether bytes [begin, end) share any byte with a placeholder.
  bool touches(std::size_t begin, std::size_t end) const {
    for (std::size_t i = firstFrom(end); i > 0 && spans_[i - 1].end > begin; --i)
      if (spans_[i - 1].live) return true;
    return false;
  }

  void removeTouching(std::size_t begin, std::size_t end) {
    for (std::size_t i = firstFrom(end); i > 0 && spans_[i - 1].end > begin; --i) spans_[i - 1].live = false;
  }

 private:
  struct Span {
    std::size_t begin, end;
    bool live;
  };
  // The first span that begins at or after `at`.
  std::size_t firstFrom(std::size_t at) const {
    return static_cast<std::size_t>(
        std::partition_point(spans_.begin(), spans_.end(), [&](const Span& s) { return s.begin < at; }) -
        spans_.begin());
  }
  std::vector<Span> spans_;
};

// ---- Names -------------------------------------------------------------------
// A name is replaced where it stands as a whole word: between characters that
// are no word characters, or the text's ends. Its first pass replaces every
// such occurrence that does not lie wholly inside a placeholder; a later pass
// ("beside") only those that touch no placeholder at all, so that it never
// breaks what a pass wrote. A placeholder begins and ends with characters that
// are no word characters, so an occurrence that was no whole word beside a
// name just replaced ("\u00d8sen\u00d8sen") may stand whole now, and passes go
// on until one replaces nothing.
//
// Only an occurrence beside a placeholder written since the name's last pass,
// ending where it begins or beginning where it ends, can stand whole in a
// later pass: every other was whole or not, inside or touching a placeholder,
// at the last one. So a later pass looks only there, at one place per
// placeholder, and a text of names glued together (each standing whole only
// once its neighbour is replaced) costs a look per name rather than a pass
// over the whole text per name.
class NameMasker {
 public:
  struct Name {
    std::string folded;
    std::string_view replacement;
    std::size_t seen = 0;  // how many replacements there were at the name's last pass
  };

  explicit NameMasker(std::string_view text)
      : text_(text), folded_(text), placeholders_(text), marks_(text.size() + 1, 0) {}

  Name name(std::string_view word, std::string_view replacement) const {
    return {FoldedText(word).text, replacement, 0};
  }

  // A pass over the whole text.
  void passOverAll(Name& name, bool beside) {
    name.seen = taken_.size();
    std::vector<Taken> pass;
    forEachFolded(folded_, name.folded, [&](std::size_t begin, std::size_t end) {
      if (!takes(begin, end, beside)) return false;
      pass.push_back({begin, end, &name});
      return true;
    });
    keep(pass);
  }

  // Passes beside the replacements made since the name's last pass, until one
  // replaces nothing; whether any replaced something.
  bool passBesideNew(Name& name) {
    bool replaced = false;
    while (name.seen < taken_.size()) {
      std::vector<std::pair<std::size_t, std::size_t>> candidates;
      for (std::size_t i = name.seen; i < taken_.size(); ++i) {
        const std::size_t before = folded_.at(taken_[i].begin), after = folded_.at(taken_[i].end);
        if (before >= name.folded.size()) addIfFound(candidates, name, before - name.folded.size());
        addIfFound(candidates, name, after);
      }
      name.seen = taken_.size();
      std::sort(candidates.begin(), candidates.end());
      std::vector<Taken> pass;
      std::size_t free = 0;  // where the last one taken ends
      for (const auto& [begin, end] : candidates)
        if (begin >= free && takes(begin, end, true)) {
          pass.push_back({begin, end, &name});
          free = end;
        }
      replaced = replaced || !pass.empty();
      keep(pass);
    }
    return replaced;
  }

  std::string result() const {
    std::vector<Taken> order = taken_;
    std::sort(order.begin(), order.end(), [](const Taken& a, const Taken& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t copied = 0;
    for (const Taken& t : order) {
      out.append(text_.substr(copied, t.begin - copied));
      out.append(t.name->replacement);
      copied = t.end;
    }
    out.append(text_.substr(copied));
    return out;
  }

 private:
  struct Taken {
    std::size_t begin, end;
    const Name* name;
  };
  // Per byte of the text: covered by a replacement, one starts there, one ends there.
  enum : unsigned char { kCovered = 1, kStarts = 2, kEnds = 4 };

  void addIfFound(std::vector<std::pair<std::size_t, std::size_t>>& candidates, const Name& name,
                  std::size_t at) const {
    const std::string& want = name.folded;
    if (at + want.size() <= folded_.text.size() && folded_.text.compare(at, want.size(), want) == 0)
      candidates.emplace_back(folded_.from(at), folded_.to(at + want.size() - 1));
  }

  // Whether the occurrence [begin, end) of the text as it stands after the
  // earlier passes is replaced in this one. One that takes in part of a
  // replacement is not in that text at all.
  bool takes(std::size_t begin, std::size_t end, bool beside) const {
    for (std::size_t i = begin; i < end; ++i)
      if (marks_[i] & kCovered) return false;
    const bool whole = (begin == 0 || (marks_[begin] & kEnds) || !isPathWordChar(text_[begin - 1])) &&
                       (end == text_.size() || (marks_[end] & kStarts) || !isPathWordChar(text_[end]));
    return whole && !(beside ? placeholders_.touches(begin, end) : placeholders_.holds(begin, end));
  }

  // The pass's replacements, seen by the passes after it.
  void keep(const std::vector<Taken>& pass) {
    for (const Taken& t : pass) {
      for (std::size_t i = t.begin; i < t.end; ++i) marks_[i] |= kCovered;
      marks_[t.begin] |= kStarts;
      marks_[t.end] |= kEnds;
      placeholders_.removeTouching(t.begin, t.end);
      taken_.push_back(t);
    }
  }

  std::string_view text_;
  FoldedText folded_;
  PlaceholderSpans placeholders_;
  std::vector<unsigned char> marks_;
  std::vector<Taken> taken_;  // in the order made
};

}  // namespace

std::string anonymiseHome(std::string_view text, std::string_view home) {
  std::string out(text);
  if (home.size() <= 2) return out;
  for (const std::string& form : {std::string(home), withSeparators(home, '\\', '/'), withSeparators(home, '/', '\\')}) {
    std::string next;
    std::size_t copied = 0;
    forEachFolded(FoldedText(out), FoldedText(form).text, [&](std::size_t begin, std::size_t end) {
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
  if (p >= text.size() || (p > 0 && !opensAfter(text, p))) return 0;
  if (isDriveAt(text, p)) return 3;
  if (p + 1 >= text.size()) return 0;
  const char c = text[p], next = text[p + 1];
  if (c == '\\' && next == '\\') {
    // A long or device path ("\\?\C:\...", "\\.\C:\..."): the drive after it is
    // part of the opening, or its ":" would end the path.
    if (p + 3 < text.size() && (text[p + 2] == '?' || text[p + 2] == '.') && text[p + 3] == '\\')
      return isDriveAt(text, p + 4) ? 7 : 4;
    return 2;
  }
  if (c == '~') return next == '/' || next == '\\' ? 2 : 0;
  if (c == '/' || c == '\\') {
    if (!startsName(next)) return 0;
    // A separator, a name and a second separator: "/usr" alone could be
    // anything. A name with a blank ("/Zo\u00eb Roe/taxes") needs a name after
    // the second one, as "/usr lib/" reads as words more than as a path.
    bool blank = false;
    for (std::size_t i = p + 1; i < text.size(); ++i) {
      if (text[i] == c) return !blank || (i + 1 < text.size() && startsName(text[i + 1])) ? 1 : 0;
      if (text[i] == ' ') blank = true;
      else if (isPathEnd(text[i])) return 0;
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

std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement) {
  if (base::utf8Length(word) < 3) return std::string(text);
  NameMasker masker(text);
  NameMasker::Name name = masker.name(word, replacement);
  masker.passOverAll(name, false);
  masker.passBesideNew(name);
  return masker.result();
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

namespace {

// The lines of a long text that end within the bound, with their line
// breaks. A cut inside a line could end an address or a path where it no
// longer reads as one, and leave what it held unmasked.
std::string_view anonymizedPart(std::string_view text) {
  if (text.size() <= kAnonymizedBytes) return text;
  const std::size_t lineEnd = text.substr(0, kAnonymizedBytes).find_last_of("\r\n");
  return lineEnd == std::string_view::npos ? std::string_view() : text.substr(0, lineEnd + 1);
}

}  // namespace

std::string anonymize(std::string_view text, const AnonymizeNames& names) {
  std::string out = anonymiseHome(anonymizedPart(text), names.home);
  out = maskEmails(out);
  out = maskPaths(out);
  out = replaceWord(out, names.user, "<user>");
  out = replaceWord(out, names.computer, "<computer>");
  // Either name may stand whole only beside the other's placeholder: passes
  // of each in turn until neither replaces anything.
  NameMasker masker(out);
  std::vector<NameMasker::Name> list;
  list.reserve(2);  // the masker keeps pointers to them
  for (const auto& [word, replacement] : {std::pair<std::string_view, std::string_view>{names.user, "<user>"},
                                          {names.computer, "<computer>"}})
    if (base::utf8Length(word) >= 3) list.push_back(masker.name(word, replacement));
  for (NameMasker::Name& name : list) {
    masker.passOverAll(name, true);
    masker.passBesideNew(name);
  }
  for (bool replaced = !list.empty(); replaced;) {
    replaced = false;
    for (NameMasker::Name& name : list) replaced = masker.passBesideNew(name) || replaced;
  }
  return masker.result();
}

}  // namespace qm::app
