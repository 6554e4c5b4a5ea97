// The settings pages on a real X server: opened from the selection window's settings icon and
// used through XTest input, and each page's frame as the server shows it equal to its headless
// render (both kept in build/artifacts/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "artifacts.h"
#include "exchange/current_terminal.h"
#include "page_snapshot.h"
#include "platform/ui/window.h"
#include "settings_flow.h"
#include "store/terminal_db.h"
#include "store/setting_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/connection_pages.h"
#include "ui/pages/preferences_page.h"
#include "ui/pages/settings_menu_page.h"
#include "ui/pages/whitelist_manager_page.h"
#include "window_fixture.h"
#include "x11_probe.h"
#include "xtest_input.h"

namespace {

class SettingsPagesOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through run_with_xvfb.sh";
    ASSERT_TRUE(probe_.connected());
    ASSERT_TRUE(probe_.hasXTest());
    tb::ui::SelectBackend(tb::ui::BackendKind::X11);
  }
  void TearDown() override { tb::ui::SetIdleCloseMsForTest(0); }

  tbtest::XProbe probe_;
};

TEST_F(SettingsPagesOnX11, EveryPageOpensFromTheSettingsIconAndChangesWhatItNames) {
  tbtest::XTestInput input(probe_);
  pagetest::RunSettingsPagesFromTheWindow(input, "127.0.95.2");
}

TEST_F(SettingsPagesOnX11, APageLeftAloneCancelsItselfWithoutWriting) {
  tbtest::XTestInput input(probe_);
  pagetest::RunIdlePagesFromTheWindow(input);
}

// Each page with content that shows its states: LAN current with pairing on, the list view, two
// discovered terminals of which one is allowed.
TEST_F(SettingsPagesOnX11, TheScreenShowsEachPageAsRenderedHeadless) {
  windowtest::PrepareHost({});
  const int side = tb::ui::GetScreenSize().cy - 40;
  g_dialogWidth = g_dialogHeight = side;
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    t.commType = 2;
    g_needAuth = true;
    g_viewMode = true;
  });
  CSettingDB::GetInstance()->ClearDeviceAccess();
  for (const char* sn : {"LMX-A", "LMX-B"})
    CTerminalDB::GetInstance()->InsertDiscoverTerminal(sn, "Vardo A", "", "1", "1", "0", "1700000000000", true);
  CSettingDB::GetInstance()->InsertDeviceAccess("LMX-A", "1700000000000");

  auto check = [](pagetest::RenderedPair pair, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pair.headless.valid());
    ASSERT_TRUE(pair.shown.valid());
    tbtest::KeepArtifact(pair.headless, name + "_headless");
    const std::string kept = tbtest::KeepArtifact(pair.shown, name + "_x11");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(pair.shown.samePixels(pair.headless)) << "the X screenshot (" << kept << ") differs";
  };
  check(pagetest::RenderOnBothBackends<CSettingsDlg>(), "settings_menu");
  check(pagetest::RenderOnBothBackends<CConnectionSettingDlg>(), "connection_setting");
  check(pagetest::RenderOnBothBackends<CCommunicationParameterDlg>(1), "usb_parameter");
  check(pagetest::RenderOnBothBackends<CCommunicationParameterDlg>(2), "lan_parameter");
  check(pagetest::RenderOnBothBackends<CPreferencesDlg>(), "preferences");
  check(pagetest::RenderOnBothBackends<CWhitelistDeviceManagerDlg>(), "whitelist_manager");
  tb::ui::SelectBackend(tb::ui::BackendKind::X11);
}

}  // namespace
