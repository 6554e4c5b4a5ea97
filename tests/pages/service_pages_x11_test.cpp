// The remember pages on a real X server: the same flows through XTest input, and every page as
// the server shows it equal to its headless render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "artifacts.h"
#include "platform/ui/window.h"
#include "service_page_flows.h"
#include "service_pages_fixture.h"
#include "x11_probe.h"
#include "xtest_input.h"

namespace {

using namespace servicepages;

// Runs the shared page flows with real XTest events, then compares screenshots of the pages with
// their headless renders. SetUp connects the probe and checks XTest before it selects the X11
// backend, and each flow test builds its input on that probe. The comparison test switches
// backends itself: headless for the expected frames, then X11 for the shown ones.
class ServicePagesOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through run_with_xvfb.sh";
    probe_ = std::make_unique<tbtest::XProbe>();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use probe_
    // without checking it.
    ASSERT_TRUE(probe_->connected());
    ASSERT_TRUE(probe_->hasXTest());
    tb::ui::SelectBackend(tb::ui::BackendKind::X11);
  }

  std::unique_ptr<tbtest::XProbe> probe_;
};

TEST_F(ServicePagesOnX11, RememberModeRowsSwitchTheModeAndTheDesignatedRule) {
  tbtest::XTestInput input(*probe_);
  RememberModeFlow(input);
}

TEST_F(ServicePagesOnX11, APreferredTerminalRowTakesEffectAtOnce) {
  tbtest::XTestInput input(*probe_);
  PreferredTerminalFlow(input);
}

TEST_F(ServicePagesOnX11, ClearingRememberedOptionsFollowsTheMode) {
  tbtest::XTestInput input(*probe_);
  ClearRememberedFlow(input);
}

TEST_F(ServicePagesOnX11, CategoryRowsOpenTheirOptionsAndRememberTheChoice) {
  tbtest::XTestInput input(*probe_);
  CategoryAndOptionFlow(input);
}

TEST_F(ServicePagesOnX11, IdlePagesCancelThemselvesWithoutWriting) {
  tbtest::XTestInput input(*probe_);
  IdleCloseFlow(input);
}

TEST_F(ServicePagesOnX11, TheScreenShowsTheHeadlessRenderOfEveryPage) {
  tb::ui::SelectBackend(tb::ui::BackendKind::Headless);
  const std::vector<PageFrame> expected = EveryPage();
  tb::ui::SelectBackend(tb::ui::BackendKind::X11);
  const std::vector<PageFrame> shown = EveryPage(&expected);
  // Frames are paired by index, so the counts must agree before the loop reads expected[i].
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].name);
    ASSERT_TRUE(shown[i].frame.valid());
    // Kept before the comparison, so that a failure message can name the stored screenshot.
    const std::string kept = tbtest::KeepArtifact(shown[i].frame, shown[i].name + "_x11");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(shown[i].frame.samePixels(expected[i].frame))
        << "the X screenshot (" << kept << ") differs from the headless render";
  }
}

}  // namespace
