/*
 * Turns the update service's answer into a checked release file. The index from
 * parseUpdateResponse carries the manifest text and its signature; that text has to pass
 * verifyManifest before the result of parseManifest can be relied on, because parsing checks no
 * signature. pickManifestFile then selects an entry, downloadUrl gives its address, and
 * verifyDownload holds the fetched bytes to that entry's size and digest. compareVersions orders
 * releases by age. The only changeable state is the test key list, which trustedUpdateKeys
 * consults on every call.
 */
#include "service/manifest.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "app/settings.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "codecs/sha2.h"
#include "service/ed25519.h"
#include "service/netclient.h"

#ifndef QM_UPDATE_KEY
#define QM_UPDATE_KEY ""
#endif

namespace qm::service {

using qm::base::Bytes;
using qm::base::ByteView;
using qm::base::Json;

namespace {

// The public half of the update-signing key, 44 base64 characters: a build
// setting (see the top-level CMakeLists.txt), empty when the build has none.
constexpr std::string_view kBuiltInUpdateKey = QM_UPDATE_KEY;

// Set by the tests only: the keys trusted instead of the built-in one, so
// that no build of the program carries the test key.
std::optional<std::vector<Bytes>> keysForTesting;

// Covers both a body that does not parse, such as an HTML page put in by a proxy, and JSON that is
// not an object.
std::string notFromTheService() {
  return "The answer that came back was not from " + std::string(app::kServiceHost) +
         "'s update service. A firewall or proxy on this network may be stopping Quillmere from reaching it: "
         "try again on another network, or download the newest version from " +
         std::string(kDownloadPage) + ".";
}

// A missing key and a value of another type both give the empty text, so callers need only one
// test: a "version" given as the number 2 reads as absent.
std::string textAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

UpdateIndex readIndex(const Json& object) {
  UpdateIndex index;
  index.version = textAt(object, "version");
  index.manifest = textAt(object, "manifest");
  // downloadUrl puts one slash between base and file name, so slashes at the end are cut here;
  // otherwise "/rel/" would lead to "/rel//name".
  index.base = textAt(object, "base");
  while (!index.base.empty() && index.base.back() == '/') index.base.pop_back();
  index.notes_url = textAt(object, "notes_url");
  // Text that does not decode leaves the signature without bytes, which the length check in
  // verifyManifest then turns down.
  if (auto bytes = base::decodeBase64(textAt(object, "signature"))) index.signature.assign(bytes->begin(), bytes->end());
  return index;
}

// An optional sign, then digits, each underscore right after a digit skipped;
// the whole piece or nothing.
std::int64_t versionNumber(std::string_view piece) {
  std::size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  // Gathered as a negative number so the 64-bit minimum fits too.
  std::int64_t value = 0;
  bool digits = false;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < piece.size(); ++i) {
    const char c = piece[i];
    // "1_000" reads as 1000, but "_1" and "1__0" read as 0, because there an underscore does not
    // directly follow a digit and falls through to the next test.
    if (c == '_' && i > 0 && piece[i - 1] >= '0' && piece[i - 1] <= '9') continue;
    if (c < '0' || c > '9') return 0;
    const int d = c - '0';
    // Stops before value * 10 - d would pass the 64-bit minimum. Division rounds toward zero,
    // which makes the bound exact: with value at -922337203685477580, d = 8 passes and gives the
    // minimum itself, while d = 9 raises the bound to -922337203685477579 and the piece reads as
    // 0.
    if (value < (kMin + d) / 10) return 0;
    value = value * 10 - d;
    digits = true;
  }
  if (!digits) return 0;
  if (negative) return value;
  // "12" was gathered as -12 and is returned as 12. The minimum has no positive counterpart in 64
  // bits, so 9223372036854775808 without a minus sign reads as 0, like larger numbers.
  return value == kMin ? 0 : -value;
}

}  // namespace

// ---- the release index -----------------------------------------------------------

UpdateResponse parseUpdateResponse(std::string_view body) {
  UpdateResponse r;
  Json json;
  try {
    json = base::parseJson(body);
  } catch (const std::exception&) {
    r.error = notFromTheService();
    return r;
  }
  if (!json.is_object()) {
    r.error = notFromTheService();
    return r;
  }
  // Tested before ok is set, so an answer with an error leaves both indexes empty, whatever else
  // it holds. An "error" that is not a string counts as none.
  if (std::string error = textAt(json, "error"); !error.empty()) {
    r.error = std::move(error);
    return r;
  }
  r.ok = true;
  r.index = readIndex(json);
  // ok asks only for an object, so single fields may still be empty. A "major" of another type is
  // passed over and does not spoil the main index.
  if (const auto major = json.find("major"); major != json.end() && major->is_object()) r.major = readIndex(*major);
  return r;
}

// ---- the signature -----------------------------------------------------------------

std::vector<Bytes> trustedUpdateKeys() {
  std::vector<Bytes> keys;
  // A list that is set but empty still replaces the built-in key; no manifest verifies then.
  if (keysForTesting) {
    keys = *keysForTesting;
  } else if (const auto key = base::decodeBase64(kBuiltInUpdateKey)) {
    keys.push_back(base::toBytes(*key));
  }
  // The build refuses such a key already; a small-order one would let any
  // manifest pass.
  std::erase_if(keys, [](const Bytes& key) { return !ed25519KeyUsable(key); });
  return keys;
}

void setUpdateKeysForTesting(std::optional<std::vector<Bytes>> keys) { keysForTesting = std::move(keys); }

bool verifyManifest(std::string_view manifest, ByteView signature, const std::vector<Bytes>& keys) {
  if (signature.size() != 64) return false;
  // Stays empty when the second form does not apply, which is also how the loop below knows to
  // skip it.
  std::string crlf;
  // Only a text without carriage returns gets the second form, and one
  // without line feeds would only repeat the first.
  if (manifest.find('\r') == std::string_view::npos && manifest.find('\n') != std::string_view::npos) {
    crlf.reserve(manifest.size() + manifest.size() / 16);
    for (char c : manifest) {
      // "a\nb" becomes "a\r\nb"; other bytes are copied unchanged, since the signature covers
      // every byte.
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
  }
  for (const Bytes& key : keys) {
    // Whoever hands the keys in: a small-order one lets any manifest pass.
    if (!ed25519KeyUsable(key)) continue;
    if (ed25519Verify(base::asBytes(manifest), signature, key)) return true;
    if (!crlf.empty() && ed25519Verify(base::asBytes(crlf), signature, key)) return true;
  }
  return false;
}

bool verifyManifest(std::string_view manifest, ByteView signature) {
  return verifyManifest(manifest, signature, trustedUpdateKeys());
}

// ---- the manifest ------------------------------------------------------------------

UpdateManifest parseManifest(std::string_view manifest) {
  UpdateManifest m;
  Json json;
  try {
    json = base::parseJson(manifest);
  } catch (const std::exception&) {
    return m;
  }
  if (!json.is_object()) return m;
  m.version = textAt(json, "version");
  const auto files = json.find("files");
  // The version read so far is kept, so a result can have a version and no files.
  if (files == json.end() || !files->is_array()) return m;
  for (const Json& entry : *files) {
    if (!entry.is_object()) continue;
    ManifestFile f;
    f.file = textAt(entry, "file");
    // The name becomes the last part of the download address, so it must be a plain file name:
    // separators and a leading dot, as in "..", would let it point elsewhere.
    if (f.file.empty() || f.file.front() == '.' || f.file.find_first_of("/\\") != std::string::npos) continue;
    f.os = textAt(entry, "os");
    f.arch = textAt(entry, "arch");
    f.kind = textAt(entry, "kind");
    // The JSON reader gives a signed integer wherever one fits, so an
    // unsigned one lies beyond the range; it, a float or a string reads as 0,
    // which no download matches.
    const auto size = entry.find("size");
    if (size != entry.end() && size->is_number_integer() && !size->is_number_unsigned())
      f.size = size->get<std::int64_t>();
    f.sha256 = base::toLowerAscii(textAt(entry, "sha256"));
    m.files.push_back(std::move(f));
  }
  return m;
}

int pickManifestFile(const std::vector<ManifestFile>& files, std::string_view os, std::string_view arch,
                     std::string_view kind) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ManifestFile& f = files[i];
    // Manifest order decides: a "universal" entry listed before one for the exact architecture is
    // the one chosen.
    if (f.os == os && f.kind == kind && (f.arch == arch || f.arch == "universal")) return int(i);
  }
  return -1;
}

bool verifyDownloadDigest(std::string_view sha256Hex, std::int64_t size, const ManifestFile& file) {
  // The comparison is exact, so the computed digest must be lower-case like the one parseManifest
  // stored. The length test keeps an entry without a digest from matching an empty one.
  return file.sha256.size() == 64 && size == file.size && sha256Hex == file.sha256;
}

bool verifyDownload(ByteView contents, const ManifestFile& file) {
  // Length is compared first, so contents of the wrong size are never hashed. A negative size
  // turns into a huge unsigned value in the cast, and the last test refuses it explicitly.
  if (file.sha256.size() != 64 || std::uint64_t(file.size) != contents.size() || file.size < 0) return false;
  return verifyDownloadDigest(codecs::sha256Hex(contents), std::int64_t(contents.size()), file);
}

std::string downloadUrl(const UpdateIndex& index, const ManifestFile& file) { return index.base + "/" + file.file; }

bool downloadBaseAllowed(std::string_view base) {
  const UrlParts at = splitHttpsUrl(base);
  return at.ok && isPlainHost(at.host);
}

bool notesAddressAllowed(std::string_view notes, std::string_view indexAddress) {
  const UrlParts at = splitHttpsUrl(notes);
  const UrlParts index = splitHttpsUrl(indexAddress);
  // The index address has to parse as well, since its host is what the notes are measured against.
  return at.ok && index.ok && isPlainHost(at.host) && sameHost(at.host, index.host);
}

// ---- versions ----------------------------------------------------------------------

VersionParts parseVersion(std::string_view text) {
  text = base::trimAsciiSpace(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  VersionParts parts;
  std::string_view main = text;
  if (const std::size_t cut = text.find_first_of("+-"); cut != std::string_view::npos) {
    parts.suffix = std::string(text.substr(cut + 1));
    main = text.substr(0, cut);
  }
  // Runs at least once, so numbers is never empty: an empty text gives a single 0. "v1.2.0-rc.1"
  // gives 1, 2, 0 and the suffix "rc.1".
  for (;;) {
    const std::size_t dot = main.find('.');
    parts.numbers.push_back(versionNumber(main.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    main.remove_prefix(dot + 1);
  }
  return parts;
}

int naturalCompare(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto readRun = [&](std::string_view s, std::size_t& i) {
    std::int64_t v = 0;
    // The cap is applied at each digit, so v * 10 cannot overflow however long the run is. Runs
    // whose values both reach the cap count as equal.
    for (; i < s.size() && isDigit(s[i]); ++i) v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), 1'000'000'000);
    return v;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Both runs are consumed whole, so "rc10" comes after "rc9", and "01" equals "1" despite the
      // different lengths.
      const std::int64_t x = readRun(a, i), y = readRun(b, j);
      if (x != y) return x < y ? -1 : 1;
      continue;
    }
    const auto x = static_cast<unsigned char>(base::toLowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(base::toLowerAscii(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // One text has run out here, so only the leftover length counts: "rc" sorts before "rc.1".
  const std::size_t restA = a.size() - i, restB = b.size() - j;
  return restA == restB ? 0 : (restA < restB ? -1 : 1);
}

int compareVersions(std::string_view a, std::string_view b) {
  const VersionParts x = parseVersion(a), y = parseVersion(b);
  const std::size_t n = std::max(x.numbers.size(), y.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Padding with 0 makes "1.2" equal to "1.2.0" and older than "1.2.1".
    const std::int64_t p = i < x.numbers.size() ? x.numbers[i] : 0;
    const std::int64_t q = i < y.numbers.size() ? y.numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.suffix == y.suffix) return 0;
  // A pre-release precedes its release: "1.2.0-rc.1" is older than "1.2.0".
  if (x.suffix.empty()) return 1;
  if (y.suffix.empty()) return -1;
  return naturalCompare(x.suffix, y.suffix);
}

std::string versionLabel(std::string_view version) {
  // Only a dash splits here, unlike in parseVersion, so a version with just a "+" part is shown
  // unchanged.
  const std::size_t dash = version.find('-');
  if (dash == std::string_view::npos) return std::string(version);
  std::string suffix(version.substr(dash + 1));
  std::replace(suffix.begin(), suffix.end(), '.', ' ');
  // Dots are spaces by now: "rc.1" has become "rc 1" and turns into "RC 1". Other suffixes only
  // get their first letter raised.
  if (suffix.starts_with("rc")) suffix.replace(0, 2, "RC");
  else if (!suffix.empty() && suffix[0] >= 'a' && suffix[0] <= 'z') suffix[0] = char(suffix[0] - 'a' + 'A');
  return std::string(version.substr(0, dash)) + " " + suffix;
}

}  // namespace qm::service
