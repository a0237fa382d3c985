// The release index and manifest rules as tables: reading the service's
// answer, the signature check with manifests signed by the test key through
// python3-cryptography, the manifest's entries, versions, the file choice,
// the download check and the two small texts.
#include "service/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "codecs/sha2.h"
#include "service/support/service_testing.h"

using namespace qm::service;
using namespace qm::service::testing;
using qm::base::Bytes;

namespace {

// Compared whole with the parser's error below, so a change to the wording there has to be made
// here too.
const std::string kNotFromService =
    "The answer that came back was not from quillmere.app's update service. A firewall or proxy on this network "
    "may be stopping Quillmere from reaching it: try again on another network, or download the newest version "
    "from https://quillmere.app/download.";

// A text the strict decoder refuses comes back as empty bytes rather than as an error, so a bad
// key or signature shows up as a failed comparison or check in the tests that use it.
Bytes decoded(const std::string& base64) {
  const auto bytes = qm::base::decodeBase64(base64);
  return bytes ? qm::base::toBytes(*bytes) : Bytes{};
}

// The >> stops at the first white space, so a line end after the key in the file never reaches the
// strict base64 decoder, which would refuse it.
Bytes testKey() {
  std::ifstream in(sourcePath("tests/service/data/update_key.pub"));
  std::string text;
  in >> text;
  return decoded(text);
}

}  // namespace

// ---- the release index -------------------------------------------------------------

TEST(UpdateResponse, RefusalsAndBodiesThatAreNoIndex) {
  struct Case {
    const char* body;
    bool ok;
    std::string error;
  };
  // Only an "error" that is a non-empty string counts as a refusal and is passed on word for word;
  // 7, null and "" are ignored. Anything that does not parse to a JSON object, such as an array, a
  // bare string, null or the object cut off before its brace, gets the general message. An empty
  // object is a valid answer that offers nothing.
  const std::vector<Case> cases = {
      {R"({"error":"Updates are paused for maintenance.","version":"9.0"})", false,
       "Updates are paused for maintenance."},
      {R"({"error":"","version":"1.2.0"})", true, ""},
      {R"({"error":7,"version":"1.2.0"})", true, ""},
      {R"({"error":null})", true, ""},
      {"<!DOCTYPE html><html><body>Sign in to the hotel network</body></html>", false, kNotFromService},
      {R"([{"version":"1.2.0"}])", false, kNotFromService},
      {"", false, kNotFromService},
      {"null", false, kNotFromService},
      {R"("1.2.0")", false, kNotFromService},
      {R"({"version":"1.2.0")", false, kNotFromService},
      {"{}", true, ""},
  };
  for (const Case& c : cases) {
    const UpdateResponse r = parseUpdateResponse(c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
    // The first row carries version "9.0" beside its error, so this shows that a refusal leaves
    // nothing half read: no caller can find a release in an answer that was not ok.
    if (!c.ok) {
      EXPECT_EQ(r.index, UpdateIndex{}) << c.body;
      EXPECT_EQ(r.major, UpdateIndex{}) << c.body;
    }
  }
}

TEST(UpdateResponse, FieldsReadAsTextsAndTheBaseLosesTrailingSlashes) {
  // 64 bytes is the length of a real signature. Base64 uses no character that JSON must escape, so
  // the text can be spliced into the body below as it is.
  const std::string sig = qm::base::encodeBase64(std::string(64, '\x5a'));
  const UpdateResponse r = parseUpdateResponse(R"({"version":"1.2.0","manifest":"{\"version\":\"1.2.0\"}\r\n",)"
                                               R"("base":"https://dl.example//releases/1.2.0//","notes_url":)"
                                               R"("https://quillmere.app/notes","signature":")" +
                                               sig + R"(","extra":[1,2]})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.index.version, "1.2.0");
  // The manifest travels as a string inside the index, and its final CR LF must survive: the
  // signature is checked over these very bytes, so trimming or reparsing them here would make a
  // good signature fail.
  EXPECT_EQ(r.index.manifest, "{\"version\":\"1.2.0\"}\r\n");
  // Both slashes at the end go, while the double slash after the host stays: only the tail is
  // trimmed, the address is not otherwise tidied.
  EXPECT_EQ(r.index.base, "https://dl.example//releases/1.2.0");
  EXPECT_EQ(r.index.notes_url, "https://quillmere.app/notes");
  EXPECT_EQ(r.index.signature, Bytes(64, 0x5a));
  EXPECT_EQ(r.major, UpdateIndex{});

  struct Case {
    const char* body;
    UpdateIndex expected;
  };
  // A field of the wrong type reads as empty without spoiling the rest of the answer. The expected
  // values are in the order version, manifest, signature, base, notes_url. A base of nothing but
  // slashes trims down to the empty text, and "AAAA" is the one valid signature text here, giving
  // three zero bytes.
  const std::vector<Case> cases = {
      {R"({"version":120,"manifest":{"a":1},"base":["x"],"notes_url":false,"signature":null})", {}},
      {R"({"base":"///"})", {}},
      {R"({"base":"https://a/b"})", {"", "", {}, "https://a/b", ""}},
      // Strict base64: whitespace, the URL-safe alphabet, a missing "=" or a
      // stray character give no signature.
      {R"({"signature":"AAAA AAAA"})", {}},
      {R"({"signature":"AA-_"})", {}},
      {R"({"signature":"AAA"})", {}},
      {R"({"signature":"AA*A"})", {}},
      {R"({"signature":"AAAA"})", {"", "", Bytes(3, 0), "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseUpdateResponse(c.body).index, c.expected) << c.body;
}

TEST(UpdateResponse, MajorIsReadOnlyFromAnObject) {
  EXPECT_EQ(parseUpdateResponse(R"({"version":"1.2","major":{"version":"2.0","base":"https://m/"}})").major,
            (UpdateIndex{"2.0", "", {}, "https://m", ""}));
  for (const char* body : {R"({"major":null})", R"({"major":["2.0"]})", R"({"major":"2.0"})", R"({})"})
    EXPECT_EQ(parseUpdateResponse(body).major, UpdateIndex{}) << body;
}

// ---- the signature -----------------------------------------------------------------

// The test key's private half is published beside it: no build may trust it,
// the test build included (it is the same library the program links).
TEST(VerifyManifest, NoBuildTrustsTheTestKey) {
  const std::string text = "{\"version\":\"9.9.9\",\"files\":[]}";
  const auto signature = signWithTestKey(text);
  if (!signature) GTEST_SKIP() << "python3-cryptography is not installed (tools/install-deps test)";
  // This needs the built-in key list, so it holds only while no other test has left its own keys
  // set; that is why each test that sets keys also puts them back.
  for (const Bytes& key : trustedUpdateKeys()) EXPECT_NE(key, testKey());
  EXPECT_FALSE(verifyManifest(text, decoded(*signature)));
  // Handed in, as the updater's tests do, it is trusted alone.
  setUpdateKeysForTesting(std::vector<Bytes>{testKey()});
  // Keys set this way replace the built-in list instead of joining it, so the list is exactly the
  // one key.
  EXPECT_EQ(trustedUpdateKeys(), std::vector<Bytes>{testKey()});
  EXPECT_TRUE(verifyManifest(text, decoded(*signature)));
  // Passing nullopt brings the built-in list back, and the same text and signature that passed a
  // moment ago are refused again.
  setUpdateKeysForTesting(std::nullopt);
  EXPECT_FALSE(verifyManifest(text, decoded(*signature)));
}

// With a small-order key, R = the neutral point and S = 0 verify any text:
// such a key is never trusted.
TEST(VerifyManifest, AKeyOfSmallOrderIsNeverTrusted) {
  // A point is stored as its y coordinate, lowest byte first, so y = 1 is a 1 followed by 31 zero
  // bytes. Used as the key A and as R with S = 0, it satisfies S*B = R + k*A for every k, and the
  // text only enters through k.
  Bytes neutral(32, 0);
  neutral[0] = 1;
  Bytes forged = neutral;
  // The signature is R followed by S: growing the 32 bytes to 64 with zeros appends S = 0.
  forged.resize(64, 0);
  setUpdateKeysForTesting(std::vector<Bytes>{neutral, Bytes(32, 0)});
  // The rule is applied to the list itself, so even keys set for a test are filtered out, leaving
  // nothing to verify with.
  EXPECT_TRUE(trustedUpdateKeys().empty());
  EXPECT_FALSE(verifyManifest("{\"version\":\"9.9.9\"}", forged));
  setUpdateKeysForTesting(std::nullopt);
  // Keys handed to the check directly meet the same rule.
  EXPECT_FALSE(verifyManifest("{\"version\":\"9.9.9\"}", forged, {neutral}));
  // The text differs from the one above by a line end, which the forged signature would not
  // notice; each key in a longer list has to be refused on its own.
  EXPECT_FALSE(verifyManifest("{\"version\":\"9.9.9\"}\n", forged, {Bytes(32, 0), neutral}));
}

TEST(VerifyManifest, LineEndsSignaturesAndKeys) {
  const std::string lf = "{\n  \"version\": \"1.2.0\",\n  \"files\": []\n}\n";
  std::string crlf;
  // Built from the first text, so the two differ in their line ends and nowhere else.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto lfSigned = signWithTestKey(lf);
  const auto crlfSigned = signWithTestKey(crlf);
  if (!lfSigned || !crlfSigned) GTEST_SKIP() << "python3-cryptography is not installed (tools/install-deps test)";
  const Bytes sigLf = decoded(*lfSigned), sigCrlf = decoded(*crlfSigned);
  ASSERT_EQ(sigLf.size(), 64u);
  setUpdateKeysForTesting(std::vector<Bytes>{testKey()});
  // Puts the built-in keys back however the test body is left, since the list outlives this test
  // and later ones rely on it.
  struct Reset {
    ~Reset() { setUpdateKeysForTesting(std::nullopt); }
  } reset;

  EXPECT_TRUE(verifyManifest(lf, sigLf));
  EXPECT_TRUE(verifyManifest(crlf, sigCrlf));
  // Signed with CR LF, stored and served with LF: the second form verifies.
  EXPECT_TRUE(verifyManifest(lf, sigCrlf));
  // Signed with LF, served with CR LF: a text with a carriage return is taken
  // only as it came.
  EXPECT_FALSE(verifyManifest(crlf, sigLf));
  // One changed byte, a short or empty signature, another key, no key.
  std::string changed = lf;
  // Turns "1.2.0" into "2.2.0" at the same length, so nothing but the signature can tell the two
  // texts apart.
  changed[changed.find("1.2.0")] = '2';
  EXPECT_FALSE(verifyManifest(changed, sigLf));
  EXPECT_FALSE(verifyManifest(lf, Bytes(sigLf.begin(), sigLf.end() - 1)));
  EXPECT_FALSE(verifyManifest(lf, Bytes{}));
  EXPECT_FALSE(verifyManifest(lf, sigLf, {decoded("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}));
  // A list passed as the third argument is used instead of the trusted one: the test key is still
  // set above, yet an empty list verifies nothing.
  EXPECT_FALSE(verifyManifest(lf, sigLf, {}));
  // A refused key at the front does not end the search; the next one is still tried.
  EXPECT_TRUE(verifyManifest(lf, sigLf, {Bytes(32, 0), testKey()}));
  // A signature text that is no strict base64 reads as no signature at all.
  EXPECT_FALSE(verifyManifest(lf, parseUpdateResponse(R"({"signature":" )" + *lfSigned + R"("})").index.signature));
}

// ---- the manifest ------------------------------------------------------------------

TEST(ParseManifest, EntriesAndTheNamesThatAreDropped) {
  // The first eight entries are dropped: a name holding a slash or backslash, starting with a dot,
  // empty or missing, and entries that are no objects. The JSON "a\\b.exe" is a name with a single
  // backslash. Dots inside a name do no harm, so "u..v" stays. A dropped entry does not stop the
  // ones after it from being read.
  const UpdateManifest m = parseManifest(R"({"version":"1.2.0","files":[
      {"file":"../x.exe","os":"linux","arch":"x64","kind":"tar","size":1,"sha256":"aa"},
      {"file":"sub/x.exe","os":"linux"},
      {"file":"a\\b.exe","os":"linux"},
      {"file":".hidden","os":"linux"},
      {"file":"","os":"linux"},
      {"os":"linux"},
      "x.exe",
      17,
      {"file":"x.exe","os":"linux","arch":"x64","kind":"tar","size":1234,"sha256":"ABCDEF0123"},
      {"file":"y.tar.gz","os":7,"arch":null,"kind":["tar"],"size":1234.0,"sha256":5},
      {"file":"z","size":"1234"},
      {"file":"w","size":18446744073709551615},
      {"file":"v","size":-5},
      {"file":"u..v","size":9223372036854775807}]})");
  EXPECT_EQ(m.version, "1.2.0");
  // The order is os, arch, kind, file, size, sha256, unlike the JSON above. A size counts only as
  // an integer that fits 64 signed bits: 1234.0, "1234" and 18446744073709551615 become 0, while
  // -5 is kept as it is. The digest is lower-cased here, which the download check depends on.
  const std::vector<ManifestFile> expected = {
      {"linux", "x64", "tar", "x.exe", 1234, "abcdef0123"},
      {"", "", "", "y.tar.gz", 0, ""},
      {"", "", "", "z", 0, ""},
      {"", "", "", "w", 0, ""},
      {"", "", "", "v", -5, ""},
      {"", "", "", "u..v", 9223372036854775807, ""},
  };
  EXPECT_EQ(m.files, expected);
}

TEST(ParseManifest, ATextThatIsNoObjectIsTheEmptyManifest) {
  for (const char* text : {"", "[]", "not json", "null", R"({"version":"1.2.0","files":{"file":"x"}})",
                           R"({"version":["1.2.0"]})"}) {
    const UpdateManifest m = parseManifest(text);
    EXPECT_TRUE(m.files.empty()) << text;
    // The row with "files" has a readable version, so it is left out here and checked after the
    // loop: a "files" that is no array costs the entries but not the version.
    if (std::string(text).find("files") == std::string::npos) {
      EXPECT_EQ(m.version, "") << text;
    }
  }
  EXPECT_EQ(parseManifest(R"({"version":"1.2.0","files":{"file":"x"}})").version, "1.2.0");
}

// ---- versions ----------------------------------------------------------------------

TEST(Versions, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Missing numbers count as 0, and so does a part that is no plain number, such as the "x" in
  // "1.x". With equal numbers, a version with a suffix ranks below the one without. "+" starts a
  // suffix just as "-" does, so "1.0.0+7" is older than "1.0.0" and equal to "1.0.0-7". One "_"
  // between digits is skipped, but a leading or doubled one makes the part 0.
  const std::vector<Case> cases = {
      {"1.1.0", "1.1", 0},
      {"1.2.0-rc.1", "1.2.0", -1},
      {"1.2.0-rc.10", "1.2.0-rc.9", 1},
      {" \tV2.0\n\v\f\r", "2", 0},
      {"1.x", "1.0", 0},
      {"1.0-RC1", "1.0-rc1", 0},
      {"v1.10", "1.9", 1},
      {"1.0.0+7", "1.0.0", -1},
      {"1.0.0+7", "1.0.0-7", 0},
      {"1.2.0", "1.1.0", 1},
      {"1.1.0", "1.1.0", 0},
      {"0.9", "1.1.0", -1},
      {"2", "1.99.99", 1},
      {"1..2", "1.0.2", 0},
      {"", "0", 0},
      {"", "0.0.1", -1},
      {"1_000", "1000", 0},
      {"1__0", "0", 0},
      {"_1", "0", 0},
      {"1.+2", "1.2", -1},      // the "+" starts the suffix: numbers 1 and 0, suffix "2"
      {"9223372036854775807", "9223372036854775806", 1},
      {"9223372036854775808", "0", 0},   // beyond the 64-bit range: 0
      {"vv1", "0", 0},
      {"1.0-beta", "1.0-rc", -1},
      {"1.0-rc.2", "1.0-rc.10", -1},
      {"1.0-a1000000000", "1.0-a2000000000", 0},
      {"1.0-rc", "1.0-rc.1", -1},
      {"1.0-", "1.0", 0},             // nothing after the "-": the same empty suffix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // The swapped pair must give the opposite sign, so each row also guards against an order that
    // depends on which side a version stands.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(Versions, ParseVersion) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> numbers;
    const char* suffix;
  };
  // The first "-" or "+" ends the numbers, and later ones belong to the suffix: "1.0+build-7"
  // gives {1, 0} and "build-7". There is at least one number in each result, so "" and "-5" both
  // start with 0.
  const std::vector<Case> cases = {
      {"1.2.0-rc.1", {1, 2, 0}, "rc.1"},
      {"v1.10", {1, 10}, ""},
      {"1..2", {1, 0, 2}, ""},
      {"", {0}, ""},
      {"1.0+build-7", {1, 0}, "build-7"},
      {"-5", {0}, "5"},
      {"1.2_3", {1, 23}, ""},
      {"1.2x", {1, 0}, ""},
      {"1.", {1, 0}, ""},
      {"V", {0}, ""},
  };
  for (const Case& c : cases) {
    const VersionParts p = parseVersion(c.text);
    EXPECT_EQ(p.numbers, c.numbers) << c.text;
    EXPECT_EQ(p.suffix, c.suffix) << c.text;
  }
}

TEST(Versions, NaturalCompare) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Runs of digits compare by value, so 2 comes before 10 and "007" equals "7"; the two ten-digit
  // runs, however, compare as equal although they differ. Letter case is ignored, a text comes
  // before a longer one it begins, digits come before letters, and "é" comes after "z".
  const std::vector<Case> cases = {
      {"rc.2", "rc.10", -1}, {"beta", "rc", -1},     {"RC1", "rc1", 0},
      {"a", "ab", -1},       {"", "", 0},            {"", "a", -1},
      {"007", "7", 0},       {"x9999999999", "x1000000000", 0},
      {"a2b", "a2c", -1},    {"é", "z", 1},          {"1a", "a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(naturalCompare(c.a, c.b), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(naturalCompare(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(Versions, VersionLabel) {
  struct Case {
    const char* version;
    const char* label;
  };
  // The first "-" becomes a blank and so does each dot after it: "1.2.0-rc.1" gives "1.2.0 RC 1".
  // A later "-" stays, as in "RC-1". A "+" suffix is shown untouched, and "1.0-" keeps the blank
  // with nothing behind it.
  const std::vector<Case> cases = {
      {"1.1.0", "1.1.0"},          {"1.2.0-rc.1", "1.2.0 RC 1"}, {"1.2.0-beta.2", "1.2.0 Beta 2"},
      {"2.0-rc2", "2.0 RC2"},      {"1.0-", "1.0 "},             {"1.0-Zeta", "1.0 Zeta"},
      {"1.0-1.2", "1.0 1 2"},      {"1.0-rc-1", "1.0 RC-1"},     {"1.0-éa", "1.0 éa"},
      {"1.0+7", "1.0+7"},
  };
  for (const Case& c : cases) EXPECT_EQ(versionLabel(c.version), c.label) << c.version;
}

// ---- the release file --------------------------------------------------------------

TEST(PickManifestFile, FirstMatchWithUniversalArchitectures) {
  const std::vector<ManifestFile> files = {
      {"windows", "x64", "exe", "a.exe", 1, ""},     {"linux", "arm64", "tar", "b.tar.gz", 1, ""},
      {"linux", "universal", "tar", "c.tar.gz", 1, ""}, {"linux", "x64", "tar", "d.tar.gz", 1, ""},
      {"linux", "x64", "deb", "e.deb", 1, ""},       {"Linux", "x64", "rpm", "f.rpm", 1, ""},
      {"linux", "X64", "appimage", "g.AppImage", 1, ""},
  };
  struct Case {
    const char* os;
    const char* arch;
    const char* kind;
    int index;
  };
  // The order of the files decides, not the closeness of the match: for x64 the universal tar at 2
  // wins over the exact one at 3, and for arm64 the exact one at 1 comes before it. Names are
  // compared with their case, so "Linux" and "X64" are never found. -1 means no file fits.
  const std::vector<Case> cases = {
      {"linux", "x64", "tar", 2},  {"linux", "arm64", "tar", 1}, {"linux", "x64", "deb", 4},
      {"linux", "x64", "rpm", -1}, {"linux", "x64", "appimage", -1}, {"windows", "x64", "exe", 0},
      {"windows", "x64", "msi", -1}, {"linux", "x64", "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(pickManifestFile(files, c.os, c.arch, c.kind), c.index) << c.kind;
  EXPECT_EQ(pickManifestFile({}, "linux", "x64", "tar"), -1);
}

TEST(VerifyDownload, ExactSizeAndDigestInEitherCase) {
  const std::string contents = "the release file's bytes";
  const std::string digest = qm::codecs::sha256Hex(qm::base::asBytes(contents));
  std::string upper = digest;
  // The cast matters because toupper is undefined for a negative char.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Going through the parser turns the upper-case digest into lower case, so this entry is
  // expected to match; the copies below each spoil one thing in it.
  const ManifestFile read = parseManifest(R"({"files":[{"file":"x","size":)" + std::to_string(contents.size()) +
                                          R"(,"sha256":")" + upper + R"("}]})")
                                .files.at(0);
  EXPECT_TRUE(verifyDownload(qm::base::asBytes(contents), read));
  EXPECT_TRUE(verifyDownloadDigest(digest, std::int64_t(contents.size()), read));

  const std::string shorter = contents.substr(0, contents.size() - 1);
  EXPECT_FALSE(verifyDownload(qm::base::asBytes(shorter), read));
  std::string changed = contents;
  // Flips the lowest bit, making the blank after "the" a "!". The size is unchanged, so only the
  // digest can catch it.
  changed[3] ^= 1;
  EXPECT_FALSE(verifyDownload(qm::base::asBytes(changed), read));
  ManifestFile shortDigest = read;
  shortDigest.sha256.pop_back();
  EXPECT_FALSE(verifyDownload(qm::base::asBytes(contents), shortDigest));
  ManifestFile raw = read;
  raw.sha256 = upper;  // never lower-cased: compared byte for byte
  EXPECT_FALSE(verifyDownload(qm::base::asBytes(contents), raw));
  // The parser lets negative sizes through, so they do reach this check and must be refused here.
  ManifestFile negative = read;
  negative.size = -1;
  EXPECT_FALSE(verifyDownload(qm::base::ByteView{}, negative));
  // The digest is right and the size is one too many: both have to match.
  EXPECT_FALSE(verifyDownloadDigest(digest, std::int64_t(contents.size()) + 1, read));
}

// Neither the base nor the notes' address is signed. Nothing is installed
// without the size and digest the signed manifest gives, so any https host
// may serve the files; but only a page of the host the index came from is
// offered as its notes.
TEST(ReleaseAddresses, FilesFromAnyHttpsHostNotesOnlyFromTheIndexsOwn) {
  const std::string index = "https://quillmere.app/app/update.json";
  struct Case {
    const char* address;
    bool base;
    bool notes;
  };
  const Case cases[] = {
      {"https://quillmere.app/releases", true, true},
      {"https://QUILLMERE.APP", true, true},
      {"https://dl.example/r/1.2.0", true, false},
      {"https://127.0.0.3/t/x/releases", true, false},
      {"https://quillmere.app.other.example/notes", true, false},
      {"http://quillmere.app/releases", false, false},
      {"HTTPS://quillmere.app/notes", false, false},
      {"http://dl.example/r", false, false},
      {"ftp://dl.example/r", false, false},
      {"//dl.example/r", false, false},
      {"https://quillmere.app:444/r", false, false},
      {"https://user@quillmere.app/r", false, false},
      {"https://quillmere.app@other.example/r", false, false},
      {"https:///r", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"", false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(downloadBaseAllowed(k.address), k.base) << k.address;
    EXPECT_EQ(notesAddressAllowed(k.address, index), k.notes) << k.address;
  }
  // An index fetched over anything but https vouches for no host.
  EXPECT_FALSE(notesAddressAllowed("https://quillmere.app/notes", "http://quillmere.app/app/update.json"));
}

TEST(DownloadUrl, BaseSlashAndFile) {
  // The parser strips the base's last slash and downloadUrl adds one of its own, so exactly one
  // stands before the file name.
  const UpdateResponse r = parseUpdateResponse(R"({"base":"https://dl.example/r/1.2.0/"})");
  EXPECT_EQ(downloadUrl(r.index, ManifestFile{"linux", "x64", "tar", "qmere-1.2.0.tar.gz", 1, ""}),
            "https://dl.example/r/1.2.0/qmere-1.2.0.tar.gz");
}
