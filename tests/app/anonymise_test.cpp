// The anonymiser: each step on its own, and the whole rewriting with the names
// of a Windows and of a Linux machine.
#include <string>

#include <gtest/gtest.h>

#include "app/anonymise.h"

namespace qm::app {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(Anonymise, HomeFolderInAnyOfItsThreeFormsBecomesTilde) {
  const TextCase cases[] = {
      {"C:\\Users\\Ann\\x", "~\\x"},
      {"c:/users/ann/x", "~/x"},
      {"C:\\USERS\\ANN\\x", "~\\x"},
      {"C:\\Users\\Anna", "~a"},  // also the start of a longer name
      {"C:\\Users\\Ann and C:\\Users\\Ann\\y", "~ and ~\\y"},
      {"C:\\Users\\Bob", "C:\\Users\\Bob"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymiseHome(c.in, "C:\\Users\\Ann"), c.out) << c.in;

  EXPECT_EQ(anonymiseHome("/home/test.user/x and /HOME/Test.User", "/home/test.user"), "~/x and ~");
  EXPECT_EQ(anonymiseHome("\\home\\ann\\f", "/home/ann"), "~\\f");
  // Two characters or fewer would eat every drive letter.
  EXPECT_EQ(anonymiseHome("C:\\x", "C:"), "C:\\x");
  EXPECT_EQ(anonymiseHome("/x", "/"), "/x");
  EXPECT_EQ(anonymiseHome("x", ""), "x");
}

TEST(Anonymise, EmailAddressesNeedALocalPartAndADottedDomain) {
  const TextCase cases[] = {
      {"mail ann.lee99@example.co.uk now", "mail <email> now"},
      {"x+tag_1%a-b@mail-1.example.org", "<email>"},
      {"first a@b.c then c@d.e", "first <email> then <email>"},
      {"a@localhost", "a@localhost"},          // no dot in the domain
      {"@example.com", "@example.com"},        // nothing before the @
      {"see @ example.com", "see @ example.com"},
      {"x@ y.com", "x@ y.com"},                // empty domain
      {"a@b@c.d", "a@b@c.d"},                  // the second @ has nothing of its own before it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskEmails(c.in), c.out) << c.in;
}

// Addresses as mail systems take them: letters of any script in both parts,
// and every character a local part may hold. A blank or a quotation mark of
// any script still ends one.
TEST(Anonymise, EmailAddressesInAnyScriptAndWithEveryLocalPartCharacter) {
  const TextCase cases[] = {
      {"to zo\u00eb@example.com now", "to <email> now"},
      {"caf\u00e9@example.com", "<email>"},
      {"ann@ex\u00e4mple.com", "<email>"},
      {"o'brien@example.com", "<email>"},
      {"a!#$%&'*+-/=?^_`{|}~z@example.com", "<email>"},
      {"\u540d\u524d@\u4f8b\u3048.jp", "<email>"},
      {"\u0437\u043e\u044f@\u043f\u043e\u0447\u0442\u0430.\u0440\u0444", "<email>"},
      {"mail\u00a0zo\u00eb@example.com", "mail\u00a0<email>"},
      {"\u201czo\u00eb@example.com\u201d", "\u201c<email>\u201d"},
      {"\u00abann@example.com\u00bb", "\u00ab<email>\u00bb"},
      {"zo\u00eb@localhost", "zo\u00eb@localhost"},  // still no dot in the domain
      {"caf\xff@example.com", "<email>"},              // an ill-formed byte is taken as a letter
  };
  for (const auto& c : cases) EXPECT_EQ(maskEmails(c.in), c.out) << c.in;
}

TEST(Anonymise, PathOpenings) {
  struct Case {
    std::string text;
    std::size_t pos;
    int length;
  };
  const Case cases[] = {
      {"C:\\Temp", 0, 3},      {"c:/temp", 0, 3},     {"\\\\server\\share", 0, 2}, {"\\x", 0, 0},
      {"~/x", 0, 2},           {"~\\x", 0, 2},        {"~x", 0, 0},                {"/usr", 0, 0},
      {"/usr/lib", 0, 1},      {"x=/tmp/a", 2, 1},    {"a:/tmp/a", 2, 1},          {"a/usr/lib", 1, 0},
      {"/ usr/", 0, 0},        {"/usr lib/", 0, 0},   {"/.x/y", 0, 0},             {"(/a/b)", 1, 1},
      {"/", 0, 0},             {"C:", 0, 0},          {"~", 0, 0},                 {"x", 5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pathStartLength(c.text, c.pos), c.length) << c.text << " @" << c.pos;
}

TEST(Anonymise, KeptExtensions) {
  const TextCase cases[] = {
      {"budget.json", ".json"},   {"Budget.JSON", ".json"},   {"C:\\a.b\\photo.Png", ".png"},
      {"/x/y.qmere", ".qmere"},   {"font.woff2", ".woff2"},   {"notes.docx", ""},
      {"archive.tar.gz", ""},     {".json", ""},              {"/x/.json", ""},
      {"noextension", ""},        {"a.json/", ""},            {"1.1.0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(keptExtension(c.in), c.out) << c.in;
}

// A path runs to the end of what can be one: blanks, brackets and the like
// are in many folders' names ("C:\\Users\\John Smith"), so only a double
// quote, a line end or the end of the text ends one; a path in single quotes
// ends at the line's last single quote; a drive or network path also ends
// at a character no Windows name holds.
TEST(Anonymise, PathsAndFileNames) {
  const TextCase cases[] = {
      {"Opened ~\\Documents\\budget.json", "Opened ~/<path>.json"},
      {"C:\\Temp\\x.bin failed", "<path>"},
      {"cannot read D:\\Zo\u00eb \u00d8stergaard\\Budgets\\taxes 2026", "cannot read <path>"},
      {"cannot read C:\\Users\\John Smith\\budget.json: Access is denied.",
       "cannot read <path>.json: Access is denied."},
      {"\"C:\\Program Files\\Quillmere\\qmere.exe\" started", "\"<path>\" started"},
      {"\\\\server\\share (2)\\f.zip|x", "<path>.zip|x"},
      {"C:\\a\\b?c*d<e>f", "<path>?c*d<e>f"},
      {"C:\\O'Brien\\x.txt", "<path>.txt"},
      {"'C:\\O'Brien\\x.txt' is gone", "'<path>.txt' is gone"},
      {"report.pdf saved", "<file>.pdf saved"},
      {"version 1.1.0", "version 1.1.0"},
      {"/usr", "/usr"},
      {"/usr/lib", "<path>"},
      {"x=/tmp/a", "x=<path>"},
      {"--data=/srv/budgets/a.json", "--data=<path>.json"},
      {"could not read /srv/Zo\u00eb \u00d8stergaard/taxes (2026).pdf", "could not read <path>.pdf"},
      {"/home/ann/a b.json: Permission denied", "<path>"},
      {"(/home/x/a.PNG), [f.zip]", "(<path>"},
      {"/\u00d6lfarbe/bilder", "<path>"},
      {"first /home/ann/x y\nsecond /srv/z\r\nthird", "first <path>\nsecond <path>\r\nthird"},
      {"'/home/o'brien/notes.txt' not found", "'<path>.txt' not found"},
      {"\"/srv/a b.csv\" and \"/srv/c.csv\"", "\"<path>.csv\" and \"<path>.csv\""},
      {"budget.json", "<file>.json"},
      {"Budget.JSON", "<file>.json"},
      {"\u00d8stergaard.pdf saved", "<file>.pdf saved"},
      {".json", ".json"},
      {"notes.docx", "notes.docx"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"a-b_c.csv|x.txt", "<file>.csv|<file>.txt"},
      {"file:budget.json", "<file>.json"},  // ":" does not end a word
      {"a=b.json", "<file>.json"},
      {"DATA=/srv/x/budget.csv", "DATA=<path>.csv"},  // a path that opens inside a word ends it
      {"file:C:\\x\\y.pdf", "file:<path>.pdf"},
      {"caf\xe9 /tmp/x\xff/y", "caf\xe9 <path>"},  // other bytes pass through
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskPaths(c.in), c.out) << c.in;
}

TEST(Anonymise, NamesOnlyAsWholeWordsOfThreeOrMore) {
  struct Case {
    std::string text, word, out;
  };
  const Case cases[] = {
      {"alice's file", "alice", "<user>'s file"},
      {"malice", "alice", "malice"},
      {"Alice and ALICE", "alice", "<user> and <user>"},
      {"alice_x alice-x alice1", "alice", "alice_x alice-x alice1"},
      {"x.alice.y", "alice", "x.<user>.y"},
      {"alicealice alice", "alice", "alicealice <user>"},
      {"al is here", "al", "al is here"},  // two letters are never replaced
      // A name with characters that are no word characters stands whole
      // where it overlaps an occurrence that is not.
      {"yx.x.x", "x.x", "yx.<user>"},
      {"X\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9", "X\u00e9<user>"},
      // Nor is a name left that stands whole only beside the placeholder of
      // one just replaced.
      {"\u00d8sen\u00d8sen", "\u00d8sen", "<user><user>"},
      {"sen\u00d8sen\u00d8", "sen\u00d8", "<user><user>"},
      {"anything", "", "anything"},
      // Inside a placeholder the name tells nothing; only outside is it masked.
      {"<path> and path", "path", "<path> and <user>"},
      {"<file>.pdf <email>", "file", "<file>.pdf <email>"},
      {"<user>", "user", "<user>"},
      {"<PATH>", "path", "<<user>>"},             // not a spelling the rewriting writes
      {"<path>.pdf", "path>.pdf", "<<user>"},     // reaches out of the placeholder
  };
  for (const auto& c : cases) EXPECT_EQ(replaceWord(c.text, c.word, "<user>"), c.out) << c.text;
}

// A user or computer called like a placeholder would otherwise break what the
// earlier steps wrote: "<path>" turned to "<<user>>" shows the user's name, and
// a broken "<" could finish the spelling of the home folder.
TEST(Anonymise, NamesThatSpellAPlaceholderLeaveThePlaceholdersWhole) {
  const AnonymizeNames placeholderNames{"/home/path", "path", "user"};
  const AnonymizeNames fileAndEmail{"/home/file", "file", "email"};
  const AnonymizeNames oddHome{"/\x91" "e\n<", "path>", "\xef"};
  struct Case {
    const AnonymizeNames* names;
    std::string in, out;
  };
  const Case cases[] = {
      {&placeholderNames, "path on user read /etc/x.pdf", "<user> on <computer> read <path>.pdf"},
      {&placeholderNames, "/home/path/notes.txt", "~/<path>.txt"},
      {&fileAndEmail, "file on email saved budget.csv for ann@example.com",
       "<user> on <computer> saved <file>.csv for <email>"},
      // The home folder ends in "<": a broken "<path>" would have put it back.
      {&oddHome, "/\x91" "e\n/home/ann/x", "/\x91" "e\n<path>"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, *c.names), c.out) << c.in;
}

// Windows compares paths without case and writes COMPUTERNAME in capitals:
// the home folder and the names are found in any case of any script,
// including letters whose two cases take a different number of bytes.
TEST(Anonymise, CaseIsFoldedForEveryLetter) {
  const AnonymizeNames windows{"C:\\Users\\Zo\u00eb \u00d8stergaard", "Zo\u00eb \u00d8stergaard", "DESKTOP-\u00c5SA"};
  const AnonymizeNames linuxNames{"/home/gro\u00dfmann", "\u03c3\u03bf\u03c6\u03af\u03b1", "kim-pc"};
  struct Case {
    const AnonymizeNames* names;
    std::string in, out;
  };
  const Case cases[] = {
      {&windows, "C:\\USERS\\ZO\u00cb \u00d8STERGAARD\\x", "~/<path>"},
      {&windows, "c:/users/zo\u00eb \u00f8stergaard/Budgets/taxes 2026.pdf", "~/<path>.pdf"},
      {&windows, "ZO\u00cb \u00d8STERGAARD on desktop-\u00e5sa", "<user> on <computer>"},
      {&windows, "Button: zo\u00eb \u00f8stergaard's", "Button: <user>'s"},
      {&windows, "cannot read D:\\Zo\u00eb \u00d8stergaard\\Budgets\\taxes 2026", "cannot read <path>"},
      // U+1E9E folds to U+00DF: three bytes found where the home has two.
      {&linuxNames, "/HOME/GRO\u1e9eMANN/x", "~/<path>"},
      {&linuxNames, "\u03a3\u039f\u03a6\u038a\u0391 and \u03c3\u03bf\u03c6\u03af\u03b1", "<user> and <user>"},
      // U+212A KELVIN SIGN folds to "k".
      {&linuxNames, "\u212aIM-PC", "<computer>"},
      {&linuxNames, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, *c.names), c.out) << c.in;

  EXPECT_EQ(anonymiseHome("/HOME/GRO\u1e9eMANN\u1e9e", "/home/gro\u00dfmann"), "~\u1e9e");
  EXPECT_EQ(replaceWord("\u00c6\u00d8 \u00e6\u00f8", "\u00e6\u00f8", "<user>"), "\u00c6\u00d8 \u00e6\u00f8");  // two letters
  EXPECT_EQ(replaceWord("\u00c5SA, \u00e5sa-x", "\u00e5sa", "<user>"), "<user>, \u00e5sa-x");
}

TEST(Anonymise, PathOpeningsAfterALongPathPrefixARootOrABlankOrQuoteOfAnyScript) {
  struct Case {
    std::string text;
    std::size_t pos;
    int length;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\x", 0, 7},          {"\\\\.\\C:\\x", 0, 7},      {"\\\\?\\UNC\\s\\x", 0, 4},
      {"\\\\?\\", 0, 4},               {"\\\\?x\\y", 0, 2},         {"\\Users\\x", 0, 1},
      {"x=\\Users\\x", 2, 1},          {"\\Users", 0, 0},          {"\\ Users\\x", 0, 0},
      {"/Zo\u00eb Roe/t", 0, 1},       {"/a b/", 0, 0},            {"/a b/ c", 0, 0},
      {"/a b(c/d", 0, 0},              {"\u201c/a/b", 3, 1},        {"\u00ab/a/b", 2, 1},
      {"\u2018C:\\x", 3, 3},           {"\u00a0/a/b", 2, 1},        {"\u3000/a/b", 3, 1},
      {"\u00e9/a/b", 2, 0},            {"\xe2\x80/a/b", 2, 0},      {"\x9c/a/b", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pathStartLength(c.text, c.pos), c.length) << c.text << " @" << c.pos;
}

// Paths that kept a name before: a long or device path's "?" or drive colon
// ended it at once, a path from the root without a drive or a first folder
// with a blank did not open, nor one after a quotation mark outside ASCII.
TEST(Anonymise, LongRootedAndQuotedPathsAreMaskedWhole) {
  const TextCase cases[] = {
      {"\\\\?\\C:\\Users\\Zo\u00eb Roe\\taxes.txt", "<path>.txt"},
      {"open \\\\?\\UNC\\server\\Zo\u00eb Roe\\a.pdf: denied", "open <path>.pdf: denied"},
      {"\\\\.\\C:\\Users\\Zo\u00eb Roe\\x", "<path>"},
      {"\\Users\\Zo\u00eb Roe\\taxes.txt: denied", "<path>.txt: denied"},
      {"cannot read \\Users\\Zo\u00eb Roe\\Budgets\\taxes 2026", "cannot read <path>"},
      {"/Zo\u00eb Roe/taxes 2026/x", "<path>"},
      {"read /Zo\u00eb Roe/taxes 2026/x.csv", "read <path>.csv"},
      {"\u201c/home/zo\u00eb/taxes.txt\u201d", "\u201c<path>"},
      {"saved \u00ab/home/zo\u00eb/x\u00bb", "saved \u00ab<path>"},
      {"\u201eC:\\Users\\Zo\u00eb\\a.txt\u201c", "\u201e<path>"},
      {"read\u00a0/home/zo\u00eb/x", "read\u00a0<path>"},
      {"\u300c/srv/zo\u00eb/x\u300d", "\u300c<path>"},
      // Still no path: a slash glued to a letter, and words around a slash.
      {"\u00e9/home/zo\u00eb/x", "\u00e9/home/zo\u00eb/x"},
      {"either /a or b/", "either /a or b/"},
      {"\\\\?", "<path>?"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskPaths(c.in), c.out) << c.in;
}

// The Turkish I: simple case folding leaves capital I with a dot and small i
// without one apart from I and i, yet "I\u015f\u0131k" is "I\u015eIK" in capitals.
TEST(Anonymise, TurkishIsOfEitherCaseAreOneLetter) {
  const AnonymizeNames windows{"C:\\Users\\I\u015f\u0131k Y\u0131ld\u0131z", "I\u015f\u0131k Y\u0131ld\u0131z",
                               "I\u015eIK-PC"};
  const AnonymizeNames dotted{"/home/\u0130pek", "\u0130pek", "ipek-pc"};
  struct Case {
    const AnonymizeNames* names;
    std::string in, out;
  };
  const Case cases[] = {
      {&windows, "I\u015eIK YILDIZ saved", "<user> saved"},
      {&windows, "i\u015fik yildiz on \u0131\u015f\u0131k-pc", "<user> on <computer>"},
      {&windows, "C:\\USERS\\I\u015eIK YILDIZ\\x", "~/<path>"},
      {&windows, "c:\\users\\\u0131\u015f\u0131k y\u0131ld\u0131z\\Budgets\\taxes 2026.pdf", "~/<path>.pdf"},
      {&dotted, "ipek, IPEK, \u0131pek and \u0130PEK on IPEK-PC", "<user>, <user>, <user> and <user> on <computer>"},
      {&dotted, "/HOME/IPEK/x", "~/<path>"},
      {&dotted, "ipekpc and ipek_pc", "ipekpc and ipek_pc"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, *c.names), c.out) << c.in;
}

// Names glued together stand whole only once their neighbours are replaced,
// one name or the two in turn, from either end of the run: every one of a
// long run is replaced, and a run with no end to start from stays.
TEST(Anonymise, LongRunsOfGluedNamesAreReplacedWhole) {
  const AnonymizeNames nordic{"/home/x", "\u00d8sen", "sen\u00d8"};
  const AnonymizeNames fromTheRight{"/home/jose", "jos\u00e9", "desk\u00f8"};
  const AnonymizeNames fromTheLeft{"/home/x", "\u00d8sen", "\u00d8desk"};
  const AnonymizeNames ann{"/home/ann", "ann", "ann-pc"};
  const auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const AnonymizeNames* names;
    std::string in, out;
  };
  const Case cases[] = {
      {&nordic, times("\u00d8sen", 300), times("<user>", 300)},
      {&nordic, "x" + times("sen\u00d8", 300), "xsen\u00d8" + times("<computer>", 299)},
      {&fromTheRight, times("jos\u00e9desk\u00f8", 200), times("<user><computer>", 200)},
      {&fromTheLeft, times("\u00d8sen\u00d8desk", 200), times("<user><computer>", 200)},
      {&fromTheLeft, "x" + times("\u00d8sen\u00d8desk", 200), "x" + times("\u00d8sen\u00d8desk", 200)},
      {&ann, times("<ann>", 300), times("<<user>>", 300)},
      {&ann, times("ann", 300), times("ann", 300)},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, *c.names), c.out) << c.in.substr(0, 40);
}

// A text longer than the bound keeps the lines that end within it; the line
// across the bound is dropped whole with the rest, since cut inside, an
// address or a path would no longer read as one and stay as it was.
TEST(Anonymise, TextPastTheBoundIsDroppedNotKeptUnmasked) {
  const AnonymizeNames names{"/home/ann", "ann", "ann-pc"};
  // Lines of exactly `size` bytes in all, and what they are masked to.
  const auto lines = [](std::size_t size) {
    const std::string line = "opened /srv/data/budget.json\n";
    std::string text(size % line.size(), 'x');
    if (!text.empty()) text.back() = '\n';
    for (std::size_t n = size / line.size(); n > 0; --n) text += line;
    return text;
  };
  const auto masked = [](std::size_t size) {
    std::string text(size % 29, 'x');
    if (!text.empty()) text.back() = '\n';
    for (std::size_t n = size / 29; n > 0; --n) text += "opened <path>.json\n";
    return text;
  };
  const std::string personal = "ann mailed zo\u00eb.roe@example.com from /home/ann/x on ann-pc\n";
  const std::size_t bound = kAnonymizedBytes;
  ASSERT_EQ(lines(bound).size(), bound);
  ASSERT_EQ(anonymize(lines(bound), names), masked(bound));

  const struct {
    std::string in, out;
  } cases[] = {
      {lines(bound) + personal, masked(bound)},
      {lines(bound - 10) + personal, masked(bound - 10)},
      {lines(bound - 1) + "\r\n" + personal, masked(bound - 1) + "\r"},
      // No line ends within the bound: nothing is kept.
      {std::string(bound - 10, 'x') + personal, ""},
      // The bound's size is masked whole.
      {std::string(bound - personal.size() + 1, '\n') + personal.substr(0, personal.size() - 1),
       std::string(bound - personal.size() + 1, '\n') + "<user> mailed <email> from ~/<path>"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, names), c.out) << c.in.size();
}

TEST(Anonymise, StackPathsStartAtTheirSourceFolder) {
  const TextCase cases[] = {
      {"C:\\work\\app\\src\\main(42) run", "src\\main(42) run"},
      {"  run() at /build/app/src/ui/x.cpp:3", "  run() at src/ui/x.cpp:3"},
      {"/usr/lib/a \\x\\src\\b", "/usr/lib/a src\\b"},  // "\src\" comes before "/lib/" in the list
      {"f in /usr/lib/x86_64-linux-gnu/libc.so.6", "f in lib/x86_64-linux-gnu/libc.so.6"},
      {"no marker here", "no marker here"},
      {"\n\nfirst\r\nsecond\rthird\n", "first\nsecond\nthird\n"},
      {"a\n\nb", "a\n\nb"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimStackPaths(c.in), c.out) << c.in;
}

TEST(Anonymise, WholeRewritingOnAWindowsAndALinuxMachine) {
  const AnonymizeNames windows{"C:\\Users\\Ann", "ann", "ANN-PC"};
  const AnonymizeNames linuxNames{"/home/test.user", "test.user", "crashbox"};
  // A computer name that could not be found replaces nothing.
  const AnonymizeNames nameless{"/home/test.user", "test.user", ""};
  // Each name stands whole only beside the other's placeholder.
  const AnonymizeNames glued{"/home/jose", "jos\u00e9", "desktop"};
  struct Case {
    const AnonymizeNames* names;
    std::string in, out;
  };
  const Case cases[] = {
      {&windows, "C:\\Users\\Ann\\x", "~/<path>"},
      {&windows, "c:/users/ann/x", "~/<path>"},
      {&windows, "Opened C:\\Users\\Ann\\Documents\\budget.json", "Opened ~/<path>.json"},
      {&windows, "ann on ann-pc wrote ann@example.com", "<user> on <computer> wrote <email>"},
      {&windows, "Button: Save", "Button: Save"},
      {&linuxNames, "Opened /home/test.user/Documents/budget.json", "Opened ~/<path>.json"},
      {&linuxNames, "path=/home/test.user/notes.txt", "path=~/<path>.txt"},
      {&linuxNames, "XDG_DATA_HOME=/home/test.user/.local/share", "XDG_DATA_HOME=~/<path>"},
      {&linuxNames, "Mail test.user@example.com", "Mail <email>"},
      {&linuxNames, "Button: test.user on CRASHBOX", "Button: <user> on <computer>"},
      {&linuxNames, "could not read /srv/data/crashbox/budget.json", "could not read <path>.json"},
      {&linuxNames, "List: caf\xe9", "List: caf\xe9"},
      {&linuxNames, "", ""},
      {&nameless, "crashbox", "crashbox"},
      {&glued, "jos\u00e9desktop", "<user><computer>"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize(c.in, *c.names), c.out) << c.in;
}

}  // namespace
}  // namespace qm::app
