#pragma once
// Operations on the application context that every screen uses.
//
// Contents:
//   lengths and text       scalePx, drawTextWeighted, measureTextWeighted, mono text, elideText,
//                          firstCharacter
//   colours                colorFromHex, categoryColor, occurrenceColor, balanceColor
//   labels                 tabName, viewName, monthTitle, accountLabel, account filter
//   navigation, selection  goToDate, showMonth, stepView, selectDay, selectOccurrence
//   toasts, confirm, tour  showToast, askConfirm, registerTourTarget, startTour
//   budget and theme       applyTheme, openBudget, saveBudget, startup recovery
//   sync and account       syncStatusText, budgetDisplayName, userInitials,
//                          openWelcome, resetWelcomeForm, postAccountRequest
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "budget/ledger.h"
#include "budget/model.h"

namespace qm::app {

using platform::Color;

// ---- lengths and text ---------------------------------------------------------------

double scalePx(const AppContext& c, double points);
void drawTextWeighted(AppContext& c, std::string_view text, const Rect& rect, double size, Color color,
                      double align, int weight);
double measureTextWeighted(AppContext& c, std::string_view text, double size, int weight);
void drawTextFace(AppContext& c, std::string_view text, const Rect& rect, double size, Color color,
                  double align, bool semibold);
double measureMono(AppContext& c, std::string_view text, double size, bool semibold);
// The widest money text of a column's figures in the mono face (0 when it has
// none): a money text grows with the figure's size, so it is the lowest's or
// the highest's.
double measureMoneyRange(AppContext& c, const budget::FigureRange& range, double size, bool semibold);
double drawTextMono(AppContext& c, std::string_view text, double x, double baselineY, double size, Color color,
                    bool semibold);
// The first of the texts (a figure whole, then shorter) that fits `room`
// pixels in the mono face, with its width; else "" and 0: a figure gives way
// before it runs over what lies beside it.
struct FittedText {
  std::string text;
  double width = 0;
};
FittedText firstFitting(AppContext& c, std::initializer_list<std::string_view> texts, double room, double size,
                        bool semibold);
// The text, or its longest character-boundary beginning that fits with "…".
std::string elideText(AppContext& c, std::string_view text, double maxWidth, double size, int weight);
// The first whole UTF-8 character; of ASCII only a-z is upper-cased (badges, initials).
std::string firstCharacter(std::string_view s);

// ---- colours --------------------------------------------------------------------------

Color colorFromHex(std::string_view text, Color fallback);
Color categoryColor(const AppContext& c, std::string_view categoryName);
Color occurrenceColor(const AppContext& c, const budget::LedgerEntry& entry);
Color balanceColor(const AppContext& c, double value, double threshold);

// ---- labels ---------------------------------------------------------------------------

std::string tabName(int page);
// The page's name wherever it is shown: its title, menus, links and help. The
// tab names stay in the widget ids.
std::string pageTitle(int page);
std::string viewName(int view);
std::string monthTitle(const AppContext& c);
std::string accountLabel(const AppContext& c, std::int64_t accountId);
std::optional<std::int64_t> selectedAccountFilter(const AppContext& c);
bool transferInAllAccounts(const AppContext& c, const budget::ShownTransaction& t);

// ---- navigation and selection -------------------------------------------------------------

void goToDate(AppContext& c, const Date& d);
void goToToday(AppContext& c);
void showMonth(AppContext& c, std::int64_t year, std::int64_t month);
void stepView(AppContext& c, std::int64_t n);
void selectDay(AppContext& c, const Date& d);
Selection selectionOf(const budget::LedgerEntry& e);
void selectOccurrence(AppContext& c, const budget::LedgerEntry& e);
// True in the first frame a page draws after another page (or after its
// counter restarted), also when the switch came from inside a page's drawing.
bool pageJustOpened(const AppContext& c, int page);
// Shows another page from its first frame (the frame counter restarts) and
// closes the open popup; the current page is a no-op. The page left becomes
// the return page unless it is Help or Account.
void switchPage(AppContext& c, int page);

// ---- toasts, confirm box, tour ---------------------------------------------------------

void showToast(AppContext& c, std::string_view text, std::int64_t kind, double seconds);
void toastSuccess(AppContext& c, std::string_view text);
void toastError(AppContext& c, std::string_view text);
void askConfirm(AppContext& c, std::string_view title, std::string_view message, std::string_view actionId,
                std::string_view yesLabel, std::string_view noLabel, bool danger);
void registerTourTarget(AppContext& c, const std::string& name, const Rect& rect);
void startTour(AppContext& c);

// ---- budget and theme ---------------------------------------------------------------------

bool isSignedIn(const AppContext& c);
// The open store is the budget budgetName names, not a data set of the run's
// own (the demo's): only such a budget is synced or merged into.
bool holdsNamedBudget(const AppContext& c);
void persistSettings(AppContext& c);
void applyTheme(AppContext& c, bool force);
// Opens the budget's folder; an error leaves the context as it was (the old
// budget and its name) and goes on to the caller.
void openBudget(AppContext& c, const std::string& name);
// Asks for the budget to be saved and returns the number of journal
// operations still pending. The files are written by savePendingBudget, which
// the main loop calls once the frame after the change is on screen and before
// it takes further input; another budget opened meanwhile has this one saved
// first. A write failure is then a toast, never an error.
std::int64_t saveBudget(AppContext& c);
// Writes the budget saveBudget asked for, if any (nothing when it has not
// changed since it was opened or last saved); false when that failed.
bool savePendingBudget(AppContext& c);
// Saves at once and tells the caller: false, with the reason, when the files
// could not be written; no toast.
bool trySaveBudget(AppContext& c, std::string* reason = nullptr);

// Start-up's form of openBudget: a budget whose files cannot be read does not
// keep the user out. Each unreadable data.json or journal.json is moved aside
// (never overwritten), the budget opens without it, and a warning that
// outlasts the splash says where the file went. Signed in, the budget then
// opens empty without seeded defaults, so the first sync brings the service's
// copy instead of uploading defaults over it. Returns the warning, or "".
// The budget comes from `reading` when it read this one's folder.
std::string openBudgetAtStart(AppContext& c, const std::string& name, BudgetReading reading = {});
// The name a damaged file is moved to: "<file>.damaged", then "-2", "-3"...
std::string asideName(const std::string& path);

// ---- sync and account ---------------------------------------------------------------------

void requestSyncNow(AppContext& c);
std::string syncStatusText(const AppContext& c);
std::string budgetDisplayName(const AppContext& c);
std::string userInitials(const AppContext& c);
int openWelcome(AppContext& c, int screen);
void resetWelcomeForm(AppContext& c, int screen, bool keepEmail);
void postAccountRequest(AppContext& c, std::uint8_t kind, const FieldTable& fields);

}  // namespace qm::app
