// Pictures of what no start-up name opens: the adjust, move and delete-series
// dialogs, the scope question over the form, the managers with an edit row,
// a repeating transfer with its error line and an amount refused with its
// reason. Saved under the build's tests/screens/shots for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "budget/ledger.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "screens/dialogs.h"
#include "screens/register.h"
#include "screens/support/references.h"
#include "screens/support/scenes.h"
#include "screens/txform.h"

namespace qm::screens {
namespace {

using budget::testing::d;

// One picture to take: open brings the dialog up, shown is asked after a few frames, and name goes
// into both the failure trace and the picture's name.
struct DialogScene {
  const char* name;
  std::function<void(app::AppContext&)> open;
  // What must be open once the picture is taken.
  std::function<bool(app::AppContext&)> shown;
};

// Takes every scene in one window, one after another, so each scene has to be closed before the
// next opens. It returns void because ASSERT_TRUE, used below, leaves the function with a plain
// return.
void picture(bool dark, bool phone) {
  app::resetHooks();
  registerScreens(app::hooks());
  std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_DEMO", "1"},
                                                               {"QMERE_THEME", dark ? "dark" : "light"}};
  if (phone) switches.push_back({"QMERE_PHONE", "1"});
  app::testing::AppWindow w({.width = phone ? 640 : 1280, .height = phone ? 900 : 820, .switches = switches});
  app::AppContext& c = w.app();
  w.frames(2);
  // The adjust, move, recurask and scope scenes all work on this one repeating line, so the demo
  // data must hold one. Without it the run stops here, before any scene.
  const auto line = firstRecurring(c);
  ASSERT_TRUE(line);
  const app::Selection occurrence = app::selectionOf(*line);

  const DialogScene scenes[] = {
      {"adjust", [&](app::AppContext& a) { openAdjustForm(a, occurrence); },
       [](app::AppContext& a) { return a.adjustForm.windowState->open; }},
      {"move", [&](app::AppContext& a) { openMoveForm(a, occurrence); },
       [](app::AppContext& a) { return a.moveForm.windowState->open; }},
      {"recurask", [&](app::AppContext& a) { openRecurAsk(a, occurrence); },
       [](app::AppContext& a) { return a.recurringQuestion.windowState->open; }},
      {"scope",
       [&](app::AppContext& a) {
         // Submitting the edit of a repeating line raises the scope question and leaves the form
         // open beneath it, which is why the check wants both.
         openEditTransaction(a, *line);
         submitTxForm(a);
       },
       [](app::AppContext& a) { return a.txForm.scopeQuestionOpen && a.txForm.windowState->open; }},
      {"transfer_error",
       [&](app::AppContext& a) {
         openNewTransaction(a, 2, a.today);
         a.txForm.description = "Move to savings every second week";
         a.txForm.amountText = "250";
         a.txForm.repeatMode = 1;
         a.txForm.everyCount = "2";
         // The same account on both sides is what gets the transfer refused. The other fields are
         // filled in so that this is the error the form reports.
         a.txForm.toAccount = a.txForm.account;
         submitTxForm(a);
       },
       [](app::AppContext& a) { return a.txForm.errorText == "A transfer needs two different accounts."; }},
      {"amount_refused",
       [&](app::AppContext& a) {
         openNewTransaction(a, 0, a.today);
         a.txForm.description = "Coffee";
         // This amount breaks two rules, a group of two digits after the comma and three decimals.
         // The expected error names only the grouping.
         a.txForm.amountText = "1,23.456";
         submitTxForm(a);
       },
       [](app::AppContext& a) {
         return a.txForm.errorText == "Enter an amount (0.00 or more). Use commas only between groups of three digits.";
       }},
      {"categories_edit",
       [&](app::AppContext& a) {
         openCategoryManager(a);
         startCategoryEdit(a, budget::sortedCategories(*a.store->data).front());
       },
       [](app::AppContext& a) { return a.categoryManager.currentId != 0; }},
      {"accounts_edit",
       [&](app::AppContext& a) {
         openAccountManager(a);
         startAccountEdit(a, budget::accountChoices(*a.store->data).front());
         // Set by hand, so the picture has an error line beside the edit row without a save being
         // tried.
         a.accountManager.errorText = "You already have an account with that name";
       },
       [](app::AppContext& a) { return a.accountManager.currentId != 0; }},
  };
  // A scene that fails its check is still pictured and closed, since EXPECT lets the loop go on.
  // The closing step goes through all six window states after each scene, even the first, so they
  // must exist by then whether or not their dialog was opened.
  for (const DialogScene& s : scenes) {
    SCOPED_TRACE(s.name);
    s.open(c);
    w.frames(3);
    EXPECT_TRUE(s.shown(c));
    // The scope scene on the phone in the light theme, for example, is saved as
    // dialog_scope_phone_light.
    w.shot(testing::shotPath(std::string("dialog_") + s.name + (phone ? "_phone" : "") + (dark ? "_dark" : "_light")));
    EXPECT_TRUE(std::filesystem::exists(testing::shotPath(std::string("dialog_") + s.name + (phone ? "_phone" : "") +
                                                 (dark ? "_dark" : "_light"))));
    // Closed again for the next scene, top window first.
    for (auto* ws : {&c.txForm.windowState, &c.adjustForm.windowState, &c.moveForm.windowState,
                     &c.recurringQuestion.windowState, &c.categoryManager.windowState,
                     &c.accountManager.windowState})
      (*ws)->open = false;
    // The scope question is a flag of the form and has no window state in the list above, so it is
    // cleared on its own. The frames after it let the window take in the closing before the next
    // scene opens.
    c.txForm.scopeQuestionOpen = false;
    w.frames(2);
  }
  app::resetHooks();
}

TEST(DialogPictures, WideLight) {
  // The skip stands in the test itself, ahead of picture, because picture opens a window straight
  // away.
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  picture(false, false);
}

TEST(DialogPictures, WideDark) {
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  picture(true, false);
}

TEST(DialogPictures, Phone) {
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  picture(false, true);
}

// With a manager or the scope question over the form, Escape closes only
// the top window.
TEST(DialogPictures, EscapeClosesOnlyTheTopWindow) {
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  app::resetHooks();
  registerScreens(app::hooks());
  // The demo data supplies the repeating line that the second half of this test edits.
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}}});
  app::AppContext& c = w.app();
  w.frames(2);
  openNewTransaction(c, 0, c.today);
  w.frames(3);
  openAccountManager(c);
  w.frames(3);
  w.key(platform::keyEscape);
  w.frames(2);
  EXPECT_FALSE(c.accountManager.windowState->open);
  EXPECT_TRUE(c.txForm.windowState->open);

  // The form is still open from the first half and is now given the repeating line, so that
  // submitting it asks for the scope.
  openEditTransaction(c, *firstRecurring(c));
  submitTxForm(c);
  w.frames(3);
  // An ASSERT, because without the question on top the next Escape would reach the form and the
  // checks after it would mean nothing.
  ASSERT_TRUE(c.txForm.scopeQuestionOpen);
  w.key(platform::keyEscape);
  w.frames(2);
  EXPECT_FALSE(c.txForm.scopeQuestionOpen);
  EXPECT_TRUE(c.txForm.windowState->open);
  // With the question gone the form is the top window, so the same key now closes it.
  w.key(platform::keyEscape);
  w.frames(2);
  EXPECT_FALSE(c.txForm.windowState->open);
  app::resetHooks();
}

}  // namespace
}  // namespace qm::screens
