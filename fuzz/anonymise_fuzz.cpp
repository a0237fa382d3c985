// The crash report's anonymiser. The input gives the home folder, the user's
// and the computer's names and the text, separated by NUL bytes. Whatever the
// text, the rewritten one holds no whole-word occurrence of the user's or the
// computer's name (of three characters or more) and no occurrence of the home
// folder (in any of its separator forms), in any case of any script (simple
// case folding, the Turkish dotted and dotless i joined to i), except where the occurrence takes
// in part of a placeholder the rewriting writes ("~", "<user>", ...): text
// the rewriting made up, which holds nothing of the machine, may spell a name
// that was given ("a,<email>" is the home folder made of "a," and a masked
// address).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/anonymise.h"
#include "base/casefold.h"
#include "base/utf8.h"
#include "fuzz_input.h"

namespace {

void require(bool holds, const char* what, const std::string& name, const std::string& out) {
  if (!holds) std::fprintf(stderr, "\"%s\" in \"%s\"\n", name.c_str(), out.c_str());
  qm::fuzz::require(holds, what);
}

// A text with its case folded, and for each folded byte the byte of the
// original its character starts at and the byte after it ends.
struct Folded {
  std::string text;
  std::vector<std::size_t> first, end;
};

Folded folded(std::string_view s) {
  Folded f;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t cp = qm::base::decodeUtf8(s, pos);
    const std::size_t before = f.text.size();
    if (cp == qm::base::kReplacementChar) f.text.append(s.substr(start, pos - start));
    else qm::base::appendUtf8(f.text, cp == 0x130 || cp == 0x131 ? U'i' : qm::base::foldCase(cp));
    f.first.resize(f.text.size(), start);
    f.end.resize(f.text.size(), pos);
    // Bytes of a character that kept its length stand for themselves.
    if (f.text.size() - before == pos - start)
      for (std::size_t k = before; k < f.text.size(); ++k) {
        f.first[k] = start + (k - before);
        f.end[k] = f.first[k] + 1;
      }
  }
  return f;
}

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

const char* const kPlaceholders[] = {"<user>", "<computer>", "<email>", "<path>", "<file>", "~"};

// Which bytes of the rewritten text belong to a placeholder.
std::vector<bool> placeholderBytes(const std::string& out) {
  std::vector<bool> covered(out.size(), false);
  for (const std::string_view p : kPlaceholders)
    for (std::size_t at = out.find(p); at != std::string::npos; at = out.find(p, at + 1))
      std::fill(covered.begin() + std::ptrdiff_t(at), covered.begin() + std::ptrdiff_t(at + p.size()), true);
  return covered;
}

bool touches(const std::vector<bool>& covered, std::size_t from, std::size_t to) {
  return std::find(covered.begin() + std::ptrdiff_t(from), covered.begin() + std::ptrdiff_t(to), true) !=
         covered.begin() + std::ptrdiff_t(to);
}

// A name of word characters and letters outside ASCII only, as user and
// computer names are.
bool wordOnly(const std::string& name) {
  for (char c : name)
    if (!isWordChar(c) && static_cast<unsigned char>(c) < 0x80) return false;
  return true;
}

// A whole-word occurrence of word (case folded) that is no part of a
// placeholder.
bool holdsWholeWord(const std::string& text, const std::string& word, const std::vector<bool>& covered) {
  const Folded haystack = folded(text);
  const std::string needle = folded(word).text;
  if (needle.empty()) return false;
  for (std::size_t at = haystack.text.find(needle); at != std::string::npos; at = haystack.text.find(needle, at + 1)) {
    const std::size_t from = haystack.first[at], to = haystack.end[at + needle.size() - 1];
    if ((from == 0 || !isWordChar(text[from - 1])) && (to == text.size() || !isWordChar(text[to])) &&
        !touches(covered, from, to))
      return true;
  }
  return false;
}

// An occurrence of needle (case folded) in text that is no part of a
// placeholder.
bool holdsOutsidePlaceholders(const std::string& text, const std::string& needle, const std::vector<bool>& covered) {
  const Folded haystack = folded(text);
  const std::string want = folded(needle).text;
  if (want.empty()) return false;
  for (std::size_t at = haystack.text.find(want); at != std::string::npos; at = haystack.text.find(want, at + 1))
    if (!touches(covered, haystack.first[at], haystack.end[at + want.size() - 1])) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qm::fuzz::textOf(data, size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) return 0;
    parts.emplace_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  const std::string_view text = input.substr(start);
  const qm::app::AnonymizeNames names{parts[0], parts[1], parts[2]};
  const std::string out = qm::app::anonymize(text, names);

  const std::vector<bool> covered = placeholderBytes(out);
  for (const std::string* name : {&names.user, &names.computer}) {
    if (qm::base::utf8Length(*name) < 3 || !wordOnly(*name)) continue;
    require(!holdsWholeWord(out, *name, covered), "a masked name is left", *name, out);
  }
  const std::string& home = names.home;
  if (home.size() > 2) {
    std::string slashes = home, backslashes = home;
    for (char& c : slashes)
      if (c == '\\') c = '/';
    for (char& c : backslashes)
      if (c == '/') c = '\\';
    for (const std::string& form : {home, slashes, backslashes})
      require(!holdsOutsidePlaceholders(out, form, covered), "the home folder is left", form, out);
  }
  return 0;
}
