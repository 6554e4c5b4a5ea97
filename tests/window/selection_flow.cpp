#include "selection_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "discovery/local_address.h"
#include "exchange/current_terminal.h"
#include "payment_reports.h"
#include "platform/ui/headless.h"
#include "platform/ui/window.h"
#include "tallybrook/tallybrook.hpp"
#include "loopback.h"
#include "test_support.h"
#include "tests/link/sim_terminal.h"
#include "ui/draw_helpers.h"
#include "ui/selection_window_runner.h"
#include "window_fixture.h"

namespace windowtest {

namespace {

using linktest::JsonString;
using linktest::SimTerminal;
using tb::ui::Point;

// The page's geometry on a 1024-pixel-high screen: a square of 984, the list viewport's corner.
constexpr int kSide = 984;
constexpr Point kListViewCorner{10, 85};
// Where the first cell of the list view has its picture, in the list image's coordinates.
constexpr Point kFirstCellCentre{(30 + 105) / 2, (10 + 95) / 2};  // the cells start 10 px into the list

// The terminal's discovery side, claiming the address where its payment side listens.
std::string DiscoveryPeer(const char* host, int paymentPort) {
  return std::string("{\"sn\":\"SIM-1\",\"model\":\"Vardo A\",\"address\":\"") + host + ":" +
         std::to_string(paymentPort) +
         "\",\"services\":[{\"sn\":\"SIM-1\",\"serviceType\":\"Purchase\",\"serviceTypeName\":\"Purchase\","
         "\"serviceId\":\"svc-pay\",\"packageName\":\"com.pay\",\"serviceName\":\"Pay\"}],"
         "\"exchange_on_announcement\":true}";
}

enum class UserAction { DropOnCentre, ClickInList, Escape, LeaveIdle };

// One payment started on a host thread of its own: it opens the window and waits in it.
class HostPayment {
 public:
  HostPayment() : payment_(CreatePayment()) {
    Payment_totalAmount(payment_, "12.50");
    Payment_currency(payment_, CURRENCY_EUR);
    host_ = std::thread([this] { started_ = Payment_startAsyncExchange(payment_, &apitest::kRecordingCallbacks); });
  }
  ~HostPayment() {
    if (host_.joinable()) host_.join();
    DestroyPayment(payment_);
  }
  // Waits until the start has returned and the payment has reported.
  bool end() {
    host_.join();
    return apitest::WaitForReport();
  }
  bool started() const { return started_.load(); }

 private:
  CPayment* payment_;
  std::thread host_;
  std::atomic<bool> started_{false};
};

void GiveInput(tbtest::UserInput& input, tb::ui::WindowHandle window, UserAction action) {
  switch (action) {
    case UserAction::DropOnCentre:
      input.drag(window, ItemCentre(0), Point{kSide / 2, kSide / 2});
      break;
    case UserAction::ClickInList:
      // The cell is where the frame drew it, which the list lays out when it draws.
      ASSERT_TRUE(WaitUntil([] {
        const Point centre = ItemCentre(0);
        return centre.x == kFirstCellCentre.x && centre.y == kFirstCellCentre.y;
      })) << "the list shows the terminal";
      input.click(window, Point{kListViewCorner.x + kFirstCellCentre.x, kListViewCorner.y + kFirstCellCentre.y});
      break;
    case UserAction::Escape:
      input.escape(window);
      break;
    case UserAction::LeaveIdle:
      break;
  }
}

}  // namespace

void RunPaymentFlows(tbtest::UserInput& input, const FlowAddresses& written) {
  InstallSelectionWindow();
  const std::string registerAddress = tbtest::Loopback(written.registerAddress);
  const std::string terminalAddress = tbtest::Loopback(written.terminalAddress);
  SimTerminal payments("http", tbtest::ReadFile(tbtest::SourceDir() + "/tests/integration/payment_success.json"),
                       terminalAddress);
  ASSERT_TRUE(payments.ready());
  SimTerminal discovery("discovery", DiscoveryPeer(terminalAddress.c_str(), payments.port()), terminalAddress);
  ASSERT_TRUE(discovery.ready());
  const struct {
    const char* name;
    UserAction action;
    bool listView;
  } cases[] = {
      {"drop on the centre", UserAction::DropOnCentre, false},
      {"click in the list", UserAction::ClickInList, true},
      {"escape", UserAction::Escape, false},
      {"idle close", UserAction::LeaveIdle, false},
  };
  size_t paid = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSetup setup;
    setup.commType = 2;
    setup.viewMode = c.listView;
    PrepareHost(setup);
    SetLanTestAddress(registerAddress);
    apitest::ResetReports();
    tb::ui::SetIdleCloseMsForTest(c.action == UserAction::LeaveIdle ? 1500 : 0);
    apitest::Reports reports;
    bool started = false;
    {
      HostPayment payment;
      ASSERT_TRUE(WaitUntil([] { return OpenSelectionWindow() != nullptr; }));
      const tb::ui::WindowHandle window = OpenSelectionWindow();
      // A window left alone closes itself whether or not it has heard the terminal yet: its idle
      // close is short here, and a slow (sanitizer) build may take longer than that to hear it.
      if (c.action != UserAction::LeaveIdle) {
        ASSERT_TRUE(WaitUntil([] { return ItemCount() == 1; }, 20s)) << "the window shows the terminal";
      }
      GiveInput(input, window, c.action);
      ASSERT_TRUE(payment.end());
      started = payment.started();
      reports = apitest::TakeReports();
    }
    tb::ui::SetIdleCloseMsForTest(0);
    const bool chosen = c.action == UserAction::DropOnCentre || c.action == UserAction::ClickInList;
    EXPECT_EQ(started, chosen);
    if (chosen) {
      EXPECT_EQ(reports.errors, 0) << reports.text;
      ASSERT_EQ(reports.results, 1);
      EXPECT_STREQ(reports.result.response, "SUCC");
      ASSERT_TRUE(payments.waitForRecords(++paid, 5000));
      EXPECT_NE(JsonString(payments.records().back(), "body").find("<TtlAmt>12.50</TtlAmt>"), std::string::npos);
      EXPECT_STREQ(SnapshotSelectedTerminal().sn, "SIM-1");
    } else {
      ASSERT_EQ(reports.errors, 1);
      EXPECT_EQ(reports.code, -601);
      EXPECT_EQ(reports.text, "Cancel");
      EXPECT_EQ(reports.results, 0);
      const SavedSetting saved = ReadSavedSetting();
      EXPECT_EQ(saved.isClose, 0);
      EXPECT_EQ(saved.commType, 2);
    }
    EXPECT_FALSE(SelectionWindowOpen());
  }
  EXPECT_EQ(payments.records().size(), paid) << "nothing went out after a cancel";
}

tb::ui::Surface FrameWithFiveTerminals(bool listView, const tb::ui::Surface* expected) {
  HostSetup setup;
  setup.viewMode = listView;
  PrepareHost(setup);
  FreezeRadarAnimationForTest(true);
  const struct {
    const char* sn;
    const char* model;
    const char* service;
  } shown[] = {
      {"LMX-100201", "Vardo A", "svc-card"}, {"LMX-100202", "Vardo C", "svc-card"},
      {"LMX-100203", "Vardo A", "svc-wallet"}, {"Q7", "Vardo C", "svc-card"},
      {"LMX-100205", "Vardo A", "svc-gift"},
  };
  tb::ui::Surface frame;
  {
    WindowRun run;
    EXPECT_NE(run.handle(), nullptr);
    if (run.handle() == nullptr) return frame;
    for (const auto& t : shown) run.report(Terminal(t.sn, t.model, {t.service}), 0);
    // The server shows a frame a little after it is drawn: look again until it shows the one
    // expected (the caller's comparison says when it never did).
    WaitUntil([&] {
      run.onWindow([&](TestWindow& w) {
        w.PrepareMemDCForBackground();
        tb::ui::PumpMessages();
        tb::ui::headless::Snapshot(w.handle(), frame);
      });
      return expected == nullptr || frame.samePixels(*expected);
    });
  }
  FreezeRadarAnimationForTest(false);
  return frame;
}

}  // namespace windowtest
