// A serial reply that comes after the reply time-out: the host hears once, that the outcome is
// unknown, and the reply is journalled under its exchange, marked late. And the journal's expiry
// runs when a process sends its first request, without any window, leaving terminals alone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
#include "exchange/link/reply_timeout.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "platform/clock.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace {

using namespace journaltest;

std::mutex g_eventsLock;  // guards g_events
int g_events = 0;
void OnEvent(stEventToNotifyParam) {
  std::lock_guard<std::mutex> hold(g_eventsLock);
  ++g_events;
}
int Events() {
  std::lock_guard<std::mutex> hold(g_eventsLock);
  return g_events;
}

std::string Notification() {
  return "<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag><XchgId>"
         "e0000000000000000000000000000042</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr><EvtNtfctn><EvtNtfctn>"
         "<RtlrEvt><EvtTmStmp>2026-12-15T10:00:00</EvtTmStmp><EvtToNtfy>CARD_REMOVED</EvtToNtfy></RtlrEvt>"
         "</EvtNtfctn></EvtNtfctn></SaleToPOIEvtNtfctn></Document>";
}

using JournalOfPaymentsTest = JournalPaymentTest;

TEST_F(JournalOfPaymentsTest, ASerialReplyAfterTheReplyTimeOutIsJournalledLateAfterOneUnknownCallback) {
  tb::link::SetReplyTimeout(std::chrono::milliseconds(1500));
  CEventToNotify* events = CreateEventToNotify();
  ASSERT_TRUE(EventToNotify_startAsyncExchange(events, OnEvent));
  // The terminal answers SUCC once the host has been told the outcome is unknown, then sends an
  // event notification: the receive thread hands it on only after it has dealt with the reply.
  std::promise<void> reported;
  std::shared_future<void> reportedNow = reported.get_future().share();
  hostile::Step late;
  late.writes.push_back([reportedNow](const std::string& exchangeId) {
    reportedNow.wait();
    return hostile::SerialFrame(hostile::kReplyMarker, PaymentReply(exchangeId, "SUCC", "OK125"))(exchangeId) +
           hostile::SerialFrame(hostile::kReplyMarker, Notification())(exchangeId);
  });
  hostile::SerialPeer line({late});
  PresentPty(line.ptyName());
  const std::string pty = line.ptyName();
  const std::string exchangeId = StartPayment([&](CPayment* p) { return Payment_terminalOnUart(p, pty.c_str()); });
  ASSERT_EQ(32u, exchangeId.size());

  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
  apitest::Reports heard = apitest::TakeReports();
  ASSERT_EQ(1, heard.errors) << heard.result.response;
  EXPECT_EQ(-501, heard.code);
  EXPECT_NE(std::string::npos, heard.text.find("outcome is unknown")) << heard.text;
  EXPECT_EQ("", ReadJournal(exchangeId).receiveTime);
  reported.set_value();

  ASSERT_TRUE(tbtest::WaitUntil([] { return Events() >= 1; }, std::chrono::seconds(30)));
  // The reply's rows may have been kept for the journal's thread (the first request's expiry can
  // hold the journal at that moment): wait for them rather than read at once.
  ASSERT_TRUE(tbtest::WaitUntil("the late reply's rows",
                                [&] { return ReadJournal(exchangeId).status == kExchangeStatusLateReply; },
                                std::chrono::seconds(30)));
  const JournalledExchange row = ReadJournal(exchangeId);
  EXPECT_EQ(kExchangeStatusLateReply, row.status);
  EXPECT_FALSE(row.receiveTime.empty());
  EXPECT_NE(std::string::npos, row.replyMessage.find("<AuthstnCd>OK125</AuthstnCd>")) << row.replyMessage;
  heard = apitest::TakeReports();
  EXPECT_EQ(1, heard.errors + heard.results) << "the late reply was reported: " << heard.result.response;
  EventToNotify_startAsyncExchange(events, nullptr);
  DestroyEventToNotify(events);
}

TEST_F(JournalOfPaymentsTest, AnExpiredExchangeIsGoneOnceTheProcessSendsItsFirstRequest) {
  if (JournalExpiryRuns() != 0 || KeptReplyCount() != 0) {
    GTEST_SKIP() << "a request was sent before in this process; run this test in a process of its own";
  }
  CTerminalDB* db = CTerminalDB::GetInstance();
  const std::string old = std::to_string(tb::NowMillis() - 31LL * 24 * 60 * 60 * 1000);
  const std::string recent = std::to_string(tb::NowMillis() - 29LL * 24 * 60 * 60 * 1000);
  for (const auto& [id, created] : {std::pair<std::string, std::string>{"expired", old}, {"kept", recent}}) {
    const std::string requestId = "req-" + id;
    ASSERT_EQ(0, db->InsertCaspExchange(requestId.c_str(), ("xchg-" + id).c_str(), "HKF", "2", "casp", "USB-x", "0", "",
                                        "T", "Purchase", "", "", "0", created.c_str(), "", "", "FSPQ", "1", "2"));
    ASSERT_EQ(0, db->InsertCaspExchangeMsg(requestId.c_str(), "1", "<Document/>"));
  }
  // A terminal with no sighting at all: the full expiry would delete it with its pairing.
  ASSERT_EQ(0, db->InsertDiscoverTerminal("QUIET-1", "M1", "", "1", "1", "0", "", false));

  hostile::Step answer;
  answer.writes.push_back(
      [](const std::string& exchangeId) { return hostile::HttpResponse(PaymentReply(exchangeId, "SUCC", "OK1"))(exchangeId); });
  hostile::LanPeer peer({answer});
  const std::string port = std::to_string(peer.port());
  const std::string exchangeId =
      StartPayment([&](CPayment* p) { return Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); });
  ASSERT_TRUE(apitest::WaitForReport());
  ASSERT_TRUE(WaitJournalExpiryRuns(1, std::chrono::steady_clock::now() + std::chrono::seconds(60)));

  ST_CaspExchange row{};
  EXPECT_EQ(-100, GetCaspExchange("xchg-expired", &row));
  char message[8192];
  EXPECT_NE(0, db->SelectCaspExchangeMsgFromRequestId("req-expired", "1", message));
  EXPECT_EQ(0, GetCaspExchange("xchg-kept", &row));
  EXPECT_EQ(0, db->SelectCaspExchangeMsgFromRequestId("req-kept", "1", message));
  EXPECT_EQ(0, GetCaspExchange(exchangeId.c_str(), &row));
  char model[64], alias[64], status[16], device[16], peripheral[16], time[32];
  EXPECT_EQ(0, db->SelectDiscoverTerminalFromSN("QUIET-1", model, alias, status, device, peripheral, time))
      << "a request's expiry took a terminal and its pairing";
}

}  // namespace
