// The request frame's start and worker, on the roads that need no terminal: refused and missing
// channels, absent serial ports, routes without a transport, and objects the host destroys early.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "api_probe.h"
#include "payment_reports.h"
#include "exchange/current_terminal.h"
#include "exchange/service_types.h"
#include "exchange/target_choice.h"
#include "platform/shared_section.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace {

using apitest::kRecordingCallbacks;
using apitest::TakeReports;

class RequestFrameTest : public apitest::PaymentTest {
 protected:
  // Each case starts without a saved terminal: a window that saves one without an address keeps
  // the address saved before, so a case would otherwise reach the terminal of the case before it.
  void SetUp() override {
    apitest::PaymentTest::SetUp();
    ASSERT_EQ(0, CSettingDB::GetInstance()->database().LockedWrite("DELETE FROM local_setting;"));
  }

  // The selection window, scripted: it chooses this terminal and saves its state, as the window
  // does.
  static void ChooseInWindow(const std::string& sn, const std::string& address) {
    SetSelectionWindowRunner([sn, address] {
      WithSelectedTerminal([&](ST_TerminalInfo& t) {
        ClearTerminalInfo(&t);
        t.commType = COMM_TYPE_LAN;
        tb::CopyText(t.sn, sn.c_str());
        tb::CopyText(t.address, address.c_str());
      });
      SetOrvikWinResult(1);
      SaveLocalSetting();
      return 1;
    });
  }
};

// A loopback port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool HasRow(const std::string& sql, const std::string& key) {
  char** table = nullptr;
  int rows = 0;
  int columns = 0;
  if (CTerminalDB::GetInstance()->QueryTable(sql.c_str(), {key.c_str()}, &table, &rows, &columns) != 0) return false;
  sqlite3_free_table(table);
  return rows > 0;
}

TEST_F(RequestFrameTest, ARefusedConnectionReportsMinus200AndForgetsTheTerminalButNotItsPairing) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  ASSERT_EQ(0, db->InsertDiscoverTerminal("SN-GONE", "A920", "", "1", "", "", "", false));
  ASSERT_EQ(0, db->InsertTerminalChannel("SN-GONE", "127.0.0.1:1", "", "0", "1", "0", "", false));
  ASSERT_EQ(0, db->InsertTerminalService("SN-GONE", "Purchase", "Purchase", "pkg", "svc", "Pay", "1", "", false));
  ASSERT_EQ(0, db->InsertTerminalAuthInfo("SN-GONE", "1", "1", "1", ""));

  // Chosen in the window, so the payment knows the terminal it failed to reach.
  ChooseInWindow("SN-GONE", "127.0.0.1:" + std::to_string(ClosedPort()));
  Payment_totalAmount(payment_, "1.00");
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &kRecordingCallbacks));
  ASSERT_TRUE(apitest::WaitForReport());
  EXPECT_EQ(-200, TakeReports().code);
  EXPECT_EQ(0, TakeReports().results);
  EXPECT_FALSE(TakeReports().text.empty());
  EXPECT_FALSE(HasRow("SELECT * FROM discovered_terminal WHERE sn=?", "SN-GONE"));
  EXPECT_FALSE(HasRow("SELECT * FROM terminal_channel WHERE sn=?", "SN-GONE"));
  EXPECT_FALSE(HasRow("SELECT * FROM terminal_service WHERE sn=?", "SN-GONE"));
  EXPECT_TRUE(HasRow("SELECT * FROM T_DEVICE_AUTH_NIFO WHERE sn=?", "SN-GONE"));

  // The request went out, and was journalled, under the identification the object now gives.
  char exchangeId[64];
  ASSERT_TRUE(Payment_exchangeIdentification(payment_, exchangeId));
  EXPECT_EQ(32u, strlen(exchangeId));
  char targetSN[64];
  ASSERT_TRUE(Payment_targetSN(payment_, targetSN));
  EXPECT_STREQ("SN-GONE", targetSN);
  char last[33];
  CopyLastExchangeId(last, sizeof last);
  EXPECT_STREQ(exchangeId, last);
  EXPECT_TRUE(HasRow("SELECT * FROM casp_exchange WHERE exchangeId=?", exchangeId));
}

TEST_F(RequestFrameTest, ALanTerminalWithoutAddressReportsMinus1004) {
  ChooseInWindow("SN-NO-ADDRESS", "");
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &kRecordingCallbacks));
  ASSERT_TRUE(apitest::WaitForReport());
  EXPECT_EQ(-1004, TakeReports().code);
  EXPECT_EQ("IP is empty", TakeReports().text);
}

TEST_F(RequestFrameTest, AnAbsentSerialPortIsReportedBeforeTheStartReturnsFalse) {
  Payment_terminalOnUsb(payment_, "ttyUSB-absent");
  EXPECT_FALSE(Payment_startAsyncExchange(payment_, &kRecordingCallbacks));
  EXPECT_EQ(1, TakeReports().errors);
  EXPECT_EQ(-501, TakeReports().code);
}

TEST_F(RequestFrameTest, ARouteWithoutTransportReportsMinus4) {
  Payment_terminalOnBluetooth(payment_, "00:11:22:33:44:55");
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &kRecordingCallbacks));
  ASSERT_TRUE(apitest::WaitForReport());
  EXPECT_EQ(-4, TakeReports().code);
  EXPECT_EQ("Communication Error.", TakeReports().text);
}

TEST_F(RequestFrameTest, NullCallbacksAreNeverCalled) {
  const std::string port = std::to_string(ClosedPort());
  Payment_terminalOnLan(payment_, "127.0.0.1", port.c_str());
  const ST_Payment_Callback_Func none = {nullptr, nullptr};
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &none));
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, nullptr));
  EXPECT_FALSE(apitest::WaitForReport());
  char exchangeId[64];
  ASSERT_TRUE(Payment_exchangeIdentification(payment_, exchangeId));
  EXPECT_EQ(32u, strlen(exchangeId));
}

TEST_F(RequestFrameTest, AnObjectDestroyedWhileItsExchangeRunsIsNotWrittenTo) {
  const std::string port = std::to_string(ClosedPort());
  for (int i = 0; i < 20; ++i) {
    CPayment* early = CreatePayment();
    Payment_terminalOnLan(early, "127.0.0.1", port.c_str());
    ASSERT_TRUE(Payment_startAsyncExchange(early, &kRecordingCallbacks));
    DestroyPayment(early);
  }
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(20)));
  EXPECT_EQ(20, TakeReports().errors);
}

TEST_F(RequestFrameTest, TheLastStartOfAClassHoldsTheCallbackPair) {
  const ST_Payment_Callback_Func other = {kRecordingCallbacks.onError, nullptr};
  Payment_terminalOnUsb(payment_, "ttyUSB-absent");
  EXPECT_FALSE(Payment_startAsyncExchange(payment_, &other));
  const auto stored = ServiceCallbackTable.Load<ST_Payment_Callback_Func>();
  EXPECT_EQ(nullptr, stored.onResult);
}

}  // namespace

namespace {

// A worker reports through the callbacks its own start registered, taken when it started: a
// later start of another payment does not redirect an exchange already under way.
std::atomic<int> g_firstPairErrors{0};
void FirstPairError(int, const char*) { ++g_firstPairErrors; }

TEST_F(RequestFrameTest, EachExchangeReportsThroughTheCallbacksOfItsOwnStart) {
  const std::string port = std::to_string(ClosedPort());
  const ST_Payment_Callback_Func first = {FirstPairError, nullptr};
  Payment_terminalOnLan(payment_, "127.0.0.1", port.c_str());
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &first));
  CPayment* second = CreatePayment();
  Payment_terminalOnLan(second, "127.0.0.1", port.c_str());
  ASSERT_TRUE(Payment_startAsyncExchange(second, &kRecordingCallbacks));
  ASSERT_TRUE(apitest::WaitForReport());
  EXPECT_EQ(1, g_firstPairErrors.load());
  EXPECT_EQ(1, TakeReports().errors);
  // The class's pair is the last one registered.
  EXPECT_EQ(kRecordingCallbacks.onError, ServiceCallbackTable.Load<ST_Payment_Callback_Func>().onError);
  DestroyPayment(second);
}

}  // namespace

namespace {

// The host may destroy the object inside its final callback: once the worker can have called
// back, the start touches the object no more (the threads build checks every access).
std::atomic<CPayment*> g_destroyInCallback{nullptr};
std::atomic<int> g_destroyedInCallback{0};
void DestroyingError(int, const char*) {
  DestroyPayment(g_destroyInCallback.exchange(nullptr));
  ++g_destroyedInCallback;
}

TEST_F(RequestFrameTest, AnObjectDestroyedInsideItsCallbackIsNotTouchedAgain) {
  const ST_Payment_Callback_Func destroying = {DestroyingError, nullptr};
  for (int i = 0; i < 30; ++i) {
    CPayment* payment = CreatePayment();
    Payment_terminalOnBluetooth(payment, "00:11:22:33:44:55");  // ends at once: no transport
    g_destroyInCallback = payment;
    ASSERT_TRUE(Payment_startAsyncExchange(payment, &destroying));
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(10)));
  }
  EXPECT_EQ(30, g_destroyedInCallback.load());
}

// Sixteen host threads start one object at once: the object settles on one number, and every
// start that returned true ends with exactly one callback.
TEST_F(RequestFrameTest, OneObjectStartedFromSixteenThreadsGivesOneCallbackPerStart) {
  const std::string port = std::to_string(ClosedPort());
  ASSERT_TRUE(Payment_terminalOnLan(payment_, "127.0.0.1", port.c_str()));
  for (int round = 0; round < 3; ++round) {
    apitest::ResetReports();
    std::atomic<int> ready{0};
    std::atomic<int> started{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 16; ++i) {
      hosts.emplace_back([&] {
        ++ready;
        while (ready.load() < 16) std::this_thread::yield();
        if (Payment_startAsyncExchange(payment_, &kRecordingCallbacks)) ++started;
      });
    }
    for (std::thread& host : hosts) host.join();
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
    const apitest::Reports reports = TakeReports();
    EXPECT_GE(started.load(), 1);
    EXPECT_EQ(started.load(), reports.errors + reports.results) << "round " << round;
  }
  // The number the object settled on is the one it keeps.
  const int id = TallybrookRequestAccess::Layout<ApiProbe>::InstanceId(*payment_);
  EXPECT_NE(0, id);
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &kRecordingCallbacks));
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(id, TallybrookRequestAccess::Layout<ApiProbe>::InstanceId(*payment_));
}

}  // namespace
