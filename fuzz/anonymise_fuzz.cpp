// The crash report's anonymiser. The input gives the home folder, the user's
// and the computer's names and the text, separated by NUL bytes. Whatever the
// text, the rewritten one holds no whole-word occurrence of the user's or the
// computer's name (of three characters or more) and no occurrence of the home
// folder (in any of its separator forms), except inside the placeholders the
// rewriting puts there itself.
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

const char* const kPlaceholders[] = {"<user>", "<computer>", "<email>", "<path>", "<file>", "~/<path>"};

bool insidePlaceholder(const std::string& name) {
  for (const char* p : kPlaceholders)
    if (std::string(p).find(name) != std::string::npos) return true;
  return false;
}

// A name of word characters only, as user and computer names are.
bool wordOnly(const std::string& name) {
  for (char c : name)
    if (!isWordChar(c)) return false;
  return true;
}

bool holdsWholeWord(const std::string& text, const std::string& word) {
  const std::string haystack = lowered(text), needle = lowered(word);
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if ((at == 0 || !isWordChar(text[at - 1])) && (after == text.size() || !isWordChar(text[after]))) return true;
  }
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

  for (const std::string* name : {&names.user, &names.computer}) {
    const std::string folded = lowered(*name);
    if (name->size() < 3 || !wordOnly(*name) || insidePlaceholder(folded)) continue;
    require(!holdsWholeWord(out, *name), "a masked name is left", *name, out);
  }
  const std::string home = lowered(names.home);
  // A home folder is an absolute path; "~" is what it becomes.
  if (home.size() > 2 && !insidePlaceholder(home) && home.find('~') == std::string::npos) {
    std::string slashes = home, backslashes = home;
    for (char& c : slashes)
      if (c == '\\') c = '/';
    for (char& c : backslashes)
      if (c == '/') c = '\\';
    const std::string folded = lowered(out);
    for (const std::string& form : {home, slashes, backslashes})
      require(folded.find(form) == std::string::npos, "the home folder is left", form, out);
  }
  return 0;
}
