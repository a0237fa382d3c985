/*
 * Converts settings and the session between structs and JSON text, keeps them in the data folder,
 * and works out the server address and budget paths. Loading goes from file to JSON object to
 * struct; the struct starts with its defaults and only keys of the right kind overwrite them.
 * Saving turns the struct into text and replaces the file in one atomic write. Nothing is cached
 * here, so each load reads the disk and the caller holds the current state.
 */
#include "app/settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/operations.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/desktop.h"

namespace qm::app {

namespace {

using base::Json;

// The reading rules: each key is taken only when it has the JSON kind asked for.
void readInt(const Json& o, const char* key, std::int64_t& out) {
  // is_number_integer is also true for unsigned values, so the two kinds are told apart before the
  // cast. A number above INT64_MAX would come out negative and is ignored, as is 5.0, which is a
  // float in JSON.
  auto it = o.find(key);
  if (it == o.end()) return;
  if (it->is_number_integer() && !it->is_number_unsigned()) out = it->get<std::int64_t>();
  else if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
    out = std::int64_t(it->get<std::uint64_t>());
}
// Whole numbers count too: a uiScale written as 2 reads as 2.0.
void readNumber(const Json& o, const char* key, double& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_number()) out = it->get<double>();
}
// Kinds are not converted: 1 or "true" in quotes leaves the default in place.
void readBool(const Json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_boolean()) out = it->get<bool>();
}
void readText(const Json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_string()) out = it->get<std::string>();
}

// Text that does not parse, or holds another kind of value, gives an empty object, from which the
// readers build plain defaults. The caller cannot tell this from a real {}, so loadDataFile parses
// for itself to know when a file must be moved aside.
Json parseObject(std::string_view text) {
  try {
    Json v = base::parseJson(text);
    if (v.is_object()) return v;
  } catch (const base::Error&) {
  }
  return Json::object();
}

// Only the ends are stripped: "host/api//" becomes "host/api", its inner slash kept.
std::string stripSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}


}  // namespace

namespace {

Settings settingsFromObject(const Json& o) {
  Settings s;
  readInt(o, "themeMode", s.themeMode);
  // A mode out of range moves to the nearest end, not back to the default: 7 becomes 2 and -4
  // becomes 0.
  s.themeMode = std::clamp<std::int64_t>(s.themeMode, 0, 2);
  readBool(o, "darkTheme", s.darkTheme);
  readText(o, "view", s.view);
  if (s.view != "month" && s.view != "week" && s.view != "day") s.view = "month";
  readNumber(o, "uiScale", s.uiScale);
  // Unlike themeMode, a bad scale is reset and not clamped: 4 gives 1.0, not 3.0. The negated test
  // also catches NaN, which fails both comparisons.
  if (!(s.uiScale >= 0.5 && s.uiScale <= 3.0)) s.uiScale = 1.0;
  readBool(o, "checkUpdates", s.checkUpdates);
  readNumber(o, "lastUpdateCheck", s.lastUpdateCheck);
  readText(o, "skippedVersion", s.skippedVersion);
  readBool(o, "crashReports", s.crashReports);
  readText(o, "server", s.server);
  readInt(o, "syncMinutes", s.syncMinutes);
  readText(o, "lastBudget", s.lastBudget);
  readInt(o, "windowW", s.windowW);
  readInt(o, "windowH", s.windowH);
  readBool(o, "weekStartsMonday", s.weekStartsMonday);
  readText(o, "lastDir", s.lastDir);
  readText(o, "legalAccepted", s.legalAccepted);
  readNumber(o, "legalAcceptedAt", s.legalAcceptedAt);
  return s;
}

}  // namespace

Settings settingsFromText(std::string_view text) { return settingsFromObject(parseObject(text)); }

std::string settingsText(const Settings& s) {
  // The object is built from the struct alone, so unknown keys in an old file are lost on the next
  // save. A new field needs a line here and one in settingsFromObject with the same key, or it
  // will not survive a restart.
  Json o = Json::object();
  o["themeMode"] = s.themeMode;
  o["darkTheme"] = s.darkTheme;
  o["view"] = s.view;
  o["uiScale"] = s.uiScale;
  o["checkUpdates"] = s.checkUpdates;
  o["lastUpdateCheck"] = s.lastUpdateCheck;
  o["skippedVersion"] = s.skippedVersion;
  o["crashReports"] = s.crashReports;
  o["server"] = s.server;
  o["syncMinutes"] = s.syncMinutes;
  o["lastBudget"] = s.lastBudget;
  o["windowW"] = s.windowW;
  o["windowH"] = s.windowH;
  o["weekStartsMonday"] = s.weekStartsMonday;
  o["lastDir"] = s.lastDir;
  o["legalAccepted"] = s.legalAccepted;
  o["legalAcceptedAt"] = s.legalAcceptedAt;
  return base::dumpJson(o, 2);
}

namespace {

Session sessionFromObject(const Json& o) {
  Session s;
  readText(o, "email", s.email);
  readText(o, "token", s.token);
  readInt(o, "user_id", s.user_id);
  readText(o, "display_name", s.display_name);
  readNumber(o, "signed_in_at", s.signed_in_at);
  return s;
}

}  // namespace

Session sessionFromText(std::string_view text) { return sessionFromObject(parseObject(text)); }

std::string sessionText(const Session& s) {
  // These keys must stay the same as those in sessionFromObject.
  Json o = Json::object();
  o["email"] = s.email;
  o["token"] = s.token;
  o["user_id"] = s.user_id;
  o["display_name"] = s.display_name;
  o["signed_in_at"] = s.signed_in_at;
  return base::dumpJson(o, -1);
}


namespace {

// settings.json and session.json hold well under a kilobyte; a megabyte is
// room for any edited by hand, and keeps whatever else stands at the name
// from taking the memory.
constexpr std::size_t kLargestDataFile = std::size_t(1) << 20;

// A small file of the data folder read through fromObject; defaults when it
// is missing or unreadable. An unreadable one is moved aside first, so the
// next save cannot write over what the user had in it.
template <class T>
T loadDataFile(const std::string& dataFolder, const char* name, T (*fromObject)(const Json&)) {
  const std::string path = base::joinPath(dataFolder, name);
  // No file is the normal case on a first start, so it returns before anything is moved aside.
  if (!base::fileExists(path)) return T{};
  try {
    const Json o = base::parseJson(base::readPlainFile(path, kLargestDataFile));
    // Valid JSON of another kind, such as a list, falls through to the move below, just as a
    // base::Error from reading or parsing does.
    if (o.is_object()) return fromObject(o);
  } catch (const base::Error&) {
  }
  // If the move fails as well, the caller still gets defaults and the program can start.
  try {
    base::moveFileWithoutReplacing(path, asideName(path));
  } catch (const base::Error&) {
  }
  return T{};
}

// Settings and the session are conveniences: when they cannot be written the
// program goes on with what it has in memory.
void writeDataFileQuietly(const std::string& dataFolder, const char* name, const std::string& text, unsigned mode) {
  try {
    // dataDir only names the folder, so the first save may have to create it.
    base::makeDirs(dataFolder);
    base::writeFileAtomic(base::joinPath(dataFolder, name), text, mode);
  } catch (const std::exception&) {
  }
}

}  // namespace

Settings loadSettings(const std::string& dataFolder) {
  return loadDataFile(dataFolder, "settings.json", settingsFromObject);
}

void saveSettings(const std::string& dataFolder, const Settings& s) {
  writeDataFileQuietly(dataFolder, "settings.json", settingsText(s), base::kKeepOrPrivate);
}

Session loadSession(const std::string& dataFolder) {
  return loadDataFile(dataFolder, "session.json", sessionFromObject);
}

void saveSession(const std::string& dataFolder, const Session& s) {
  writeDataFileQuietly(dataFolder, "session.json", sessionText(s), base::kKeepOrPrivate);
}

void deleteSession(const std::string& dataFolder) {
  // No try here, unlike in saving: whatever removeFile throws reaches the caller.
  base::removeFile(base::joinPath(dataFolder, "session.json"));
}

std::string budgetFilePath(const std::string& dataFolder, std::string_view name) {
  return base::joinPath(base::joinPath(dataFolder, "budgets"), std::string(name));
}

std::string serverBaseUrlFrom(const char* environmentServer, const Settings& s) {
  // A variable that is set but empty counts as not set, so the settings' server still gets its
  // turn.
  if (environmentServer && *environmentServer) return stripSlashes(environmentServer);
  if (!s.server.empty()) return stripSlashes(s.server);
  return std::string(kDefaultServer);
}

std::string serverBaseUrl(const Settings& s) {
  // Held in a local so that the pointer from c_str() stays valid during the call below.
  const std::optional<std::string> server = platform::environmentVariable("QMERE_SERVER");
  return serverBaseUrlFrom(server ? server->c_str() : nullptr, s);
}

}  // namespace qm::app
