// The window's menus and the terminal pages on a real X server, clicked and dragged with XTest;
// the find-device request goes to the simulated terminal on 127.0.96.6, LAN discovery binds
// 127.0.96.7.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ui/window.h"
#include "terminal_pages_flow.h"
#include "ui/selection_window.h"
#include "x11_probe.h"

namespace {

using tb::ui::Point;
using tb::ui::WindowHandle;

// Client points become screen points by the window's place on the screen (no window manager
// under Xvfb).
class XTestInput : public pagetest::PageInput {
 public:
  explicit XTestInput(tbtest::XProbe& probe) : probe_(probe) {}
  void click(WindowHandle, const tb::ui::Rect& frame, Point at) override {
    Settle();
    const Point p = OnScreen(frame, at);
    probe_.click(p.x, p.y);
  }
  void drag(WindowHandle, const tb::ui::Rect& frame, Point from, Point to) override {
    Settle();
    const Point a = OnScreen(frame, from), b = OnScreen(frame, to);
    probe_.drag(a.x, a.y, b.x, b.y);
  }
  void escape(WindowHandle, const tb::ui::Rect& frame) override {
    Settle();
    probe_.pressEscape((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  }

 private:
  // A window that has just opened is mapped by the server a little later; input sent before
  // that would land on the window below.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
  static Point OnScreen(const tb::ui::Rect& frame, Point at) { return Point{frame.left + at.x, frame.top + at.y}; }
  tbtest::XProbe& probe_;
};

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
  XTestInput input(probe_);
  pagetest::RunDetailPageFlow(input, "127.0.96.6");
}

TEST_F(TerminalPagesOnX11, TheMenusSwitchDiscoveryAndTheRememberModeAndTheListScrolls) {
  XTestInput input(probe_);
  pagetest::RunWindowMenusFlow(input, "127.0.96.7");
}

}  // namespace
