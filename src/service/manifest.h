#pragma once
// Module manifest: the rules by which the program trusts a release the update
// service offers. It reads the service's answer (the release index), checks
// the manifest's signature against the built-in update-signing key, reads the
// manifest, compares versions, picks the release file for this installation
// and checks a download against it. Pure functions: no input or output, no
// state, and no error raised for bad input; each maps it to a result the
// updater understands (an empty text, a false check, the empty manifest).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "base/bytes.h"

namespace qm::service {

using app::ManifestFile;
using app::UpdateIndex;

// The download page of the service, offered whenever the program cannot
// install a release itself.
inline constexpr std::string_view kDownloadPage = "https://quillmere.app/download";

struct UpdateResponse {
  bool ok = false;      // the answer is a release index
  UpdateIndex index;    // the one at the top level
  UpdateIndex major;    // the one under "major"; empty without one
  std::string error;    // the sentence for the user when not ok
};

struct UpdateManifest {
  std::string version;
  std::vector<ManifestFile> files;  // in manifest order
};

struct VersionParts {
  std::vector<std::int64_t> numbers;
  std::string suffix;  // after the first "+" or "-"; empty without one
};

// The body of GET <service>/app/update.json. Not a JSON object: not ok, with
// the sentence that blames the network. A non-empty "error" string: not ok,
// with that string. Else ok; missing or mistyped keys read as empty texts, a
// "signature" that is not strict base64 as no bytes, and "base" loses its
// trailing slashes.
UpdateResponse parseUpdateResponse(std::string_view body);

// True when one trusted key verifies the 64-byte signature of the manifest
// text, or of the text with every line feed made CR LF when it holds no
// carriage return (a manifest signed with CR LF line ends survives a trip
// through a server that stores LF). A key that is no usable Ed25519 key
// (ed25519KeyUsable) verifies nothing, on either form.
bool verifyManifest(std::string_view manifest, qm::base::ByteView signature);
bool verifyManifest(std::string_view manifest, qm::base::ByteView signature,
                    const std::vector<qm::base::Bytes>& keys);

// The built-in update-signing key, decoded: one entry, or none when the
// build carries no key, or one that is no usable Ed25519 key (every manifest
// then fails the check).
std::vector<qm::base::Bytes> trustedUpdateKeys();
// Test seam: the keys trusted in place of the built-in one (the same rules
// apply); nothing: the built-in key again. No build of the program carries
// the test key, so the tests hand it in here.
void setUpdateKeysForTesting(std::optional<std::vector<qm::base::Bytes>> keys);

// The manifest text's version and files; a text that is not a JSON object is
// the empty manifest. Entries that are not objects, or whose "file" is empty,
// holds "/" or "\" or begins with ".", are dropped; "size" other than a JSON
// integer reads as 0; "sha256" is lower-cased.
UpdateManifest parseManifest(std::string_view manifest);

// -1, 0 or 1: a older than, equal to or newer than b. Numbers compare
// position by position (missing ones are 0; a piece that is no integer is 0);
// with equal numbers, a version without a suffix is newer than one with, and
// two suffixes go by naturalCompare.
int compareVersions(std::string_view a, std::string_view b);
VersionParts parseVersion(std::string_view text);
// Runs of digits by value (capped at 1 000 000 000), other bytes by value
// after folding A-Z to a-z; the longer rest wins.
int naturalCompare(std::string_view a, std::string_view b);

// Position of the first entry for this os and kind whose arch is the given one
// or "universal" (exact, case-sensitive comparisons); -1 when none.
int pickManifestFile(const std::vector<ManifestFile>& files, std::string_view os, std::string_view arch,
                     std::string_view kind);

// The contents have exactly the entry's size and SHA-256; an entry whose digest
// is not 64 characters never matches.
bool verifyDownload(qm::base::ByteView contents, const ManifestFile& file);
// The same rule on a digest (lower-case hexadecimal) and size computed while
// the file was written.
bool verifyDownloadDigest(std::string_view sha256Hex, std::int64_t size, const ManifestFile& file);

// base + "/" + file.
std::string downloadUrl(const UpdateIndex& index, const ManifestFile& file);

// Whether release files may be fetched from under the index's "base": an
// https address on any plain host (no port, no user name). The base is not
// signed, but a file is installed only with the size and SHA-256 the signed
// manifest gives it, wherever it came from.
bool downloadBaseAllowed(std::string_view base);

// Whether the index's "notes_url", which is not signed, may be offered to
// open ("What's New"): only an https address on the host the index was
// fetched from, compared without regard to ASCII case.
bool notesAddressAllowed(std::string_view notes, std::string_view indexAddress);

// A version for the user: 1.2.0-rc.1 reads "1.2.0 RC 1", 1.2.0-beta.2 "1.2.0
// Beta 2"; a version without "-" stays as it is.
std::string versionLabel(std::string_view version);

}  // namespace qm::service
