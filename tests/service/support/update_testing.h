#pragma once
// What the updater's tests share: release archives made by GNU tar, running
// a program file, and the sentences the updater shows.
#include <sys/stat.h>

#include <string>

#include "app/support/app_fixture.h"
#include "base/files.h"
#include "service/support/service_testing.h"

namespace qm::service::testing {

inline std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// The gzip-compressed ustar archive GNU tar makes of one file `member`
// ("<top>/bin/qmere" for a release), holding `text`, executable.
inline base::Bytes tarOfProgram(const std::string& text, const std::string& member = "qmere-1.2.0/bin/qmere") {
  app::testing::TempFolder work;
  const std::string file = base::joinPath(work.path, member);
  base::makeDirs(file.substr(0, file.rfind('/')));
  base::writeFile(file, text);
  ::chmod(file.c_str(), 0755);
  bool ok = false;
  // The tests' PATH points nowhere; tar needs gzip.
  const std::string out = runCommand("cd " + shellQuoted(work.path) +
                                         " && PATH=/usr/bin:/bin tar --format=ustar -czf release.tar.gz " +
                                         shellQuoted(member.substr(0, member.find('/'))) + " 2>&1",
                                     ok);
  EXPECT_TRUE(ok) << "GNU tar failed: " << out;
  return base::readFileBytes(base::joinPath(work.path, "release.tar.gz"));
}

// What the program file prints, or why it did not run.
inline std::string runProgram(const std::string& path) {
  bool ok = false;
  std::string out = runCommand(shellQuoted(path) + " 2>&1", ok);
  return ok ? out : "(failed) " + out;
}

inline const std::string kChecksumSentence =
    "The download is not the file the release lists (its checksum differs), so it was not installed. Try again, "
    "or download the app from https://quillmere.app/download.";

inline const std::string kNotFromServiceSentence =
    "The answer that came back was not from quillmere.app's update service. A firewall or proxy on this network "
    "may be stopping Quillmere from reaching it: try again on another network, or download the newest version "
    "from https://quillmere.app/download.";

}  // namespace qm::service::testing
