// The window layer on a real X server: what the X backend shows equals the headless render, and
// a click made through XTest reaches the window's handler.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "demo_page.h"
#include "platform/ui/headless.h"
#include "platform/ui/window.h"
#include "test_support.h"
#include "x11_probe.h"

namespace {

using namespace tb::ui;
using namespace std::chrono_literals;

const Rect kDemoFrame = RectOf(0, 0, tbtest::kDemoWidth, tbtest::kDemoHeight);

// Renders the demo page on a headless thread of its own.
Surface HeadlessRender() {
  Surface shot;
  SelectBackend(BackendKind::Headless);
  std::thread([&] {
    tbtest::DemoWindow window;
    ASSERT_TRUE(window.create(WindowOptions{"demo", kDemoFrame, true}));
    PumpMessages();
    ASSERT_TRUE(headless::Snapshot(window.handle(), shot));
  }).join();
  SelectBackend(BackendKind::X11);
  return shot;
}

class X11Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through run_with_xvfb.sh";
    expected_ = HeadlessRender();
    ASSERT_TRUE(expected_.valid());
    ASSERT_TRUE(window_.create(WindowOptions{"Lumarex Connect", kDemoFrame, true}));
    ASSERT_TRUE(probe_.connected());
    ASSERT_TRUE(PumpMessagesUntil([&] { return probe_.anyWindowViewable(); }, tbtest::PatientLimit(5s)));
  }
  void TearDown() override { window_.destroy(); }

  Surface expected_;
  tbtest::DemoWindow window_;
  tbtest::XProbe probe_;
};

TEST_F(X11Backend, ScreenshotEqualsTheHeadlessRender) {
  EXPECT_EQ(GetScreenSize().cx, 1280);
  EXPECT_EQ(GetWindowText(window_.handle()), "Lumarex Connect");
  Surface shot;
  // The server shows the first frame once the window has painted it and handled its expose.
  const bool same = PumpMessagesUntil(
      [&] { return headless::Snapshot(window_.handle(), shot) && shot.samePixels(expected_); },
      tbtest::PatientLimit(5s));
  const std::string artifact = tbtest::BinaryDir() + "/x11_demo_screenshot.png";
  EXPECT_TRUE(shot.writePng(artifact));
  EXPECT_TRUE(same) << "the X screenshot (" << artifact << ") differs from the headless render";
}

TEST_F(X11Backend, AnXTestClickReachesTheWindowsHandler) {
  ASSERT_TRUE(probe_.hasXTest());
  probe_.click(123, 45);
  ASSERT_TRUE(PumpMessagesUntil([&] { return window_.clicks > 0; }, tbtest::PatientLimit(5s)));
  EXPECT_EQ(window_.clicks, 1);
  EXPECT_EQ(window_.lastClick.x, 123);
  EXPECT_EQ(window_.lastClick.y, 45);
}

}  // namespace
