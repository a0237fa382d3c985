#pragma once
// Rewrites the texts of a crash report so that they carry no personal detail:
// the home folder becomes "~", e-mail addresses "<email>", absolute paths
// "<path>" (or "~/<path>" under home), bare file names with a known extension
// "<file>", the user's and the computer's names "<user>" and "<computer>".
// Paths and file names keep their extension when it is on a fixed list, so a
// report still tells what kind of file was involved.
//
// Everything works on UTF-8 text. The home folder and the names are found in
// any case of any script (simple Unicode case folding, with the Turkish
// dotted and dotless i joined to i: Windows compares paths without case, and
// writes COMPUTERNAME in capitals); addresses and paths may hold letters of any
// script. Ill-formed bytes are compared and copied as they are.
//
// The work is linear in the text's size, and anonymize masks at most
// kAnonymizedBytes of a text: the texts of a crash report are masked while the
// program is stopping, whatever an error's message holds.
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::app {

// The three names taken from the machine when the crash reporter is
// installed; any may be empty.
struct AnonymizeNames {
  std::string home;      // without trailing "/" or "\"
  std::string user;
  std::string computer;
};

inline constexpr std::size_t kAnonymizedBytes = std::size_t(1) << 20;

// The whole rewriting: home folder, e-mail addresses, paths and file names,
// then the user's and the computer's names. Of a text longer than
// kAnonymizedBytes only the lines that end within that many bytes are kept
// (none when no line ends there); the rest is dropped, never kept unmasked.
std::string anonymize(std::string_view text, const AnonymizeNames& names);

// Each occurrence of the home folder, as stored or with its separators all
// "/" or all "\", compared without case, becomes "~". A home of two
// characters or fewer is left alone.
std::string anonymiseHome(std::string_view text, std::string_view home);
// Addresses with a local part (letters of any script, digits and the
// characters RFC 5322 allows unquoted) and a dotted domain become "<email>".
std::string maskEmails(std::string_view text);
// A path runs from its opening to a double quote, a line end or the end of
// the text (a path that opens with a drive or a backslash also to a
// character no Windows name holds; one in single quotes to the last on its
// line).
std::string maskPaths(std::string_view text);
// Whole-word occurrences of word (case folded) become replacement; a word
// shorter than three characters replaces nothing, nor does an occurrence
// that lies wholly inside a placeholder ("<path>", "<user>", ...).
std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement);

// Cuts each line's source path to start at its "src" or "lib" folder.
std::string trimStackPaths(std::string_view stack);

// How many characters of a path opening stand at pos: 3 for a drive ("C:\"),
// 2 for a network path ("\\") or a home path ("~/"), 4 for a long or device
// path ("\\?\", "\\.\") and 7 with a drive after it, 1 for "/name/" or
// "\name\" (a name with a blank only with a name after it), else 0. A path
// opens at the text's start, after a character that ends a path, ":" or "=",
// or after a blank or quotation mark outside ASCII.
int pathStartLength(std::string_view text, std::size_t pos);
// "." and the lower-cased extension when it is on the kept list, else "".
std::string keptExtension(std::string_view pathOrName);

}  // namespace qm::app
