// Each exchange reports through the callbacks of the start that sent it, on every road: with two
// exchanges running at once, each document reaches its own start's pair, whether it is a LAN
// reply, a document streamed ahead of it or a reply on the serial line. And an object carries one
// exchange at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "hostile_peers.h"
#include "payment_reports.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

namespace {

using hostile::Step;

// A callback pair of its own for each N, recording what reached it.
template <int N>
struct Pair {
  static std::mutex lock;  // guards results and errors
  static std::vector<ST_Payment_Result> results;
  static std::vector<int> errors;

  static void OnError(int code, const char*) {
    std::lock_guard<std::mutex> hold(lock);
    errors.push_back(code);
  }
  static void OnResult(ST_Payment_Result result) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(result);
  }
  static constexpr ST_Payment_Callback_Func kCallbacks = {OnError, OnResult};
  static void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    results.clear();
    errors.clear();
  }
  static std::vector<ST_Payment_Result> Results() {
    std::lock_guard<std::mutex> hold(lock);
    return results;
  }
  static std::vector<int> Errors() {
    std::lock_guard<std::mutex> hold(lock);
    return errors;
  }
};
template <int N>
std::mutex Pair<N>::lock;
template <int N>
std::vector<ST_Payment_Result> Pair<N>::results;
template <int N>
std::vector<int> Pair<N>::errors;

using PairA = Pair<1>;
using PairB = Pair<2>;

std::string ServiceWithHeader(const std::string& header, const std::string& body) {
  return "<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr>" + header +
         "<XchgId>{{XchgId}}</XchgId><MsgFctn>SFSP</MsgFctn></Hdr><SvcRspn>" + body +
         "</SvcRspn></SaleToPOISvcRspn></Document>";
}
// An interim document with a result code, and the final reply, both naming the terminal's
// transaction reference.
std::string Interim(const std::string& reference) {
  return ServiceWithHeader("<endFlag>false</endFlag>", "<PmtRspn><SaleTxId><TxRef>" + reference +
                                                 "</TxRef></SaleTxId></PmtRspn><Rspn><Rspn>PART</Rspn></Rspn>");
}
std::string Final(const std::string& reference) {
  return ServiceWithHeader("", "<PmtRspn><SaleTxId><TxRef>" + reference +
                         "</TxRef></SaleTxId></PmtRspn><Rspn><Rspn>SUCC</Rspn></Rspn>");
}

std::string ExchangeIdOf(CPayment* payment) {
  char id[64] = {};
  Payment_exchangeIdentification(payment, id);
  return id;
}

// The final document of the exchange alone (the interim one is never reported), through this
// pair only, naming its exchange.
template <class P>
void ExpectOwnDocuments(const std::string& reference, const std::string& exchangeId) {
  const auto results = P::Results();
  ASSERT_EQ(1u, results.size()) << reference;
  EXPECT_STREQ("SUCC", results[0].response);
  for (const ST_Payment_Result& result : results) {
    EXPECT_EQ(reference, result.transactionReference);
    EXPECT_EQ(exchangeId, result.exchangeIdentification);
  }
  EXPECT_TRUE(P::Errors().empty());
}

class OwnCallbacksTest : public apitest::PaymentTest {
 protected:
  void SetUp() override {
    apitest::PaymentTest::SetUp();
    PairA::Reset();
    PairB::Reset();
    other_ = CreatePayment();
  }
  void TearDown() override {
    apitest::PaymentTest::TearDown();
    DestroyPayment(other_);
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
  }

  CPayment* other_ = nullptr;
};

TEST_F(OwnCallbacksTest, TwoLanExchangesWithStreamedDocumentsEachReachTheirOwnStart) {
  auto streamed = [](const std::string& reference) {
    Step step;
    step.writes = {hostile::Joined({hostile::HttpChunkedHead(), hostile::HttpChunk(Interim(reference))}),
                   hostile::Joined({hostile::HttpChunk(Final(reference)), hostile::HttpLastChunk()})};
    step.pauseMs = 400;
    return step;
  };
  hostile::LanPeer first({streamed("R-A")});
  hostile::LanPeer second({streamed("R-B")});
  Payment_terminalOnLan(payment_, "127.0.0.1", std::to_string(first.port()).c_str());
  Payment_terminalOnLan(other_, "127.0.0.1", std::to_string(second.port()).c_str());
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &PairA::kCallbacks));
  // The first is streaming once its request is in: the peer writes its interim document then.
  ASSERT_TRUE(tbtest::WaitUntil("the first request at its peer", [&] { return first.requests() == 1; }));
  ASSERT_TRUE(Payment_startAsyncExchange(other_, &PairB::kCallbacks));
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  ExpectOwnDocuments<PairA>("R-A", ExchangeIdOf(payment_));
  ExpectOwnDocuments<PairB>("R-B", ExchangeIdOf(other_));
}

TEST_F(OwnCallbacksTest, TwoSerialExchangesEachReachTheirOwnStart) {
  auto answer = [](const std::string& reference) {
    Step step;
    step.writes = {hostile::SerialFrame("/*caspResp*/", Interim(reference)),
                   hostile::SerialFrame("/*caspResp*/", Final(reference))};
    step.delayMs = 300;
    step.pauseMs = 100;
    return step;
  };
  // The line answers its requests in turn: the first reply comes after the second request left.
  hostile::SerialPeer line({answer("R-A"), answer("R-B")});
  const std::string pty = line.ptyName();
  tb::link::SetUsbSerialEnumerator([pty](std::vector<tb::link::UsbSerialDevice>* out) {
    out->push_back({"USB\\VID_0403&PID_6001\\1", pty});
    return true;
  });
  Payment_terminalOnUart(payment_, pty.c_str());
  Payment_terminalOnUart(other_, pty.c_str());
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &PairA::kCallbacks));
  // The line answers in the order requests arrive: the second starts once the first is on it.
  ASSERT_TRUE(tbtest::WaitUntil("the first request on the line", [&] { return line.requests() == 1; }));
  ASSERT_TRUE(Payment_startAsyncExchange(other_, &PairB::kCallbacks));
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  ExpectOwnDocuments<PairA>("R-A", ExchangeIdOf(payment_));
  ExpectOwnDocuments<PairB>("R-B", ExchangeIdOf(other_));
}

// The first start's final callback starts the object again, as a host may.
CPayment* g_restarted = nullptr;
std::atomic<int> g_restartResult{-1};
void RestartOnResult(ST_Payment_Result) {
  g_restartResult = Payment_startAsyncExchange(g_restarted, &apitest::kRecordingCallbacks) ? 1 : 0;
}

TEST_F(OwnCallbacksTest, AnObjectRefusesASecondStartUntilItsCallbackHasCome) {
  tbtest::TempDir logFolder;
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  SetLogEnabled(true);
  Step slow;
  slow.writes = {hostile::HttpResponse(Final("R-1"))};
  slow.delayMs = 400;
  hostile::LanPeer peer({slow});
  Payment_terminalOnLan(payment_, "127.0.0.1", std::to_string(peer.port()).c_str());
  g_restarted = payment_;
  const ST_Payment_Callback_Func restarting = {nullptr, RestartOnResult};
  ASSERT_TRUE(Payment_startAsyncExchange(payment_, &restarting));
  EXPECT_FALSE(Payment_startAsyncExchange(payment_, &apitest::kRecordingCallbacks));
  // Another object is not held up by it.
  Payment_terminalOnLan(other_, "127.0.0.1", std::to_string(peer.port()).c_str());
  EXPECT_TRUE(Payment_startAsyncExchange(other_, &PairB::kCallbacks));
  ASSERT_TRUE(apitest::WaitForReport());
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  SetLogEnabled(false);

  EXPECT_EQ(1, g_restartResult.load());      // started again from inside its callback
  EXPECT_EQ(3, peer.requests());             // the first, the other object's, the restart
  EXPECT_EQ(1, apitest::TakeReports().results);  // the restart's own
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder.path())) log += tbtest::ReadFile(entry.path());
  EXPECT_NE(std::string::npos, log.find("Payment: start refused")) << log.substr(0, 2000);
}

}  // namespace
