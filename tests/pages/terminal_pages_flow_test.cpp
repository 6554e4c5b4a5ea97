// The window's menus and the terminal pages end to end on the headless backend, with injected
// input; the find-device request goes to the simulated terminal on 127.0.96.4, LAN discovery
// binds 127.0.96.5.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "terminal_pages_flow.h"
#include "ui/selection_window.h"

namespace {

using tb::ui::Point;
using tb::ui::WindowHandle;

class InjectedInput : public pagetest::PageInput {
 public:
  void click(WindowHandle window, const tb::ui::Rect&, Point at) override { tb::ui::headless::Click(window, at); }
  void drag(WindowHandle window, const tb::ui::Rect&, Point from, Point to) override {
    tb::ui::headless::MouseDown(window, from);
    for (int step = 1; step <= 4; ++step)
      tb::ui::headless::MouseMove(window, Point{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
    tb::ui::headless::MouseUp(window, to);
  }
  void escape(WindowHandle window, const tb::ui::Rect&) override { tb::ui::headless::KeyDown(window, tb::ui::VK_ESCAPE); }
};

class TerminalPagesFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    FreezeRadarAnimationForTest(true);
    tb::ui::headless::SetScreenSize(tb::ui::Size{1280, 1024});
  }
  void TearDown() override { FreezeRadarAnimationForTest(false); }
  InjectedInput input_;
};

TEST_F(TerminalPagesFlow, TheDetailPageOpenedFromTheWindowWritesAtOnce) {
  pagetest::RunDetailPageFlow(input_, "127.0.96.4");
}

TEST_F(TerminalPagesFlow, TheMenusSwitchDiscoveryAndTheRememberModeAndTheListScrolls) {
  pagetest::RunWindowMenusFlow(input_, "127.0.96.5");
}

}  // namespace
