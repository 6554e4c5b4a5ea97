// The terminal detail page and the alias page on the headless backend: what the page shows, its
// switches written to the store at once, its list scrolled by dragging, the find-device request
// reaching the simulated terminal (127.0.96.2), and aliases of any script cut to whole characters.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "../link/sim_terminal.h"
#include "exchange/current_terminal.h"
#include "page_probe.h"
#include "platform/text.h"
#include "runtime/discovery_lists.h"
#include "store/terminal_db.h"
#include "terminal_pages_fixture.h"
#include "ui/pages/alias_page.h"
#include "ui/pages/terminal_detail_page.h"

namespace {

using namespace pagetest;
using tb::ui::Point;

using DetailRun = PageRun<CDetailDlg>;
using AliasRun = PageRun<CAliasNameDlg>;

// The switch of the row in slot k, and a point inside the list viewport away from the switches.
Point SwitchOf(int k) { return Point{214 + 20, 145 + 36 * k + 13}; }
constexpr Point kFindDevice{97, 340};
constexpr Point kAliasButton{97, 220};

std::function<int(Probed<CDetailDlg>&)> DetailOf(const ST_TerminalInfo& terminal) {
  return [terminal](Probed<CDetailDlg>& page) {
    page.LoadDevice(terminal);
    return page.runPage();
  };
}

int RunAlias(Probed<CAliasNameDlg>& page) { return page.doModal(); }

TEST(TerminalDetailPage, ShowsTheStoredTerminalAndWritesEachSwitchToItsOwnService) {
  const ST_TerminalInfo listed =
      PrepareTerminal({{"svc-a", "Purchase", "1"}, {"svc-b", "", "1"}, {"svc-c", "Refund", "0"}}, "Front desk");
  DetailRun run(DetailOf(listed));
  ASSERT_NE(run.handle(), nullptr);
  EXPECT_EQ(tb::ui::GetWindowText(run.handle()), "Lumarex Connect - Remote Device");
  run.onPage([](CDetailDlg& page) {
    EXPECT_STREQ(page.terminal().model, "Vardo A");
    EXPECT_STREQ(page.terminal().alias, "Front desk");
    ASSERT_EQ(page.terminal().services.size(), 3u);
    // The service without a type name has no row; the others keep their slots.
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows()[0].slot, 0u);
    EXPECT_TRUE(page.rows()[0].enabled);
    EXPECT_EQ(page.rows()[1].slot, 2u);
    EXPECT_FALSE(page.rows()[1].enabled);
  });
  EXPECT_TRUE(run.screenshot("terminal_detail_page"));

  run.click(SwitchOf(2));  // below the empty slot: the third service's own switch
  run.settle();
  EXPECT_TRUE(StoredEnabled("svc-c"));
  EXPECT_TRUE(StoredEnabled("svc-a"));
  run.click(SwitchOf(0));
  run.click(SwitchOf(1));  // the empty slot: nothing
  run.click(Point{214 + 60, 145 + 13});  // beside the switch: nothing
  run.settle();
  EXPECT_FALSE(StoredEnabled("svc-a"));
  EXPECT_TRUE(StoredEnabled("svc-b"));
  EXPECT_TRUE(StoredEnabled("svc-c"));
  run.onPage([](CDetailDlg& page) {
    EXPECT_FALSE(page.rows()[0].enabled);
    EXPECT_TRUE(page.rows()[1].enabled);
  });
  run.key(tb::ui::VK_ESCAPE);
  EXPECT_EQ(run.waitForEnd(), tb::ui::IDCANCEL);
}

// A stored model longer than its column's declared width is shown whole.
TEST(TerminalDetailPage, ShowsALongModelWhole) {
  const ST_TerminalInfo listed = PrepareTerminal({{"svc-a", "Purchase", "1"}}, "");
  CTerminalDB::GetInstance()->InsertDiscoverTerminal(listed.sn, "Vardo G Plus Edition", "", "", "1", "0", "", true);
  DetailRun run(DetailOf(listed));
  ASSERT_NE(run.handle(), nullptr);
  run.onPage([](CDetailDlg& page) { EXPECT_STREQ(page.terminal().model, "Vardo G Plus Edition"); });
  run.key(tb::ui::VK_ESCAPE);
  EXPECT_EQ(run.waitForEnd(), tb::ui::IDCANCEL);
}

TEST(TerminalDetailPage, TheListScrollsOnlyWhenTallerThanItsViewportAndStopsAtItsEnds) {
  // The viewport is 984 - 70 - 145 = 769 px high; rows are 36 px.
  const struct {
    size_t services;
    bool drags;
    int afterUp, afterDown;  // offsets after dragging up by 400 px, then down by 500 px
  } cases[] = {
      {0, false, 0, 0},
      {10, true, 0, 0},
      {30, true, 30 * 36 - 769, 0},
      {60, true, 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.services);
    const ST_TerminalInfo listed = PrepareTerminal(ManyServices(c.services));
    DetailRun run(DetailOf(listed));
    ASSERT_NE(run.handle(), nullptr);
    run.press(Point{500, 700});
    run.onPage([&](CDetailDlg& page) { EXPECT_EQ(page.list().dragging(), c.drags); });
    run.move(Point{500, 500});
    run.move(Point{500, 300});
    run.move(Point{500, 120});  // outside the viewport: no scroll
    run.release(Point{500, 300});
    run.onPage([&](CDetailDlg& page) { EXPECT_EQ(page.list().scrollY(), c.afterUp); });
    run.press(Point{500, 200});
    run.move(Point{500, 700});
    run.release(Point{500, 700});
    run.onPage([&](CDetailDlg& page) { EXPECT_EQ(page.list().scrollY(), c.afterDown); });
  }
}

TEST(TerminalDetailPage, AScrolledListTogglesTheRowUnderThePointer) {
  const ST_TerminalInfo listed = PrepareTerminal(ManyServices(30));
  DetailRun run(DetailOf(listed));
  run.press(Point{500, 500});
  run.move(Point{500, 464});  // 36 px: one row up
  run.release(Point{500, 464});
  run.click(SwitchOf(0));
  run.settle();
  EXPECT_TRUE(StoredEnabled("svc-0"));
  EXPECT_FALSE(StoredEnabled("svc-1"));
}

TEST(TerminalDetailPage, TheFindDeviceButtonReachesTheTerminal) {
  linktest::SimTerminal sim("http", "", "127.0.96.2");
  ASSERT_TRUE(sim.ready());
  const ST_TerminalInfo listed =
      PrepareTerminal({{"svc-a", "Purchase", "1"}}, "", sim.host() + ":" + std::to_string(sim.port()));
  DetailRun run(DetailOf(listed));
  run.click(kFindDevice);
  ASSERT_TRUE(sim.waitForRecords(1, 10000));
  EXPECT_NE(sim.records()[0].find("DDYQ"), std::string::npos) << sim.records()[0];
  run.settle();
  EXPECT_FALSE(run.ended());  // its result is not shown; the page stays
}

// The alias a paste or typing leaves in the store, the current terminal and the lists.
TEST(AliasPage, StoresWholeCharactersUpToTwentyWithinTheField) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const struct {
    const char* name;
    std::string given;
    bool typed;
    std::string stored;
  } cases[] = {
      {"accents", "Caisse n\xC2\xBA 3 \xC3\xA9t\xC3\xA9", false, "Caisse n\xC2\xBA 3 \xC3\xA9t\xC3\xA9"},
      {"ASCII beyond twenty", repeat("a", 25), false, repeat("a", 20)},
      {"twenty three-byte characters fit", repeat("\xE2\x82\xAC", 20), false, repeat("\xE2\x82\xAC", 20)},
      {"four-byte characters stop at the field", repeat("\xF0\x9F\x98\x80", 20), false,
       repeat("\xF0\x9F\x98\x80", 15)},
      {"typed two-byte characters beyond twenty", repeat("\xC3\xBC", 22), true, repeat("\xC3\xBC", 20)},
      {"broken bytes are left out", "ab\xFF\xC3z", false, "abz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareTerminal({{"svc-a", "Purchase", "1"}});
    AliasRun run(&RunAlias);
    ASSERT_NE(run.handle(), nullptr);
    run.onPage([](CAliasNameDlg& page) { page.setItemText(kAliasEditId, ""); });
    if (c.typed) run.type(c.given);
    else run.paste(c.given);
    run.click(ControlCentre(76, 59, 65, 19));
    ASSERT_EQ(run.waitForEnd(), tb::ui::IDOK);
    EXPECT_EQ(StoredAlias(), c.stored);
    EXPECT_EQ(std::string(tb::FieldView(SnapshotSelectedTerminal().alias)), c.stored);
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    EXPECT_EQ(std::string(tb::FieldView(m_DicoveryList[0].alias)), c.stored);
    EXPECT_EQ(std::string(tb::FieldView(m_RadarItemList[0].alias)), c.stored);
  }
}

TEST(AliasPage, OpensOnTheAliasOrTheModelAndEnterStoresNothing) {
  PrepareTerminal({}, "Counter 1");
  {
    AliasRun run(&RunAlias);
    run.onPage([](CAliasNameDlg& page) { EXPECT_EQ(page.itemText(kAliasEditId), "Counter 1"); });
    EXPECT_TRUE(run.screenshot("alias_page"));
    run.paste(" changed");
    run.key(tb::ui::VK_RETURN);
    run.waitForEnd();
  }
  EXPECT_EQ(StoredAlias(), "Counter 1");
  PrepareTerminal({});
  AliasRun run(&RunAlias);
  run.onPage([](CAliasNameDlg& page) { EXPECT_EQ(page.itemText(kAliasEditId), "Vardo A"); });
}

// An empty alias is not stored (an empty value never replaces a stored one), the lists take it,
// and the detail page keeps the name it showed.
TEST(AliasPage, FromTheDetailPageTheNameShowsTheNewAlias) {
  const ST_TerminalInfo listed = PrepareTerminal({{"svc-a", "Purchase", "1"}}, "Old");
  DetailRun run(DetailOf(listed));
  for (const std::string alias : {"Kasse \xC3\x9C" "ber", ""}) {
    SCOPED_TRACE(alias);
    run.click(kAliasButton);
    const tb::ui::WindowHandle aliasPage = WaitForPageAbove(run.handle());
    ASSERT_NE(aliasPage, nullptr);
    tb::ui::headless::KeyDown(aliasPage, tb::ui::VK_END);
    for (int i = 0; i < 20; ++i) tb::ui::headless::KeyDown(aliasPage, tb::ui::VK_BACK);
    tb::ui::headless::Paste(aliasPage, alias);
    tb::ui::headless::Click(aliasPage, ControlCentre(76, 59, 65, 19));
    ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(aliasPage); }));
    run.onPage([](CDetailDlg& page) { EXPECT_STREQ(page.terminal().alias, "Kasse \xC3\x9C" "ber"); });
  }
  EXPECT_EQ(StoredAlias(), "Kasse \xC3\x9C" "ber");
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  EXPECT_STREQ(m_DicoveryList[0].alias, "");
}

}  // namespace
