#pragma once
// A headless application context with the screens' and this module's hook
// entries, as the program runs the exports and the import: each test fills
// its own budget. out_ takes the files the test writes.
#include <gtest/gtest.h>

#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "exchange/register.h"
#include "screens/register.h"

namespace qm::screens::testing {

class ExchangeApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    c_ = app::testing::headlessContext(data_.path);
    app::resetHooks();
    screens::registerScreens(app::hooks());
    exchange::registerExchange(app::hooks());
  }
  void TearDown() override { app::resetHooks(); }

  app::testing::TempFolder data_, out_;
  app::AppContextPtr c_;
};

}  // namespace qm::screens::testing
