// The selection window on a real X server: payments with no route chosen (or not) through XTest
// input, and the window's frame as the server shows it equal to the headless render.
#include <gtest/gtest.h>

#include <cstdlib>

#include "artifacts.h"
#include "platform/ui/window.h"
#include "selection_flow.h"
#include "x11_probe.h"
#include "xtest_input.h"

namespace {

using namespace windowtest;

class SelectionWindowOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through run_with_xvfb.sh";
    ASSERT_TRUE(probe_.connected());
    ASSERT_TRUE(probe_.hasXTest());
  }

  tbtest::XProbe probe_;
};

TEST_F(SelectionWindowOnX11, APaymentWithoutRouteGoesToTheTerminalTheUserChooses) {
  tbtest::XTestInput input(probe_);
  RunPaymentFlows(input, FlowAddresses{"127.0.93.1", "127.0.93.2"});
}

TEST_F(SelectionWindowOnX11, TheScreenShowsTheHeadlessFrame) {
  for (const bool listView : {false, true}) {
    SCOPED_TRACE(listView ? "list" : "radar");
    tb::ui::SelectBackend(tb::ui::BackendKind::Headless);
    const tb::ui::Surface expected = FrameWithFiveTerminals(listView);
    tb::ui::SelectBackend(tb::ui::BackendKind::X11);
    ASSERT_TRUE(expected.valid());
    const tb::ui::Surface shown = FrameWithFiveTerminals(listView, &expected);
    ASSERT_TRUE(shown.valid());
    const std::string kept = tbtest::KeepArtifact(shown, listView ? "selection_list_x11" : "selection_radar_x11");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(shown.samePixels(expected)) << "the X screenshot (" << kept << ") differs from the headless render";
  }
}

}  // namespace
