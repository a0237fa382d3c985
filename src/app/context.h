#pragma once
// The application context: the program's one state object. Every page, dialog
// and widget of the application gets it first and reads or changes the state
// through it. Regions that belong to later screens (calendar, search, reports,
// help, account, updater) hold only what the shell itself reads or writes for
// now; their own modules fill them in.
//
// Members are declared in the order in which they are made, so the context's
// destruction releases them from the last to the first and the window last.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/import_review.h"
#include "app/resources.h"
#include "app/settings.h"
#include "budget/dates.h"
#include "budget/ledger.h"
#include "budget/store.h"
#include "platform/glutil.h"
#include "platform/render.h"
#include "platform/window.h"
#include "ui/context.h"

namespace qm::service {
struct ServiceState;
class UpdateWorker;
}
namespace qm::screens {
struct CalendarCache;
}
namespace qm::markdown {
struct HelpView;
}

namespace qm::app {

using budget::Date;
using platform::Rect;
using WindowStatePtr = std::shared_ptr<ui::WindowState>;

enum Page : std::uint8_t {
  pageCalendar = 0,
  pageSearch = 1,
  pageReports = 2,
  pageImportExport = 3,
  pageHelp = 4,
  pageAccount = 5,
  pageWelcome = 6,
};

enum SyncState : std::uint8_t {
  syncLocalOnly = 0,
  syncSynced = 1,
  syncSyncing = 2,
  syncOffline = 3,
  syncProblem = 4,
  syncVerifyEmail = 5,
};

enum FilePurpose : std::uint8_t {
  fpNone = 0,
  fpImportStatement = 1,
  fpExportOfx = 2,
  fpExportCalendar = 3,
  fpReportPdf = 4,
  fpReportXlsx = 5,
  fpProfilePhoto = 6,
};

struct Selection {
  std::int64_t transactionId = 0;
  std::int64_t adjustmentId = 0;
  Date date;
  bool set = false;
  bool operator==(const Selection&) const = default;
};

struct Toast {
  std::string text;
  std::int64_t kind = 0;  // 0 information, 1 success, 2 warning
  double expiry = 0;      // on the UI clock
};

struct ConfirmRequest {
  WindowStatePtr window;
  std::string title, message, yesLabel, noLabel, actionId;
  bool danger = false;
};

// One row of the in-app file chooser. Names are the file system's bytes, which
// need not be UTF-8.
struct ChooserEntry {
  std::string name;
  std::uint8_t isDir = 0;
  std::int64_t size = 0;  // 0 for folders and when it cannot be read
};

struct FileDialogRequest {
  FilePurpose purpose = fpNone;
  std::string folder, fileName, title;
  std::vector<std::string> extensions;  // each with its dot, lower case
  std::int64_t selectedRow = -1;
  std::vector<ChooserEntry> entries;
  std::string listedFolder;
  std::string chosenPath;
  bool waitingForPick = false;
  // A save into an existing file waits here while the chooser asks whether to
  // replace it.
  std::string replacePath;
};

// ---- state of the screens of later modules ----------------------------------------

// The transaction form: one instance for the whole run; the window draws it
// and the openers fill it. Account, to-account and category hold names, as
// the transactions do.
struct TxForm {
  WindowStatePtr windowState;
  bool editing = false;
  std::int64_t transactionId = 0;
  std::int64_t adjustmentId = 0;
  Date occurrenceDate;
  bool hasOccurrence = false;  // opened on an occurrence (always with editing)
  std::int64_t kind = 0;       // 0 expense, 1 income, 2 transfer
  std::string description;
  std::string amountText;      // without sign
  Date startDate;
  bool hasEndDate = false;
  Date endDate;
  std::string category;
  std::string account;
  std::string toAccount;
  std::int64_t iconId = 0;     // 0: the category's default icon
  std::int64_t repeatMode = 0; // 0 none, 1 every N units, 2 day of month, 3 weekday of month
  std::string everyCount = "1";
  std::int64_t everyUnit = 1;  // 0 days, 1 weeks, 2 months, 3 years
  std::int64_t monthDayIndex = 0;  // 0..30 the 1st..31st, 31 the last day
  std::int64_t monthDayMonth = 0;  // 0 every month, 1..12
  std::int64_t nthIndex = 0;       // 0..3 first..fourth, 4 last
  std::int64_t weekdayIndex = 0;   // 0 Monday .. 6 Sunday
  std::int64_t nthMonth = 0;
  bool businessDaysOnly = false;
  bool payEarly = false;       // only with businessDaysOnly
  std::string errorText;
  bool scopeQuestionOpen = false;
};

struct BalanceFormState {
  WindowStatePtr windowState;
  Date date;
  std::int64_t accountId = 0;  // 0: all accounts
  double runningTotal = 0;
  double originalTotal = 0;
  bool hasAnchor = false;
  std::string amountText;
};

struct AdjustFormState {
  WindowStatePtr windowState;
  Selection occurrence;
  double currentAmount = 0;
  double originalAmount = 0;
  std::string amountText;
  std::string description;
};

struct MoveFormState {
  WindowStatePtr windowState;
  Selection occurrence;
  Date newDate;
  std::string description;
};

struct RecurAskState {
  WindowStatePtr windowState;
  Selection occurrence;
};

struct MergeAskState {
  WindowStatePtr windowState;
  std::int64_t transactionCount = 0;
  std::int64_t balanceCount = 0;
};

struct KeyedText {
  std::int64_t id = 0;
  std::string text;
};

struct CategoryManagerState {
  WindowStatePtr windowState;
  std::string newName;
  std::string newColor;
  std::int64_t currentId = 0;  // the edit row, and the target of a pending delete
  std::string editName;
  std::string editColor;
  std::int64_t editIconId = 0;
  std::string errorText;
};

struct AccountManagerState {
  WindowStatePtr windowState;
  std::string newName;
  std::int64_t currentId = 0;  // the edit row, and the target of a pending delete
  bool deleteAsked = false;    // the confirm box is asking about currentId
  std::string editName;
  std::int64_t editTypeIndex = 0;
  std::vector<KeyedText> balanceTexts;
  // Per entry of balanceTexts: typed in since the list was built or last
  // saved. Only those are stored, so an untouched balance gets no new anchor.
  std::vector<bool> balanceEdited;
  bool balancesDirty = false;
  std::string errorText;
};

// The calendar's own clipboard of one occurrence: a snapshot of its ledger line,
// in memory only (never the system clipboard).
enum class ClipMode : std::uint8_t { none = 0, cut = 1, copied = 2 };

struct TxClipboard {
  budget::KeptEntry entry;
  ClipMode mode = ClipMode::none;
  Date sourceDate;  // the occurrence's date when it was cut or copied
};

struct CalendarState {
  TxClipboard txClipboard;
  Date menuDay;               // target of the "day" context menu
  Selection menuOccurrence;   // target of the "tx" menu and the dialogs it opens
  // Drag and drop in the month and week grids.
  Selection dragOccurrence;   // the chip pressed (transaction, adjustment, its date)
  bool dragMoved = false;     // the press travelled past the threshold
  platform::Point dragOrigin;  // where the press began
  Date dropDate;
  bool dropValid = false;     // the pointer is over a day cell
  std::string toolbarSearchText;
  // The ledger figures the calendar keeps between frames (made by the calendar).
  std::shared_ptr<screens::CalendarCache> cache;
};

// The search page: its form, the last search's hits and how they are shown.
// It starts as clearing the form leaves it.
struct SearchPageState {
  std::string queryText;  // description or category, as typed
  bool fromSet = false;
  bool toSet = false;
  Date fromDate, toDate;  // read only while set
  std::int64_t categoryIndex = 0;  // 0 all, i >= 1 the i-th category by name
  std::int64_t accountIndex = 0;   // 0 all, i >= 1 the i-th account choice
  std::string minText, maxText;
  std::int64_t paidFilter = 0;      // 0 any, 1 paid, 2 unpaid
  std::int64_t adjustedFilter = 0;  // 0 any, 1 adjusted, 2 unadjusted
  std::int64_t sortColumn = 0;      // 0 date, 1 description, 2 category, 3 account, 4 amount
  std::int64_t sortDirection = 1;   // +1 ascending, -1 descending
  std::vector<budget::SearchHit> results;  // in the search's own order
  std::shared_ptr<const void> resultsKept;  // what the results point into
  budget::FigureRange resultAmounts;       // sizes the amount column once per search
  bool searched = false;
  std::int64_t shownCount = 100;
  std::int64_t searchedChangeCount = 0;
  // The display order of results, kept until the results or the sort change.
  std::uint64_t resultsVersion = 0;
  std::vector<std::uint32_t> order;
  std::uint64_t orderVersion = 0;
  std::int64_t orderColumn = -1, orderDirection = 0;
  // The form's category and account lists, made again when the budget changes.
  std::vector<std::string> categoryItems, accountItems;
  std::weak_ptr<const budget::BudgetData> listsData;
  std::int64_t listsChangeCount = -1;
};

// The financial report of the reports page: its range and the figures last
// computed for it (screens/reports.h). A `from` of year 0 means no range was
// set yet. cache_key names the inputs the figures belong to: the range, the
// account filter and the store's change counter; it is cleared whenever
// another budget opens, since a new store may count its changes up to the old
// one's number.
struct ReportData {
  Date from, to;
  std::string cache_key;
  budget::MonthStats stats;
  std::vector<budget::BalancePoint> series;  // one per day of the range
  std::vector<double> month_net;             // parallel to series
  budget::RegisterRows register_rows;  // each row made when read
  budget::CategoryTotals category_totals;
  budget::CategoryTotals account_totals;
  std::vector<budget::RecurringRow> recurring_rows;
  // The ranges of the tables' money columns, found with the figures so that
  // drawing sizes each column from two texts, not from every row.
  budget::RegisterFigures register_figures;
  budget::FigureRange recurring_amounts, recurring_totals;
  // The computation's working lists, kept so that a recomputation reuses
  // their memory (a year's register of a large budget runs to megabytes).
  std::shared_ptr<budget::ReportScratch> scratch;
};

struct ReportsState {
  Date exportFrom, exportTo;
};

// The welcome page's form. focusField is a one-shot request: the id of the
// field to focus in the next frame, emptied once applied. lastCode is the
// trimmed code of the last two-factor attempt, so a code is sent once.
struct WelcomeForm {
  int screen = 0;
  std::string email, password, passwordAgain, firstName, lastName, code;
  bool agreedToTerms = false;
  std::string error, notice;
  std::string focusField;
  std::string lastCode;
};

// The account page's form (service module). filledIn: the fields were filled
// from the profile; cleared whenever a fresh profile arrives, so the page
// fills them again.
struct AccountPageState {
  std::string firstName, lastName;
  std::string email;
  std::string currentPassword, newPassword, newPasswordAgain;
  std::string twoFactorCode;  // shared by the set-up's field and the one that turns it off
  std::string deleteConfirmation;
  bool filledIn = false;
  bool twoFactorSetupOpen = false;
};

// A release as the update service describes it. `manifest` is the signed
// text byte for byte; `signature` its decoded 64 bytes when well formed;
// `base` the address of the release files without a trailing "/".
struct UpdateIndex {
  std::string version;
  std::string manifest;
  std::vector<std::uint8_t> signature;
  std::string base;
  std::string notes_url;
  bool operator==(const UpdateIndex&) const = default;
};

// One release file of a manifest; `sha256` in lower case.
struct ManifestFile {
  std::string os, arch, kind, file;
  std::int64_t size = 0;
  std::string sha256;
  bool operator==(const ManifestFile&) const = default;
};

enum UpdatePhase : std::uint8_t {
  updateIdle = 0,
  updateChecking = 1,
  updateUpToDate = 2,
  updateAvailable = 3,
  updateDownloading = 4,
  updateInstalled = 5,
  updateFailed = 6,
};

// What the updater is doing or last found; a check starts from a fresh one.
struct UpdaterState {
  std::uint8_t state = updateIdle;
  bool silent = false;   // started by the program, not the user
  UpdateIndex index;     // of the last good answer
  ManifestFile file;     // the release file for this installation
  bool found = false;    // `file` is valid: the update can be installed from here
  std::string message;   // the sentence of the failed and installed states
  std::string downloadPath;
  std::string restartPath;  // the program to start at exit after a self-replacing install
  bool quitRequested = false;
  bool restartRequested = false;
};

using FieldTable = std::vector<std::pair<std::string, std::string>>;

// An account call a page staged: its endpoint and text fields.
struct AccountRequest {
  std::uint8_t kind = 0;
  FieldTable fields;
  bool operator==(const AccountRequest&) const = default;
};

// ---- the context ------------------------------------------------------------------

struct AppContext {
  std::shared_ptr<platform::Window> window;
  ui::UiContextPtr ui;
  platform::RendererPtr renderer;
  FontSet fonts;
  platform::TexturePtr logo;
  bool splashShowing = false;
  double splashStart = -1;
  std::string dataFolder;
  Settings settings;
  Session session;
  budget::StorePtr store;
  // The store saveBudget was asked to save, written once the frame that shows
  // the change is on screen (savePendingBudget); none when no save waits.
  budget::StorePtr saveDue;
  std::string budgetName;
  std::uint8_t page = pageCalendar;
  std::uint8_t returnPage = pageCalendar;
  bool phoneLayout = false;
  bool shortLandscape = false;
  bool redrawRequested = false;
  bool quitRequested = false;
  Date today;
  std::int64_t shownYear = 0, shownMonth = 0;
  Date focusDate;
  std::uint8_t view = 0;  // 0 month, 1 week, 2 day
  Selection selection;
  Date selectedDay;
  bool daySelected = false;
  CalendarState calendar;
  std::vector<Toast> toasts;
  std::uint8_t syncState = syncLocalOnly;
  std::string syncError;
  bool syncPending = false;
  bool serverReachable = true;
  ConfirmRequest confirm;
  std::string pendingConfirmAction;
  std::int64_t tourStep = -1;
  std::unordered_map<std::string, Rect> tourTargets;
  std::int64_t frameCounter = 0;
  // The page drawn last (-1: none, or the terms-of-use gate), the counter it was
  // drawn at, and whether this frame is the first of the current page's own.
  int lastDrawnPage = -1;
  std::int64_t lastDrawnPageFrame = -1;
  bool pageFirstFrame = true;
  TxForm txForm;
  BalanceFormState balanceForm;
  AdjustFormState adjustForm;
  MoveFormState moveForm;
  RecurAskState recurringQuestion;
  MergeAskState mergeQuestion;
  CategoryManagerState categoryManager;
  AccountManagerState accountManager;
  bool menuOpen = false;
  bool syncRequested = false;
  bool logoutRequested = false;
  bool legalGate = false;
  SearchPageState searchPage;
  ReportData report;
  ReportsState reports;
  ImportReview importReview;
  // The help page's state (markdown/help_page.h), made with the help's first use.
  std::shared_ptr<markdown::HelpView> helpView;
  // The terms-of-use page's own view over the built-in documents, made only
  // when the help library in use lacks them.
  std::shared_ptr<markdown::HelpView> legalView;
  AccountPageState accountPage;
  WelcomeForm welcomeForm;
  // Set from the first staged account request until the reply to the last one
  // sent is applied: requests queue, and the pages wait for all of them.
  bool accountBusy = false;
  std::uint8_t accountRequestKind = 0;
  int accountInFlight = 0;  // account requests sent whose replies are not applied yet
  std::uint8_t lastReplyEndpoint = 0;  // the account reply applied this frame, 0 for none
  // What the last account reply said; kept until the next one.
  bool lastReplyOk = false;
  std::string lastReplyError;    // the sentence of a failed reply
  std::string lastReplyMessage;  // the service's "message" of a successful one
  bool twoFactorRequired = false;
  std::string twoFactorSecret, twoFactorUri;  // of the last two-factor set-up
  std::vector<AccountRequest> accountRequests;  // sent by the next tick, oldest first
  UpdaterState updater;
  WindowStatePtr updateDialog;
  WindowStatePtr fileChooserWindow;
  WindowStatePtr fileReplaceWindow;  // the chooser's "replace the file?" question
  FileDialogRequest fileRequest;
  // The update worker, made with the first update request. Released before
  // the fields above, which cuts a transfer short and waits for its thread.
  std::shared_ptr<service::UpdateWorker> updateWorker;
  // The web service's state: its worker and the sync schedule. Last, so it is
  // released first: the worker has stopped before anything else goes.
  std::shared_ptr<service::ServiceState> service;
};
using AppContextPtr = std::shared_ptr<AppContext>;

// The budget start-up opens, read on a thread of its own from before the
// window opens: reading a large budget takes longer than opening the window,
// and the two go on at once. Empty (nothing read ahead) when no thread could
// be had.
struct BudgetReading {
  std::string folder;  // the budget folder being read
  std::future<budget::StorePtr> store;
};
// Begins reading the budget the session in dataFolder names: the signed-in
// user's, else the local one. The files are only read.
BudgetReading startReadingBudget(const std::string& dataFolder);

// Builds the context for the window, with its files in dataFolder, taking the
// budget from `reading` when it read the one the start opens. On failure
// what was built is released and the error goes on to the caller.
AppContextPtr newAppContext(std::shared_ptr<platform::Window> window, const std::string& dataFolder,
                            BudgetReading reading = {});

// What drawing in c's window needs: renderer, fonts, toolkit, logo, and the
// theme and scale of the given settings.
void startDrawing(AppContext& c, const std::string& dataFolder, const Settings& settings);

}  // namespace qm::app
