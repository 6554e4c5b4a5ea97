#include "terminal_pages_flow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

#include "../link/sim_terminal.h"
#include "discovery/lan_discovery.h"
#include "discovery/local_address.h"
#include "discovery/serial_port_monitor.h"
#include "exchange/current_terminal.h"
#include "page_probe.h"
#include "platform/text.h"
#include "platform/ui/headless.h"
#include "runtime/discovery_lists.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "terminal_pages_fixture.h"
#include "ui/pages/alias_page.h"
#include "ui/pages/terminal_pages.h"
#include "window_fixture.h"
#include "loopback.h"

namespace pagetest {

namespace {

using tb::ui::Point;
using tb::ui::WindowHandle;

int Side(windowtest::WindowRun& run) {
  int side = 0;
  run.onWindow([&](windowtest::TestWindow& w) { side = w.areas().window.width(); });
  return side;
}

// The channel type the local_setting row holds, read straight from the store (reading it into
// the current terminal would race with the open window).
std::string SavedChannel() {
  char** table = nullptr;
  int rows = 0, columns = 0;
  std::string channel;
  if (CSettingDB::GetInstance()->QueryTable("SELECT commType FROM local_setting;", {}, &table, &rows, &columns) == 0 &&
      rows > 0 && table[1] != nullptr)
    channel = table[1];
  sqlite3_free_table(table);
  return channel;
}

int CurrentChannel() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
}

}  // namespace

void RunDetailPageFlow(tbtest::UserInput& input, const std::string& simHost) {
  linktest::SimTerminal sim("http", "", simHost);
  ASSERT_TRUE(sim.ready());
  const ST_TerminalInfo terminal = PrepareTerminal({{"svc-a", "Purchase", "1"}, {"svc-b", "Refund", "1"}}, "",
                                                   sim.host() + ":" + std::to_string(sim.port()));
  EmptyDiscoveryLists();
  InstallTerminalPages();
  windowtest::WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  run.report(HeardNow(terminal));
  run.onWindow([](windowtest::TestWindow& w) { w.PrepareMemDCForBackground(); });

  input.click(run.handle(), windowtest::ItemCentre(0));
  const WindowHandle page = WaitForPageAbove(run.handle());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tb::ui::GetWindowText(page), "Lumarex Connect - Remote Device");

  input.click(page, Point{214 + 20, 165 + 36 + 13});  // the second service's switch (list top 165)
  EXPECT_TRUE(WaitUntil([] { return !StoredEnabled("svc-b"); }));
  EXPECT_TRUE(StoredEnabled("svc-a"));

  input.click(page, Point{97, 340});  // find device
  EXPECT_TRUE(sim.waitForRecords(1, 10000));

  input.click(page, Point{97, 220});  // the alias button
  const WindowHandle aliasPage = WaitForPageAbove(page);
  ASSERT_NE(aliasPage, nullptr);
  tb::ui::headless::KeyDown(aliasPage, tb::ui::VK_END);
  for (int i = 0; i < 20; ++i) tb::ui::headless::KeyDown(aliasPage, tb::ui::VK_BACK);
  const std::string alias = "Caisse n\xC2\xBA 3 \xE2\x82\xAC";
  tb::ui::headless::Paste(aliasPage, alias);
  input.click(aliasPage, ControlCentre(76, 59, 65, 19));  // Ok
  ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(aliasPage); }));
  EXPECT_EQ(StoredAlias(), alias);
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    ASSERT_FALSE(g_discoveryList.empty());
    EXPECT_EQ(std::string(tb::FieldView(g_discoveryList[0].alias)), alias);
  }

  input.escape(page);
  EXPECT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(page); }));
  EXPECT_FALSE(run.ended());
}

void RunWindowMenusFlow(tbtest::UserInput& input, const std::string& lanAddress) {
  {
    windowtest::HostSetup setup;
    setup.commType = 1;
    windowtest::PrepareHost(setup);
    SetLanTestAddress(tbtest::Loopback(lanAddress));
    CSettingDB::GetInstance()->InsertRememberService("T1", "Purchase", "com.pay", "svc-1", "", "2", "1");
    WithSelectedTerminal([](ST_TerminalInfo&) { tb::CopyText(g_rememberInfo.sn, "T1"); });
    windowtest::WindowRun run;
    ASSERT_NE(run.handle(), nullptr);
    const int s = Side(run);
    ASSERT_GT(s, 0);
    const Point channelBox{s - 150, 30}, usbRow{s - 160, 55 + 20}, lanRow{s - 160, 55 + 45};

    input.click(run.handle(), channelBox);
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.channelMenuOpen(); }); }));
    input.click(run.handle(), lanRow);
    EXPECT_TRUE(WaitUntil([] { return CurrentChannel() == 2 && g_udpServer.IsRunning(); }));
    EXPECT_FALSE(windowtest::HoldsOnWindow(run, [](auto& w) { return w.channelMenuOpen(); }));
    EXPECT_TRUE(windowtest::RememberRules().empty());  // leaving USB forgets the remembered choices
    EXPECT_STREQ(SnapshotRememberInfo().sn, "");
    EXPECT_TRUE(WaitUntil([] { return SavedChannel() == "2"; })) << SavedChannel();

    input.click(run.handle(), channelBox);
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.channelMenuOpen(); }); }));
    input.click(run.handle(), usbRow);
    EXPECT_TRUE(WaitUntil([] { return CurrentChannel() == 1 && !g_udpServer.IsRunning(); }));
    EXPECT_TRUE(WaitUntil([] { return SavedChannel() == "1"; })) << SavedChannel();

    // The remember pop-up: "Remember this terminal", then "Choose service every time".
    input.click(run.handle(), Point{s / 2, s - 60});
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.rememberMenuOpen(); }); }));
    input.click(run.handle(), Point{s / 2, s - 170 + 70});
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.rememberMode() == 3; }); }));
    input.click(run.handle(), Point{s / 2, s - 60});
    input.click(run.handle(), Point{s / 2, s - 170 + 20});
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.rememberMode() == 1; }); }));
    EXPECT_STREQ(SnapshotRememberInfo().rememberType, "1");
  }
  {
    windowtest::HostSetup setup;
    setup.viewMode = true;
    windowtest::PrepareHost(setup);
    windowtest::WindowRun run;
    for (int i = 0; i < 30; ++i) run.report(windowtest::Terminal("T" + std::to_string(i)));
    run.onWindow([](windowtest::TestWindow& w) { w.PrepareMemDCForBackground(); });
    const int s = Side(run);
    // A drag that starts beside a cell's text, short of its arrow, scrolls the list.
    const int gapX = 10 + (s - 50) / 2 - 45;
    input.drag(run.handle(), Point{gapX, s - 200}, Point{gapX, s - 500});
    EXPECT_TRUE(WaitUntil([&] { return windowtest::HoldsOnWindow(run, [](auto& w) { return w.listScrollY() > 0; }); }));
    EXPECT_FALSE(run.ended());
  }
}

}  // namespace pagetest
