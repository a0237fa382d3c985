#include "platform/desktop.h"

#include <string>
#include <vector>

#include "base/utf8.h"

namespace qm::platform {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool isOpenableUrl(std::string_view address) {
  std::size_t rest = 0;
  if (startsWithNoCase(address, "https://")) {
    rest = 8;
  } else if (startsWithNoCase(address, "http://")) {
    rest = 7;
  } else if (startsWithNoCase(address, "mailto:")) {
    rest = 7;
  } else {
    return false;
  }
  if (address.size() == rest) return false;
  if (!base::isValidUtf8(address)) return false;
  // Whitespace and control characters have no place in an address and would
  // only serve to disguise one.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// The rules of the C runtime's split: a backslash is itself except in a run
// that ends at a quote, where each pair gives one and an odd one escapes the
// quote; a run at the end of a quoted argument stands before the closing quote.
void appendQuoted(std::string& out, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    out += arg;
    return;
  }
  out += '"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += arg[i];
  }
  out += '"';
}

}  // namespace

std::string windowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    if (i == 0 && argv[0].find_first_of(" \t") == std::string::npos && !argv[0].empty()) {
      // The program's name is read up to the first blank, with no escapes.
      line += argv[0];
    } else if (i == 0) {
      line += '"' + argv[0] + '"';
    } else {
      appendQuoted(line, argv[i]);
    }
  }
  return line;
}

}  // namespace qm::platform
