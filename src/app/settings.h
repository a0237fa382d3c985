#pragma once
// settings.json and session.json: the user's preferences and the program's own
// bookkeeping, and the signed-in user with the service's session token. Both
// are read once at start-up, changed in memory, and written back whole. Both
// are written through a temporary file moved over the old one, so a crash
// mid-write never leaves a torn file (which would read back as defaults or as
// signed out); the session's temporary file is owner-only from its creation,
// because it holds the token.
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::app {

struct Settings {
  std::int64_t themeMode = 2;  // 0 light, 1 dark, 2 follow the system
  bool darkTheme = false;
  std::string view = "month";
  double uiScale = 1.0;
  bool checkUpdates = true;
  double lastUpdateCheck = 0;
  std::string skippedVersion;
  bool crashReports = true;
  std::string server;
  std::int64_t syncMinutes = 5;
  std::string lastBudget;
  std::int64_t windowW = 1280;
  std::int64_t windowH = 820;
  bool weekStartsMonday = false;
  std::string lastDir;
  std::string legalAccepted;
  double legalAcceptedAt = 0;

  bool operator==(const Settings&) const = default;
};

struct Session {
  std::string email;
  std::string token;
  std::int64_t user_id = 0;
  std::string display_name;
  double signed_in_at = 0;

  bool operator==(const Session&) const = default;
};

inline constexpr std::string_view kServiceHost = "quillmere.app";
inline constexpr std::string_view kDefaultServer = "https://quillmere.app";

// Reading never fails: a missing key or one of the wrong JSON kind gives its
// default, a text that is not a JSON object gives all defaults.
Settings settingsFromText(std::string_view text);
std::string settingsText(const Settings& s);  // two-space indentation, 17 keys in order
Session sessionFromText(std::string_view text);
std::string sessionText(const Session& s);    // compact

// The files live in the data folder. Loading falls back to defaults, and moves
// a file it cannot read aside (asideName) so no later save writes over it;
// saving swallows every error (the caller goes on with what it has in memory).
Settings loadSettings(const std::string& dataFolder);
void saveSettings(const std::string& dataFolder, const Settings& s);
Session loadSession(const std::string& dataFolder);
void saveSession(const std::string& dataFolder, const Session& s);
void deleteSession(const std::string& dataFolder);

// The folder of a budget: data folder / budgets / name.
std::string budgetFilePath(const std::string& dataFolder, std::string_view name);

// QMERE_SERVER, else the settings' server, each with "/" stripped from both
// ends, else the built-in address.
std::string serverBaseUrl(const Settings& s);
std::string serverBaseUrlFrom(const char* environmentServer, const Settings& s);

}  // namespace qm::app
