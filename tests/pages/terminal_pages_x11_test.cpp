// The window's menus and the terminal pages on a real X server, clicked and dragged with XTest;
// the find-device request goes to the simulated terminal on 127.0.96.6, LAN discovery binds
// 127.0.96.7.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/window.h"
#include "terminal_pages_flow.h"
#include "ui/selection_window.h"
#include "x11_probe.h"
#include "xtest_input.h"

namespace {

class TerminalPagesOnX11 : public ::testing::Test {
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

TEST_F(TerminalPagesOnX11, TheDetailPageOpenedFromTheWindowWritesAtOnce) {
  tbtest::XTestInput input(probe_);
  pagetest::RunDetailPageFlow(input, "127.0.96.6");
}

TEST_F(TerminalPagesOnX11, TheMenusSwitchDiscoveryAndTheRememberModeAndTheListScrolls) {
  tbtest::XTestInput input(probe_);
  pagetest::RunWindowMenusFlow(input, "127.0.96.7");
}

}  // namespace
