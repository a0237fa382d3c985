// Theme, opening and saving the budget, the start-up recovery from unreadable
// budget files, the sync tooltip, the owner's name and initials, the welcome
// page and queued account requests.
#include <algorithm>

#include "base/text.h"
#include "app/operations.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/theme.h"
#include "ui/interaction.h"

namespace qm::app {

// ---- budget and theme ---------------------------------------------------------------------

bool isSignedIn(const AppContext& c) { return !c.session.token.empty(); }

bool holdsNamedBudget(const AppContext& c) {
  return c.store && c.store->folder == budgetFilePath(c.dataFolder, c.budgetName);
}

void persistSettings(AppContext& c) { saveSettings(c.dataFolder, c.settings); }

void applyTheme(AppContext& c, bool force) {
  const std::int64_t mode = std::clamp<std::int64_t>(c.settings.themeMode, 0, 2);
  bool dark = false;
  if (mode == 0) {
    if (!force && !c.settings.darkTheme) return;
  } else if (mode == 1) {
    if (!force && c.settings.darkTheme) return;
    dark = true;
  } else {
    dark = platform::prefersDarkMode(*c.window);
    if (!force && dark == c.settings.darkTheme) return;
  }
  c.settings.darkTheme = dark;
  c.ui->theme = dark ? platform::buildDarkTheme() : platform::buildLightTheme();
  platform::setTitleBarDark(*c.window, dark);
  c.redrawRequested = true;
}

namespace {

// What every opened budget brings with it: the calendar's place (nothing of
// the old budget's held), the theme of the budget's owner and the sync indicator.
void adoptBudget(AppContext& c, const std::string& name, budget::StorePtr store) {
  savePendingBudget(c);  // what the old budget holds reaches its files first
  c.store = std::move(store);
  c.budgetName = name;
  c.settings.lastBudget = name;
  persistSettings(c);
  c.daySelected = true;
  c.selection = Selection{};
  // Every budget numbers its unsynced records from -1: what was cut, copied,
  // dragged or given a menu in the old one would name a record of the new one.
  c.calendar.txClipboard = TxClipboard{};
  c.calendar.menuOccurrence = Selection{};
  c.calendar.dragOccurrence = Selection{};
  c.calendar.dragMoved = false;
  c.calendar.dropValid = false;
  c.selectedDay = c.today;
  c.shownYear = c.today.year;
  c.shownMonth = c.today.month;
  c.focusDate = c.today;
  const std::string& pref = c.store->data->user.theme_preference;
  c.settings.themeMode = pref == "light" ? 0 : pref == "dark" ? 1 : 2;
  applyTheme(c, false);
  c.syncState = isSignedIn(c) ? syncSynced : syncLocalOnly;
  c.searchPage.searched = false;
  c.report.cache_key.clear();
  c.syncPending = budget::pendingOpCount(*c.store) > 0;
  c.accountPage.filledIn = false;
  c.redrawRequested = true;
}

// The suffix that none of the files of a budget folder has taken yet, so files
// that belong together go aside together: ".damaged", then ".damaged-2", ...
std::string freeAsideSuffix(const std::string& folder, std::initializer_list<const char*> names) {
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
    bool free = true;
    for (const char* name : names) free = free && !base::fileExists(base::joinPath(folder, name) + suffix);
    if (free) return suffix;
  }
}

}  // namespace

std::string asideName(const std::string& path) {
  std::string candidate = path + ".damaged";
  for (int n = 2; base::fileExists(candidate); ++n) candidate = path + ".damaged-" + std::to_string(n);
  return candidate;
}

namespace {

// The name changes only with the store, so the context never names one
// budget while holding another.
void adoptOpenedBudget(AppContext& c, const std::string& name, budget::StorePtr store) {
  budget::removeUnreadTemporaries(*store);
  budget::ensureDefaults(*store);
  adoptBudget(c, name, std::move(store));
}

}  // namespace

void openBudget(AppContext& c, const std::string& name) {
  adoptOpenedBudget(c, name, budget::openStore(budgetFilePath(c.dataFolder, name)));
}

std::string openBudgetAtStart(AppContext& c, const std::string& name, BudgetReading reading) {
  std::string reason;
  try {
    const std::string folder = budgetFilePath(c.dataFolder, name);
    // A reading of another folder is waited for (its thread reads files of
    // this data folder) and let go.
    adoptOpenedBudget(c, name,
                      reading.store.valid() && reading.folder == folder ? reading.store.get() : budget::openStore(folder));
    return {};
  } catch (const base::Error& e) {
    reason = e.what();
  }
  const std::string folder = budgetFilePath(c.dataFolder, name);
  // The data set and its journal belong together: a journal beside another data
  // set would carry creates of records it lacks. Signed in, the service's copy
  // is the one to bring back, so every file goes aside and the budget opens
  // empty. Signed out, a damaged data set takes its journal with it and the
  // budget starts afresh; a damaged journal alone goes aside by itself and the
  // journal is written anew from the data set.
  const bool signedIn = isSignedIn(c);
  const budget::BudgetFolderDamage damage = budget::inspectBudgetFolder(folder);
  const bool dataLost = signedIn || damage.data || !damage.journal;
  std::vector<const char*> toMove;
  if (dataLost) toMove = {"data.json", "journal.json", "data.json.tmp"};
  else toMove = {"journal.json"};
  const std::string suffix = freeAsideSuffix(folder, {"data.json", "journal.json", "data.json.tmp"});
  std::vector<std::string> kept;
  bool stuck = false;  // a damaged file could not be moved: never write over it
  for (const char* f : toMove) {
    const std::string path = base::joinPath(folder, f);
    if (!base::fileExists(path)) continue;
    try {
      base::moveFile(path, path + suffix);
      kept.push_back(std::string(f) + suffix);
    } catch (const base::Error&) {
      stuck = true;
    }
  }
  budget::StorePtr store;
  if (!stuck) {
    try {
      store = budget::openStore(folder);
    } catch (const base::Error&) {
      stuck = true;
    }
  }
  if (!store) store = budget::newStore("");  // in memory only: the files on disk stay untouched
  if (!signedIn) {
    // Seeding journals the defaults' creates; a data set kept without its
    // journal gets one of creates for every record, so nothing of it is
    // missing from a later upload.
    if (!dataLost && !stuck) budget::rekeyToLocalIds(*store);
    budget::ensureDefaults(*store);
  }
  adoptBudget(c, name, std::move(store));

  // What happened and where the file went come first: the reason, with its
  // long path, is the part a narrow toast may cut.
  std::string message;
  if (stuck) {
    message = "The budget could not be read and its files could not be set aside, so changes made now are not saved.";
  } else {
    if (signedIn) message = "The budget could not be read, so it is brought from your account at the next sync.";
    else if (dataLost) message = "The budget could not be read, so it starts afresh.";
    else message = "The budget's list of changes could not be read; the budget itself is unharmed.";
    std::string names;
    for (std::size_t i = 0; i < kept.size(); ++i) names += (i ? ", " : "") + kept[i];
    if (kept.size() == 1) message += " The damaged file is kept as " + names + ".";
    else if (!kept.empty()) message += " Its files are kept as " + names + ".";
  }
  message += " (" + reason + ")";
  return message;
}

namespace {

bool trySave(budget::Store& store, std::string* reason) {
  try {
    budget::saveStore(store);
    return true;
  } catch (const base::Error& e) {
    if (reason) *reason = e.what();
    return false;
  }
}

}  // namespace

bool trySaveBudget(AppContext& c, std::string* reason) {
  if (c.saveDue == c.store) c.saveDue.reset();
  return trySave(*c.store, reason);
}

std::int64_t saveBudget(AppContext& c) {
  c.saveDue = c.store;
  const std::int64_t count = budget::pendingOpCount(*c.store);
  c.redrawRequested = true;
  c.syncPending = count > 0;
  return count;
}

bool savePendingBudget(AppContext& c) {
  const budget::StorePtr due = std::move(c.saveDue);
  c.saveDue.reset();
  if (!due) return true;
  std::string why;
  if (trySave(*due, &why)) return true;
  toastError(c, "Could not save the budget: " + why);
  return false;
}

// ---- sync and account ---------------------------------------------------------------------

void requestSyncNow(AppContext& c) {
  c.syncRequested = true;
  c.redrawRequested = true;
}

std::string syncStatusText(const AppContext& c) {
  const std::string host(kServiceHost);
  switch (c.syncState) {
    case syncLocalOnly:
      return "The budget is kept on this device only. Sign in to keep it on " + host +
             " and on your other devices.";
    case syncSynced:
      return c.syncPending ? "Changes made here are sent when there is a connection. Click to sync now."
                           : "Up to date with " + host + ". Click to sync now.";
    case syncSyncing: return "Talking to " + host + "\u2026";
    case syncOffline:
      return "No connection: the budget works on this device and syncs when the connection is back.";
    case syncVerifyEmail: return "Verify your email address (see Account) to sync with " + host + ".";
    default: return "The last sync failed: " + c.syncError + ". Click to try again.";
  }
}

std::string budgetDisplayName(const AppContext& c) {
  const auto& user = c.store->data->user;
  const std::string joined = std::string(base::trimAsciiSpace(user.first_name)) + " " + std::string(base::trimAsciiSpace(user.last_name));
  const std::string_view name = base::trimAsciiSpace(joined);
  if (!name.empty()) return std::string(name);
  if (!c.session.email.empty()) return c.session.email;
  return "Local budget";
}

std::string userInitials(const AppContext& c) {
  const auto& user = c.store->data->user;
  const std::string initials = firstCharacter(base::trimAsciiSpace(user.first_name)) + firstCharacter(base::trimAsciiSpace(user.last_name));
  if (!initials.empty()) return initials;
  if (!c.session.email.empty()) return firstCharacter(c.session.email);
  return firstCharacter(kAppName);
}

void resetWelcomeForm(AppContext& c, int screen, bool keepEmail) {
  const std::string email = keepEmail ? c.welcomeForm.email : std::string();
  c.welcomeForm = WelcomeForm{};
  c.welcomeForm.screen = screen;
  c.welcomeForm.email = email;
  switch (screen) {
    case 1: c.welcomeForm.focusField = email.empty() ? "wl-email" : "wl-pw"; break;
    case 3: c.welcomeForm.focusField = "wl-email"; break;
    case 2: c.welcomeForm.focusField = "wl-first"; break;
    case 4: c.welcomeForm.focusField = "wl-code"; break;
    default: break;
  }
}

int openWelcome(AppContext& c, int screen) {
  if (!isSignedIn(c) || c.store->data->user.is_verified) {
    resetWelcomeForm(c, screen, false);
  } else {
    c.welcomeForm = WelcomeForm{};
    c.welcomeForm.screen = 5;
    c.welcomeForm.email = c.session.email;
  }
  const int before = c.page;
  if (c.page != pageHelp && c.page != pageAccount && c.page != pageWelcome) c.returnPage = c.page;
  c.page = pageWelcome;
  c.frameCounter = 0;
  c.menuOpen = false;
  ui::closePopup(*c.ui);
  c.redrawRequested = true;
  return before;
}

void postAccountRequest(AppContext& c, std::uint8_t kind, const FieldTable& fields) {
  c.accountRequestKind = kind;
  c.accountBusy = true;
  c.accountRequests.push_back(AccountRequest{kind, fields});
  c.redrawRequested = true;
}

}  // namespace qm::app
