#pragma once
// A headless application context on a real store in a temporary folder, with
// today fixed and the screens' hook entries registered.
#include <gtest/gtest.h>

#include <string>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "screens/register.h"

namespace qm::screens::testing {

using budget::testing::d;

class ScreensFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    app::resetHooks();
    registerScreens(app::hooks());
    c = app::testing::headlessContext(dir.path);
    c->today = d("2026-03-10");
    // Two known accounts and no seeded categories.
    c->store->data->accounts.clear();
    c->store->data->categories.clear();
    c->store->data->user.default_account_id = 0;
    c->store->data->user.selected_account_id = 0;
    checking = budget::createAccount(*c->store, "Checking", "checking").id;
    savings = budget::createAccount(*c->store, "Savings", "savings").id;
  }
  void TearDown() override { app::resetHooks(); }

  std::int64_t add(const budget::Transaction& t) { return budget::addTransaction(*c->store, t).id; }
  const budget::Transaction* find(std::int64_t id) const {
    const std::int64_t i = budget::findTransaction(*c->store, id);
    return i < 0 ? nullptr : &c->store->data->transactions[std::size_t(i)];
  }
  // As after an upload the service took: later changes journal as updates
  // and deletes instead of folding into the records' creation.
  void synced() { c->store->journal.clear(); }
  budget::Category category(std::int64_t id) const {
    for (const auto& x : c->store->data->categories)
      if (x.id == id) return x;
    return {};
  }
  budget::Account account(std::int64_t id) const {
    for (const auto& x : c->store->data->accounts)
      if (x.id == id) return x;
    return {};
  }
  std::string lastToast() const { return c->toasts.empty() ? "" : c->toasts.back().text; }
  // The journal's last operation as "op entity id".
  std::string lastOp() const {
    if (c->store->journal.empty()) return "";
    const auto& op = c->store->journal.back();
    return std::string(budget::opText(op.op)) + " " + budget::entityText(op.entity) + " " + std::to_string(op.id);
  }
  bool journaled(const std::string& words) const {
    for (const auto& op : c->store->journal)
      if (std::string(budget::opText(op.op)) + " " + budget::entityText(op.entity) + " " + std::to_string(op.id) == words)
        return true;
    return false;
  }
  // What the data folder holds once the save asked for is written, as the
  // main loop writes it after the next frame.
  std::string savedJournal() {
    app::savePendingBudget(*c);
    return app::testing::readText(budgetFile("journal.json"));
  }
  // The path of the budget's file once the save asked for is written.
  std::string budgetFile(const std::string& name);

  app::testing::TempFolder dir;
  app::AppContextPtr c;
  std::int64_t checking = 0, savings = 0;
};

inline std::string ScreensFixture::budgetFile(const std::string& name) {
  app::savePendingBudget(*c);
  return c->store->folder + "/" + name;
}

}  // namespace qm::screens::testing
