// The selection window end to end on the headless backend: payments with no route chosen (or
// not) through injected input, and the frames with five terminals kept as artifacts.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "selection_flow.h"

namespace {

using namespace windowtest;
using tb::ui::Point;
using tb::ui::WindowHandle;

class InjectedInput : public UserInput {
 public:
  void drag(WindowHandle window, Point from, Point to) override {
    tb::ui::headless::MouseDown(window, from);
    tb::ui::headless::MouseMove(window, Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    tb::ui::headless::MouseUp(window, to);
  }
  void click(WindowHandle window, Point at) override { tb::ui::headless::Click(window, at); }
  void escape(WindowHandle window) override { tb::ui::headless::KeyDown(window, tb::ui::VK_ESCAPE); }
};

TEST(SelectionFlow, APaymentWithoutRouteGoesToTheTerminalTheUserChooses) {
  InjectedInput input;
  RunPaymentFlows(input, FlowAddresses{"127.0.92.1", "127.0.92.2"});
}

TEST(SelectionFrame, FiveTerminalsInTheRadarAndTheListAreKept) {
  for (const bool listView : {false, true}) {
    SCOPED_TRACE(listView ? "list" : "radar");
    const tb::ui::Surface frame = FrameWithFiveTerminals(listView);
    ASSERT_TRUE(frame.valid());
    EXPECT_EQ(frame.width(), 984);
    EXPECT_EQ(frame.height(), 984);
    // The same state draws the same frame.
    EXPECT_TRUE(FrameWithFiveTerminals(listView).samePixels(frame));
    EXPECT_FALSE(KeepArtifact(frame, listView ? "selection_list_headless" : "selection_radar_headless").empty());
  }
}

}  // namespace
