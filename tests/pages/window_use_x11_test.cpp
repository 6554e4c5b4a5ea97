// The selection window as a cashier uses it, on a real X server with XTest pointer and key
// events; the refused pairing aims at 127.0.96.10, where nothing listens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/selection_window.h"
#include "window_use_flow.h"
#include "x11_probe.h"
#include "xtest_input.h"

namespace {

class WindowInUseOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through run_with_xvfb.sh";
    ASSERT_TRUE(probe_.connected());
    ASSERT_TRUE(probe_.hasXTest());
    FreezeRadarAnimationForTest(true);
  }
  void TearDown() override { FreezeRadarAnimationForTest(false); }
  tbtest::XProbe probe_;
};

TEST_F(WindowInUseOnX11, APressActsOnItsTerminalWhileOthersLeave) {
  tbtest::XTestInput input(probe_);
  pagetest::RunPressedTerminalOutlastsOthersLeaving(input);
}
TEST_F(WindowInUseOnX11, ACellsTextChoosesItsTerminal) {
  tbtest::XTestInput input(probe_);
  pagetest::RunCellTextChoosesItsTerminal(input);
}
TEST_F(WindowInUseOnX11, AnAliasComesBackWhole) {
  probe_.bindKeys(pagetest::kTypedAlias);  // before any window reads the keyboard map
  tbtest::XTestInput input(probe_);
  pagetest::RunAliasKeptWhole(input);
}
TEST_F(WindowInUseOnX11, ARefusedPairingIsShownAndNotRemembered) {
  tbtest::XTestInput input(probe_);
  pagetest::RunRefusedPairingIsShown(input, "127.0.96.10");
}
TEST_F(WindowInUseOnX11, TheIdleCloseWaitsForTheLastActivity) {
  tbtest::XTestInput input(probe_);
  pagetest::RunIdleCloseWaitsForTheLastActivity(input);
}

}  // namespace
