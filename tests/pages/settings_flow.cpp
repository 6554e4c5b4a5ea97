#include "settings_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "discovery/local_address.h"
#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/ui/window.h"
#include "store/device_whitelist.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/connection_pages.h"
#include "ui/pages/preferences_page.h"
#include "ui/pages/settings_menu_page.h"
#include "ui/pages/whitelist_manager_page.h"
#include "window_fixture.h"
#include "loopback.h"

namespace pagetest {

int Channel() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
}

std::string StoredSetting(const char* key) {
  char value[64] = "(none)";
  GetSettingValue(key, value);
  return value;
}

std::vector<std::string> StoredWhitelist() {
  char** table = nullptr;
  int rows = 0, columns = 0;
  std::vector<std::string> sns;
  if (CSettingDB::GetInstance()->QueryTable("SELECT sn FROM device_access ORDER BY sn;", {}, &table, &rows, &columns) != 0)
    return sns;
  for (int r = 1; r <= rows; ++r) sns.emplace_back(table[r] != nullptr ? table[r] : "");
  sqlite3_free_table(table);
  return sns;
}

namespace {

using namespace std::chrono_literals;
using tb::ui::Point;
using tb::ui::Rect;
using tb::ui::WindowHandle;
using windowtest::WaitUntil;

Point Centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool NeedAuth() {
  return WithSelectedTerminal([](const ST_TerminalInfo&) { return g_needAuth; });
}
bool ListView() {
  return WithSelectedTerminal([](const ST_TerminalInfo&) { return g_viewMode; });
}

// Terminals A and B discovered and both allowed, the whitelist off.
void PrepareTerminals() {
  CSettingDB::GetInstance()->ClearDeviceAccess();
  // Heard from just now: the window's Discovery thread deletes terminals not heard from for days.
  const std::string now = std::to_string(tb::NowMillis());
  for (const char* sn : {"LMX-A", "LMX-B"}) {
    CTerminalDB::GetInstance()->InsertDiscoverTerminal(sn, "Vardo A", "", "1", "1", "0", now.c_str(), true);
    CSettingDB::GetInstance()->InsertDeviceAccess(sn, "1700000000000");
  }
  LoadDeviceAccessList();
}

// The selection window, opened with no channel and its side read from the screen.
struct OpenWindow {
  windowtest::WindowRun run;
  int side = 0;
  OpenWindow() {
    run.onWindow([this](windowtest::TestWindow& w) { side = tb::ui::GetWindowRect(w.handle()).width(); });
  }
};

WindowHandle OpenMenu(tbtest::UserInput& input, OpenWindow& window) {
  InstallSettingsPages();  // other window tests install stand-ins in their place
  input.click(window.run.handle(), Point{window.side - 45, 30});  // the settings icon
  return WaitForPage(" - Settings");
}

WindowHandle OpenFromMenu(tbtest::UserInput& input, WindowHandle menu, int side, int row, const char* titleSuffix) {
  input.click(menu, Centre(CSettingsDlg::RowRect(side, row)));
  return WaitForPage(titleSuffix);
}

}  // namespace

WindowHandle WaitForPage(const std::string& titleSuffix) {
  const std::string title = "Lumarex Connect" + titleSuffix;
  WindowHandle found = nullptr;
  const ::testing::AssertionResult waited = WaitUntil("the page \"" + title + "\" in front", [&] {
    const WindowHandle front = tb::ui::GetForegroundWindow();
    if (front != nullptr && tb::ui::GetWindowText(front) == title) found = front;
    return found != nullptr;
  });
  if (!waited) ADD_FAILURE() << waited.message();
  return found;
}

void RunSettingsPagesFromTheWindow(tbtest::UserInput& input, const char* lanAddress) {
  windowtest::PrepareHost({});
  SetLanTestAddress(tbtest::Loopback(lanAddress));
  PrepareTerminals();
  OpenWindow window;
  ASSERT_NE(window.run.handle(), nullptr);
  const int s = window.side;
  const WindowHandle menu = OpenMenu(input, window);
  ASSERT_NE(menu, nullptr);

  // Connection: USB on, then LAN on (USB off with it), then pairing on.
  WindowHandle connection = OpenFromMenu(input, menu, s, 0, " - Connection Setting");
  ASSERT_NE(connection, nullptr);
  const struct {
    Rect row;
    const char* title;
    int channel;
  } methods[] = {{CConnectionSettingDlg::UsbRow(s), " - USB Parameter", 1},
                 {CConnectionSettingDlg::LanRow(s), " - LAN Parameter", 2}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.title);
    input.click(connection, Centre(m.row));
    const WindowHandle method = WaitForPage(m.title);
    ASSERT_NE(method, nullptr);
    input.click(method, Centre(CCommunicationParameterDlg::MethodRow(s)));
    EXPECT_TRUE(WaitUntil([&] { return Channel() == m.channel; }));
    if (m.channel == 2) {
      input.click(method, Centre(CCommunicationParameterDlg::AuthenticationRow(s)));
      EXPECT_TRUE(WaitUntil([] { return NeedAuth(); }));
    }
    input.escape(method);
    ASSERT_EQ(WaitForPage(" - Connection Setting"), connection);
  }
  input.escape(connection);
  ASSERT_EQ(WaitForPage(" - Settings"), menu);

  // Preferences: the list view, and the settings icon hidden (stored at once).
  const WindowHandle preferences = OpenFromMenu(input, menu, s, 2, " - Preferences");
  ASSERT_NE(preferences, nullptr);
  const CPreferencesDlg::Layout layout = CPreferencesDlg::LayoutFor(s);
  input.click(preferences, Centre(layout.listBox));
  EXPECT_TRUE(WaitUntil([] { return ListView(); }));
  input.click(preferences, Centre(layout.settingsRow));
  EXPECT_TRUE(WaitUntil([] { return StoredSetting("SHOW_SETTING") == "false"; }));
  EXPECT_FALSE(g_settingOption.showSetting);
  EXPECT_TRUE(g_settingOption.showRemember);
  input.escape(preferences);
  ASSERT_EQ(WaitForPage(" - Settings"), menu);

  // Whitelist: switched on, B unchecked, saved.
  const WindowHandle whitelist = OpenFromMenu(input, menu, s, 3, " - Whitelist Device Manager");
  ASSERT_NE(whitelist, nullptr);
  const CWhitelistDeviceManagerDlg::Layout areas = CWhitelistDeviceManagerDlg::LayoutFor(s);
  input.click(whitelist, Centre(areas.switchRow));
  EXPECT_TRUE(WaitUntil([] { return StoredSetting(kAllowDeviceListKey) == "true"; }));
  const int rowB = CWhitelistDeviceManagerDlg::kRowHeight * 1 + 15;
  input.click(whitelist, Point{areas.listViewport.left + 100, areas.listViewport.top + rowB});
  EXPECT_EQ((std::vector<std::string>{"LMX-A", "LMX-B"}), StoredWhitelist()) << "check marks wait for Save";
  input.click(whitelist, Point{areas.save.left + 10, areas.save.top + 10});
  ASSERT_EQ(WaitForPage(" - Settings"), menu);
  EXPECT_EQ((std::vector<std::string>{"LMX-A"}), StoredWhitelist());
  // The next discovery (and the window, as it ages its list) drops B and keeps A.
  EXPECT_TRUE(IsDeviceAllowed("LMX-A"));
  EXPECT_FALSE(IsDeviceAllowed("LMX-B"));

  // Back in the window, which starts LAN discovery and saves the channel and view on closing.
  input.escape(menu);
  EXPECT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(menu); }));
  EXPECT_TRUE(WaitUntil([&] { return tb::ui::GetForegroundWindow() == window.run.handle(); }));
  input.escape(window.run.handle());
  EXPECT_EQ(window.run.waitForEnd(), 0);
  const windowtest::SavedSetting saved = windowtest::ReadSavedSetting();
  EXPECT_EQ(saved.commType, 2);
  EXPECT_TRUE(saved.viewMode);
}

void RunIdlePagesFromTheWindow(tbtest::UserInput& input) {
  windowtest::PrepareHost({});
  PrepareTerminals();
  OpenWindow window;
  ASSERT_NE(window.run.handle(), nullptr);
  const int s = window.side;
  const WindowHandle menu = OpenMenu(input, window);
  ASSERT_NE(menu, nullptr);
  // Long enough for the test to open the next page from the menu, however slow the build and the
  // machine.
  tb::ui::SetIdleCloseMsForTest(static_cast<uint32_t>(tbtest::PatientLimit(std::chrono::milliseconds(1500)).count()));
  const struct {
    int row;
    const char* title;
  } pages[] = {{0, " - Connection Setting"}, {2, " - Preferences"}, {3, " - Whitelist Device Manager"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.title);
    const WindowHandle page = OpenFromMenu(input, menu, s, p.row, p.title);
    ASSERT_NE(page, nullptr);
    if (p.row == 3) {
      const Rect viewport = CWhitelistDeviceManagerDlg::LayoutFor(s).listViewport;
      input.click(page, Point{viewport.left + 100, viewport.top + 15});  // A unchecked, not saved
    }
    // The page goes by itself and the menu is in front again, with a full idle period ahead.
    EXPECT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(page); }, 10s));
    EXPECT_EQ(WaitForPage(" - Settings"), menu);
  }
  EXPECT_EQ((std::vector<std::string>{"LMX-A", "LMX-B"}), StoredWhitelist());
  EXPECT_EQ("(none)", StoredSetting(kAllowDeviceListKey));
  EXPECT_EQ(Channel(), 0);
  // Then the menu and the window close by themselves too.
  EXPECT_EQ(window.run.waitForEnd(), 0);
  tb::ui::SetIdleCloseMsForTest(0);
}

}  // namespace pagetest
