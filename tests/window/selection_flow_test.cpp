// The selection window end to end on the headless backend: payments with no route chosen (or
// not) through injected input, and the frames with five terminals kept as artifacts.
#include <gtest/gtest.h>

#include "artifacts.h"
#include "selection_flow.h"
#include "user_input.h"

namespace {

using namespace windowtest;

TEST(SelectionFlow, APaymentWithoutRouteGoesToTheTerminalTheUserChooses) {
  tbtest::HeadlessInput input;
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
    EXPECT_FALSE(tbtest::KeepArtifact(frame, listView ? "selection_list_headless" : "selection_radar_headless").empty());
  }
}

}  // namespace
