// The selection window as a cashier uses it, on the headless backend with injected input; the
// refused pairing aims at 127.0.96.9, where nothing listens.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "ui/selection_window.h"
#include "user_input.h"
#include "window_use_flow.h"

namespace {

class WindowInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    FreezeRadarAnimationForTest(true);
    tb::ui::headless::SetScreenSize(tb::ui::Size{1280, 1024});
  }
  void TearDown() override { FreezeRadarAnimationForTest(false); }
  tbtest::HeadlessInput input_;
};

TEST_F(WindowInUse, APressActsOnItsTerminalWhileOthersLeave) { pagetest::RunPressedTerminalOutlastsOthersLeaving(input_); }
TEST_F(WindowInUse, ACellsTextChoosesItsTerminal) { pagetest::RunCellTextChoosesItsTerminal(input_); }
TEST_F(WindowInUse, AnAliasComesBackWhole) { pagetest::RunAliasKeptWhole(input_); }
TEST_F(WindowInUse, ARefusedPairingIsShownAndNotRemembered) { pagetest::RunRefusedPairingIsShown(input_, "127.0.96.9"); }
TEST_F(WindowInUse, TheIdleCloseWaitsForTheLastActivity) { pagetest::RunIdleCloseWaitsForTheLastActivity(input_); }

}  // namespace
