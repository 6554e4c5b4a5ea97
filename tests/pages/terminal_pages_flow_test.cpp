// The window's menus and the terminal pages end to end on the headless backend, with injected
// input; the find-device request goes to the simulated terminal on 127.0.96.4, LAN discovery
// binds 127.0.96.5.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "terminal_pages_flow.h"
#include "ui/selection_window.h"
#include "user_input.h"

namespace {

class TerminalPagesFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    FreezeRadarAnimationForTest(true);
    tb::ui::headless::SetScreenSize(tb::ui::Size{1280, 1024});
  }
  void TearDown() override { FreezeRadarAnimationForTest(false); }
  tbtest::HeadlessInput input_;
};

TEST_F(TerminalPagesFlow, TheDetailPageOpenedFromTheWindowWritesAtOnce) {
  pagetest::RunDetailPageFlow(input_, "127.0.96.4");
}

TEST_F(TerminalPagesFlow, TheMenusSwitchDiscoveryAndTheRememberModeAndTheListScrolls) {
  pagetest::RunWindowMenusFlow(input_, "127.0.96.5");
}

}  // namespace
