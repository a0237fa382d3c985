// The crash report's anonymiser. The input gives the home folder, the user's
// and the computer's names and the text, separated by NUL bytes. Whatever the
// text, the rewritten one holds no whole-word occurrence of the user's or the
// computer's name (of three characters or more) and no occurrence of the home
// folder (in any of its separator forms), except where the occurrence takes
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
#include "fuzz_input.h"

namespace {

void require(bool holds, const char* what, const std::string& name, const std::string& out) {
  if (!holds) std::fprintf(stderr, "\"%s\" in \"%s\"\n", name.c_str(), out.c_str());
  qm::fuzz::require(holds, what);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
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

bool touches(const std::vector<bool>& covered, std::size_t at, std::size_t size) {
  return std::find(covered.begin() + std::ptrdiff_t(at), covered.begin() + std::ptrdiff_t(at + size), true) !=
         covered.begin() + std::ptrdiff_t(at + size);
}

// A name of word characters only, as user and computer names are.
bool wordOnly(const std::string& name) {
  for (char c : name)
    if (!isWordChar(c)) return false;
  return true;
}

// A whole-word occurrence of word (ASCII case folded) that is no part of a
// placeholder.
bool holdsWholeWord(const std::string& text, const std::string& word, const std::vector<bool>& covered) {
  const std::string haystack = lowered(text), needle = lowered(word);
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if ((at == 0 || !isWordChar(text[at - 1])) && (after == text.size() || !isWordChar(text[after])) &&
        !touches(covered, at, needle.size()))
      return true;
  }
  return false;
}

// An occurrence of needle in haystack (both folded) that is no part of a
// placeholder.
bool holdsOutsidePlaceholders(const std::string& haystack, const std::string& needle,
                              const std::vector<bool>& covered) {
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    if (!touches(covered, at, needle.size())) return true;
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
    if (name->size() < 3 || !wordOnly(*name)) continue;
    require(!holdsWholeWord(out, *name, covered), "a masked name is left", *name, out);
  }
  const std::string home = lowered(names.home);
  if (home.size() > 2) {
    std::string slashes = home, backslashes = home;
    for (char& c : slashes)
      if (c == '\\') c = '/';
    for (char& c : backslashes)
      if (c == '/') c = '\\';
    const std::string folded = lowered(out);
    for (const std::string& form : {home, slashes, backslashes})
      require(!holdsOutsidePlaceholders(folded, form, covered), "the home folder is left", form, out);
  }
  return 0;
}
