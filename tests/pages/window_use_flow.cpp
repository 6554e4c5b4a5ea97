#include "window_use_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../link/sim_terminal.h"
#include "discovery/local_address.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "artifacts.h"
#include "pairing/pairing_dialog.h"
#include "platform/clock.h"
#include "resources/resource_ids.h"
#include "store/terminal_db.h"
#include "ui/discovery_thread.h"
#include "ui/pages/pairing_code_dialog.h"
#include "ui/window_pages.h"
#include "page_probe.h"
#include "platform/text.h"
#include "platform/ui/headless.h"
#include "runtime/discovery_lists.h"
#include "terminal_pages_fixture.h"
#include "ui/draw_helpers.h"
#include "ui/pages/terminal_pages.h"
#include "ui/selection_window.h"
#include "window_fixture.h"
#include "loopback.h"

namespace pagetest {

namespace {

using tb::ui::Point;
using windowtest::TestWindow;
using windowtest::WindowRun;

constexpr int kListLeft = 10, kListTop = 85;  // the list viewport's corner in the window

// A point of slot's list cell: dx right of the picture's right edge, dy below the cell's top.
Point CellPoint(size_t slot, int dx, int dy) {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  if (slot >= g_radarItems.size()) return Point{-1, -1};
  const ST_RadarItem& item = g_radarItems[slot];
  return Point{kListLeft + item.right + dx, kListTop + item.top + dy};
}

std::string ShownSn(size_t slot) {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  return slot < g_radarItems.size() && g_radarItems[slot].visible ? std::string(tb::FieldView(g_radarItems[slot].sn))
                                                                  : std::string();
}

void OpenListWithTerminals(WindowRun& run, int n) {
  static const char* const kModels[] = {"Vardo G Plus", "Vardo L", "Vardo G", "Vardo C"};
  for (int i = 0; i < n; ++i) run.report(windowtest::Terminal("LMX-000" + std::to_string(i), kModels[i % 4]));
  run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });  // lays the cells out
}

// The window as the screen shows it, kept in build/artifacts/ under name.
bool SnapshotWindow(WindowRun& run, const std::string& name) {
  tb::ui::Surface shown;
  run.onWindow([&](TestWindow& w) {
    tb::ui::UpdateWindow(w.handle());
    tb::ui::headless::Snapshot(w.handle(), shown);
  });
  return shown.valid() && !tbtest::KeepArtifact(shown, name).empty();
}

windowtest::HostSetup ListView() {
  windowtest::HostSetup setup;
  setup.viewMode = true;
  return setup;
}

}  // namespace

void RunPressedTerminalOutlastsOthersLeaving(tbtest::UserInput& input) {
  windowtest::PrepareHost(ListView());
  WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  OpenListWithTerminals(run, 4);
  ASSERT_EQ(ShownSn(2), "LMX-0002");
  const Point onName = CellPoint(2, 15, 27);
  input.press(run.handle(), onName);
  ASSERT_TRUE(tbtest::WaitUntil(
      [&] { return windowtest::HoldsOnWindow(run, [](TestWindow& w) { return w.pressedIndex() == 2; }); }));
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    g_discoveryList.erase(g_discoveryList.begin(), g_discoveryList.begin() + 2);
  }
  tb::ui::SendMessage(run.handle(), WM_TERMINAL_RECEIVE, kTerminalListChanged, 0);  // as ageing asks
  EXPECT_EQ(ShownSn(0), "") << "a terminal that left leaves its cell empty";
  EXPECT_EQ(ShownSn(2), "LMX-0002") << "the pressed terminal keeps its cell";
  input.release(run.handle(), onName);
  ASSERT_EQ(run.waitForEnd(), 1);
  EXPECT_STREQ(SnapshotSelectedTerminal().sn, "LMX-0002");
  EXPECT_STREQ(SnapshotSelectedTerminal().model, "Vardo G");
}

void RunCellTextChoosesItsTerminal(tbtest::UserInput& input) {
  const struct {
    const char* where;
    size_t slot;
    int dx, dy;  // from the picture's right edge and the cell's top
  } cases[] = {
      {"name, left column", 0, 15, 27},
      {"serial number, left column", 0, 15, 44},
      {"name, right column", 1, 15, 27},
      {"serial number, right column", 3, 25, 44},
      {"beside the text, short of the arrow", 2, 200, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    windowtest::PrepareHost(ListView());
    WindowRun run;
    ASSERT_NE(run.handle(), nullptr);
    OpenListWithTerminals(run, 4);
    const std::string expected = ShownSn(c.slot);
    input.click(run.handle(), CellPoint(c.slot, c.dx, c.dy));
    ASSERT_EQ(run.waitForEnd(), 1);
    EXPECT_EQ(std::string(SnapshotSelectedTerminal().sn), expected);
  }
}

void RunAliasKeptWhole(tbtest::UserInput& input) {
  const ST_TerminalInfo terminal = PrepareTerminal({{"svc-a", "Purchase", "1"}}, "Counter 1");
  EmptyDiscoveryLists();
  InstallTerminalPages();
  WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  run.report(HeardNow(terminal));
  run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });
  const std::string typed = kTypedAlias;
  const struct {
    const char* name;
    std::string typed, stored;
  } cases[] = {
      {"sixteen characters", typed.substr(0, typed.rfind(' ')), typed.substr(0, typed.rfind(' '))},
      {"typed past twenty characters", typed, typed.substr(0, typed.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.click(run.handle(), windowtest::ItemCentre(0));
    const tb::ui::WindowHandle page = WaitForPageAbove(run.handle());
    ASSERT_NE(page, nullptr);
    input.click(page, Point{97, 220});  // the alias button
    const tb::ui::WindowHandle aliasPage = WaitForPageAbove(page);
    ASSERT_NE(aliasPage, nullptr);
    input.selectAll(aliasPage);  // the alias shown is replaced by what is typed, key by key
    input.type(aliasPage, c.typed);
    input.click(aliasPage, ControlCentre(76, 59, 65, 19));  // Ok
    ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(aliasPage); }));
    EXPECT_EQ(StoredAlias(), c.stored);
    input.escape(page);
    ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(page); }));
    run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    ASSERT_FALSE(g_radarItems.empty());
    EXPECT_EQ(std::string(tb::FieldView(g_radarItems[0].alias)), c.stored) << "the radar's label";
    EXPECT_EQ(std::string(tb::FieldView(g_discoveryList[0].alias)), c.stored);
  }
  EXPECT_TRUE(SnapshotWindow(run, "window_alias_label"));
  EXPECT_FALSE(run.ended());
}

void RunRefusedPairingIsShown(tbtest::UserInput& input, const std::string& refusingHost) {
  windowtest::HostSetup setup = ListView();
  setup.needAuth = true;
  windowtest::PrepareHost(setup);
  WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  run.report(windowtest::Terminal("LMX-0000AA01", "Vardo L", {"svc-1"}, 0, tbtest::Loopback(refusingHost) + ":8080"));
  run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });
  input.click(run.handle(), CellPoint(0, 15, 27));
  std::string shown;
  ASSERT_TRUE(WaitUntil([&] {
    run.onWindow([&](TestWindow& w) { shown = w.pairingFailure(); });
    return !shown.empty();
  })) << "the window says nothing of the failed pairing";
  EXPECT_EQ(shown, "Pairing failed: the terminal cannot be reached");
  EXPECT_TRUE(windowtest::RememberRules().empty()) << "a terminal that cannot be paired is not remembered";
  EXPECT_FALSE(run.ended());
  EXPECT_TRUE(SnapshotWindow(run, "window_pairing_failed"));
}

namespace {

constexpr char kPairingSn[] = "SIM-P5";
const char* const kAnnouncingSns[] = {"LMX-ANN-0", "LMX-ANN-1", "LMX-ANN-2", "LMX-ANN-3"};
const Point kPairingCancel = ControlCentre(124, 85, 65, 19);

// The clock discovery stamps and ages terminals by, moved only by the test while it lives.
class WallClock {
 public:
  WallClock() : now_(tb::NowMillis()) {
    tb::SetClockForTest([this] { return now_.load(); });
  }
  ~WallClock() { tb::SetClockForTest(nullptr); }
  int64_t advance(int64_t ms) { return now_ += ms; }

 private:
  std::atomic<int64_t> now_;
};

std::vector<std::string> AllFive() {
  std::vector<std::string> sns(std::begin(kAnnouncingSns), std::end(kAnnouncingSns));
  sns.emplace_back(kPairingSn);
  return sns;
}

// The listed terminals that were not heard from at or after since (all five expected).
std::vector<std::string> NotHeardSince(int64_t since) {
  std::vector<std::string> missing;
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  for (const std::string& sn : AllFive()) {
    bool heard = false;
    for (const ST_TerminalInfo& listed : g_discoveryList)
      heard = heard || (tb::FieldView(listed.sn) == sn && std::atoll(listed.time) >= since);
    if (!heard) missing.push_back(sn);
  }
  return missing;
}

// The slot whose cell shows sn, -1 when none does.
int SlotOf(const std::string& sn) {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  for (size_t j = 0; j < g_radarItems.size(); ++j)
    if (g_radarItems[j].visible && tb::FieldView(g_radarItems[j].sn) == sn) return static_cast<int>(j);
  return -1;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) {
    all += all.empty() ? "" : ", ";
    all += t;
  }
  return all;
}

// 40 s on both clocks, 4 s at a time, each step waiting until every terminal was heard again; a
// pointer move halfway keeps the window's idle close from ending it. Then each of the five has a
// cell of its own.
void PassFortySeconds(WindowRun& run, tbtest::UserInput& input, WallClock& clock) {
  for (int step = 1; step <= 10; ++step) {
    const int64_t now = clock.advance(4000);
    tb::ui::headless::AdvanceClock(4000);
    if (step == 5) {
      int clicks = 0;
      run.onWindow([&](TestWindow& w) { clicks = w.clicksHandled.load(); });
      input.click(run.handle(), Point{20, 20});  // no terminal, no box there
      ASSERT_TRUE(WaitUntil("the click handled", [&] {
        return windowtest::HoldsOnWindow(run, [&](TestWindow& w) { return w.clicksHandled.load() > clicks; });
      }));
    }
    run.onWindow([](TestWindow&) {});
    const ::testing::AssertionResult heard =
        WaitUntil("every terminal heard again", [&] { return NotHeardSince(now).empty(); });
    ASSERT_TRUE(heard) << (step * 4) << " s later these are no longer heard: " << Joined(NotHeardSince(now));
  }
  ASSERT_FALSE(run.ended()) << "the window closed while the cashier was choosing";
  run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });  // lays the cells out
  for (const std::string& sn : AllFive()) EXPECT_GE(SlotOf(sn), 0) << sn << " is not listed";
}

}  // namespace

void RunFailedPairingsKeepEveryTerminalListed(tbtest::UserInput& input, int block) {
  const std::string prefix = tbtest::Loopback("127.0." + std::to_string(block) + ".");
  const std::string library = prefix + "1";
  windowtest::HostSetup setup = ListView();
  setup.commType = COMM_TYPE_LAN;
  setup.needAuth = true;
  setup.rememberType = "3";  // "Remember this terminal"
  windowtest::PrepareHost(setup);
  SetLanTestAddress(library);
  SetDiscoveryPassIntervalForTest(std::chrono::milliseconds(200));
  std::mutex lock;  // guards code
  std::string code;
  // The real dialog, with the code it shows kept for the terminal's user.
  SetPairingCodeDialogRunner([&](intptr_t mode, std::string_view digits) {
    {
      std::lock_guard<std::mutex> hold(lock);
      code = std::string(digits);
    }
    Probed<CRandomDlg> dialog;
    dialog.SetMode(mode, digits);
    return dialog.doModal();
  });
  struct Restore {
    ~Restore() {
      InstallTerminalPages();
      SetDiscoveryPassIntervalForTest(std::chrono::hours(1));
      tb::ui::headless::UseRealClock();
    }
  } restore;
  const auto shownCode = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return code;
  };
  for (const char* sn : kAnnouncingSns)
    ASSERT_EQ(CTerminalDB::GetInstance()->InsertTerminalAuthInfo(sn, "1", "DCA", "DCA", "1"), 0);

  // Every terminal offers one Purchase service and announces itself each second, as a terminal on
  // the LAN does. Both sides keep the installation's default constants.
  auto peer = [&](const std::string& sn) {
    // Built by appends: g++ 12 at -O3 misreads chained concatenations as overlapping copies.
    std::string members = "\"services\":[{\"sn\":\"";
    members += sn;
    members += "\",\"serviceId\":\"svc-";
    members += sn;
    members += "\",\"serviceType\":\"Purchase\",\"packageName\":\"com.pay\",\"serviceName\":\"Pay\",";
    members += "\"serviceTypeName\":\"Sale\"}],\"announce\":{\"to\":\"";
    members += library;
    members += "\",\"count\":100000,\"interval_ms\":1000}";
    return members;
  };
  std::vector<std::unique_ptr<linktest::SimTerminal>> terminals;
  for (int i = 0; i < 4; ++i)
    terminals.push_back(std::make_unique<linktest::SimTerminal>(
        "discovery", "{\"sn\":\"" + std::string(kAnnouncingSns[i]) + "\",\"model\":\"Vardo G\"," + peer(kAnnouncingSns[i]) + "}",
        prefix + std::to_string(2 + i)));
  linktest::SimTerminal pairing(
      "pairing", "{\"sn\":\"" + std::string(kPairingSn) + "\",\"code_wait_s\":120,\"discovery\":{" + peer(kPairingSn) + "}}",
      prefix + "6");
  for (const auto& t : terminals) ASSERT_TRUE(t->ready());
  ASSERT_TRUE(pairing.ready());

  WallClock clock;
  tb::ui::headless::UseManualClock(1000000);
  WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  ASSERT_TRUE(WaitUntil("all five listed", [&] { return NotHeardSince(0).empty(); }))
      << "not listed: " << Joined(NotHeardSince(0));
  const auto chooseTheFifth = [&] {
    run.onWindow([](TestWindow& w) { w.PrepareMemDCForBackground(); });
    const int slot = SlotOf(kPairingSn);
    EXPECT_GE(slot, 0);
    input.click(run.handle(), CellPoint(static_cast<size_t>(slot), 15, 27));
    const tb::ui::WindowHandle dialog = WaitForPageAbove(run.handle());
    EXPECT_TRUE(WaitUntil([&] { return shownCode().size() == 8; }));
    return dialog;
  };
  const auto remembered = [] { return std::string(tb::FieldView(SnapshotRememberInfo().sn)); };

  {
    SCOPED_TRACE("cancelled");
    const tb::ui::WindowHandle dialog = chooseTheFifth();
    ASSERT_NE(dialog, nullptr);
    input.click(dialog, kPairingCancel);
    ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(dialog); }));
    // The terminal sees the register hang up; a code typed later goes to the next pairing.
    ASSERT_TRUE(WaitUntil([&] {
      for (const std::string& line : pairing.records())
        if (linktest::JsonString(line, "kind") == "pair_abandoned") return true;
      return false;
    }));
    EXPECT_EQ(remembered(), "") << "a cancelled pairing's terminal is remembered";
    PassFortySeconds(run, input, clock);
  }
  {
    SCOPED_TRACE("a wrong code");
    {
      std::lock_guard<std::mutex> hold(lock);
      code.clear();
    }
    const tb::ui::WindowHandle dialog = chooseTheFifth();
    ASSERT_NE(dialog, nullptr);
    std::string wrong = shownCode().substr(4);
    for (char& c : wrong) c = c == '9' ? '0' : static_cast<char>(c + 1);
    pairing.play("{\"type_code\":\"" + wrong + "\"}");
    const std::string failed = "Pairing failed: the code was not accepted";
    std::string prompt;
    ASSERT_TRUE(WaitUntil([&] {
      const std::function<void(CRandomDlg&)> read = [&](CRandomDlg& d) { prompt = d.itemText(tb::resources::kPairingPromptId); };
      tb::ui::SendMessage(dialog, kRunOnPage, 0, reinterpret_cast<intptr_t>(&read));
      return prompt == failed;
    })) << prompt;
    tb::ui::headless::AdvanceClock(kPairingResultShownMs);  // the outcome shows for 3 s
    ASSERT_TRUE(WaitUntil([&] { return !tb::ui::IsWindow(dialog); }));
    // The window hears of the failure by a message of its own, which may come after the dialog
    // has closed.
    std::string status;
    EXPECT_TRUE(WaitUntil([&] {
      run.onWindow([&](TestWindow& w) { status = w.pairingFailure(); });
      return status == failed;
    })) << status;
    EXPECT_EQ(remembered(), "") << "a terminal whose pairing failed is remembered";
    PassFortySeconds(run, input, clock);
  }
  EXPECT_TRUE(SnapshotWindow(run, "window_after_failed_pairings"));
  // Any of the four can still be chosen; the last is.
  const std::string chosen = kAnnouncingSns[3];
  input.click(run.handle(), CellPoint(static_cast<size_t>(SlotOf(chosen)), 15, 27));
  ASSERT_EQ(run.waitForEnd(), 1);
  EXPECT_EQ(std::string(SnapshotSelectedTerminal().sn), chosen);
  EXPECT_EQ(remembered(), chosen);
}

void RunIdleCloseWaitsForTheLastActivity(tbtest::UserInput& input) {
  windowtest::PrepareHost({});
  tb::ui::headless::UseManualClock(1000000);
  struct RealClockAfter {
    ~RealClockAfter() { tb::ui::headless::UseRealClock(); }
  } restore;
  WindowRun run;
  ASSERT_NE(run.handle(), nullptr);
  const int side = [&] {
    int s = 0;
    run.onWindow([&](TestWindow& w) { s = w.areas().window.width(); });
    return s;
  }();
  tb::ui::headless::AdvanceClock(35000);
  run.onWindow([](TestWindow&) {});
  ASSERT_FALSE(run.ended());
  int handled = 0;
  run.onWindow([&](TestWindow& w) { handled = w.clicksHandled.load(); });
  input.click(run.handle(), Point{side / 4, side / 4});  // empty page: no terminal, no box
  ASSERT_TRUE(WaitUntil("the click handled", [&] {
    return windowtest::HoldsOnWindow(run, [&](TestWindow& w) { return w.clicksHandled.load() > handled; });
  }));
  tb::ui::headless::AdvanceClock(5001);  // 40 s after opening
  run.onWindow([](TestWindow&) {});
  EXPECT_FALSE(run.ended()) << "the window closed while in use";
  tb::ui::headless::AdvanceClock(40000 - 5001 - 1);  // just short of 40 s after the click
  run.onWindow([](TestWindow&) {});
  EXPECT_FALSE(run.ended());
  tb::ui::headless::AdvanceClock(2);
  EXPECT_EQ(run.waitForEnd(), 0) << "left alone for 40 s it closes without a choice";
}

}  // namespace pagetest
