// Replies journalled whatever the journal's state: kept in memory while another process holds the
// file locked and written once it lets go; late replies of exchanges reported unknown; a flood of
// event notifications counted in one row; and the expiry that keeps the journal bounded.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "exchange/current_terminal.h"
#include "exchange/dispatch.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/dispatch_results.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/kept_reply_file.h"
#include "journal_fixture.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "sqlite_lock_holder.h"
#include "store/schema.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace tbtest {

ST_CaspHeader MakeHeader(const char* exchangeId);

namespace journal_keeper_test {

constexpr const char* kXchg = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
constexpr const char* kPort = "ttyUSB3";
constexpr const char* kLan = "192.0.2.44:9100";

int g_payments = 0;  // the receive path calls back on the calling thread
void OnPayment(ST_Payment_Result) { ++g_payments; }

std::string Reply(const char* exchangeId, const char* result = "SUCC") {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>") +
         exchangeId + "</XchgId></Hdr><SvcRspn><Rspn><Rspn>" + result +
         "</Rspn></Rspn><PmtRspn><SaleTxId><TxRef>AUTH-4711</TxRef></SaleTxId></PmtRspn></SvcRspn>"
         "</SaleToPOISvcRspn></Document>";
}

std::string Notification(int n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032d", n);
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag><XchgId>") +
         id + "</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr><EvtNtfctn><EvtNtfctn><RtlrEvt><EvtTmStmp>"
         "2026-12-15T10:00:00</EvtTmStmp><EvtToNtfy>CARD_INSERTED</EvtToNtfy></RtlrEvt></EvtNtfctn></EvtNtfctn>"
         "</SaleToPOIEvtNtfctn></Document>";
}

std::string TerminalDbPath() {
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + tb::store::kTerminalDbFileName;
}

class JournalKeeperTest : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    g_payments = 0;
    ServiceCallbackTable.Store(ST_Payment_Callback_Func{nullptr, OnPayment});
  }
  void TearDown() override {
    ServiceCallbackTable.Store(ST_Payment_Callback_Func{nullptr, nullptr});
    JournalTest::TearDown();
  }

  // Journals a payment request to the current terminal.
  static void Send(const char* exchangeId = kXchg) {
    tb::CopyText(g_currentServiceType, "Purchase");
    const ST_CaspHeader header = MakeHeader(exchangeId);
    ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", "<Document/>"));
  }

  // Journals a payment request to a serial or a LAN terminal, over an empty journal.
  static void SendOn(bool serial) {
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ClearCaspExchange());
    g_payments = 0;
    if (serial) UseSerialTerminal("TERM01", kPort);
    else UseLanTerminal("TERM01", kLan);
    Send();
  }

  // The message text of the exchange's reply row ("" when there is none).
  static std::string ReplyMessage(const std::string& exchangeId) {
    auto row = ExchangeRow(exchangeId);
    if (row["respExchangeMsgId"].empty()) return "";
    const std::vector<std::string> rows = Sql(tb::store::kTerminalDbFileName,
                                              "SELECT message FROM casp_exchange_msg WHERE requestId = '" +
                                                  row["requestId"] + "' AND type = '" + row["respExchangeMsgId"] + "';");
    return rows.empty() ? "" : rows.front();
  }
};

// How a reply reaches the journal: the serial receive thread's dispatch (which calls the host back
// once the reply is journalled or kept), a streamed LAN document, or the LAN worker's own transfer.
struct Road {
  const char* name;
  bool serial;
  bool dispatched;  // through the reply dispatch, which calls the host back; else the worker's own journal write
  DispatchOutcome (*deliver)(const std::string& reply, const char* exchangeId);
};

const Road kRoads[] = {
    {"serial line", true, true,
     [](const std::string& reply, const char*) {
       return DispatchSerialReply(kPort, reply.c_str(), static_cast<int>(reply.size()));
     }},
    {"LAN stream", false, true,
     [](const std::string& reply, const char*) {
       return DispatchStreamDocument("192.0.2.44", 9100, reply.c_str(), static_cast<int>(reply.size()));
     }},
    {"LAN worker", false, false,
     [](const std::string& reply, const char* exchangeId) {
       SaveReceivedExchangeFor(exchangeId, reply.c_str());
       return DispatchOutcome::kDelivered;
     }},
};

TEST_F(JournalKeeperTest, AReplyArrivingWhileAnotherProcessLocksTheJournalIsKeptAndWrittenWhenItLetsGo) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SendOn(road.serial);
    SqliteLockHolder holder(TerminalDbPath(), 120);  // let go when told; the hold only stops a hang
    ASSERT_TRUE(holder.WaitLocked());

    road.deliver(Reply(kXchg), kXchg);
    // The receiver came back, and the dispatch called the host back, while the lock still holds.
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(road.dispatched ? 1 : 0, g_payments);
    EXPECT_EQ(1u, KeptReplyCount());
    EXPECT_EQ("", ExchangeRow(kXchg)["receiveTime"]);

    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    auto row = ExchangeRow(kXchg);
    EXPECT_FALSE(row["receiveTime"].empty());
    EXPECT_FALSE(row["respExchangeMsgId"].empty());
    EXPECT_EQ("0", row["direction"]);
    EXPECT_EQ(kExchangeStatusSent, row["status"]);
    EXPECT_NE(std::string::npos, ReplyMessage(kXchg).find("AUTH-4711"));
    EXPECT_EQ(road.dispatched ? 1 : 0, g_payments);  // no second callback when it is written
  }
}

// A notification whose exchange identification is id.
std::string NotificationFor(const std::string& id) {
  std::string notification = Notification(0);
  const std::string zeros(32, '0');
  return notification.replace(notification.find(zeros), zeros.size(), id);
}

// Every kind of document that no exchange awaits, met on the serial line by a journal another
// process holds: the dispatch comes back at once with the document kept, and once the hold ends
// the journal has it as it would have had it at once.
TEST_F(JournalKeeperTest, DocumentsNoExchangeAwaitsAreKeptWhileTheJournalIsHeldAndWrittenAfter) {
  const auto serial = [](const std::string& document) {
    return DispatchSerialReply(kPort, document.c_str(), static_cast<int>(document.size()));
  };
  const std::string typeZero = "SELECT requestId FROM casp_exchange_msg WHERE type = '0' ORDER BY id;";
  struct Case {
    const char* name;
    std::function<void()> before;  // while the journal takes writes
    std::function<void()> send;    // while it is held
    std::string query;             // what the journal holds of them afterwards
    std::vector<std::string> rows;
  };
  const std::string stranger = "ffffffffffffffffffffffffffffffff";
  const std::string fifteen = "documents no exchange awaited (event notifications, stray replies) past 10 a second "
                              "from USB-ttyUSB3: 15 counted here";
  const Case cases[] = {
      {"a stray reply", [] {}, [&] { EXPECT_EQ(DispatchOutcome::kStray, serial(Reply(stranger.c_str()))); }, typeZero,
       {stranger}},
      {"a second final reply after the first, both met by the hold", [] { SendOn(true); },
       [&] {
         EXPECT_EQ(DispatchOutcome::kDelivered, serial(Reply(kXchg)));
         EXPECT_EQ(DispatchOutcome::kLate, serial(Reply(kXchg, "FAIL")));
       },
       "SELECT e.status || ' ' || substr(m.message, instr(m.message, '<Rspn><Rspn>') + 12, 4) || ' ' || "
       "(SELECT count(*) FROM casp_exchange_msg a WHERE a.requestId = e.requestId) FROM casp_exchange e JOIN "
       "casp_exchange_msg m ON m.requestId = e.requestId AND m.type = e.respExchangeMsgId;",
       {std::string(kExchangeStatusLateReply) + " FAIL 3"}},
      {"an event notification, twice", [] {},
       [&] {
         for (int i = 0; i < 2; ++i) EXPECT_EQ(DispatchOutcome::kEvent, serial(Notification(7)));
       },
       typeZero, {"00000000000000000000000000000007"}},
      // The first two pass the card check and are masked alike; the third does not.
      {"notifications whose identifications the card mask hides alike", [] {},
       [&] {
         for (const char* id : {"4761739001010119", "2026121400000121", "2026121400000122"})
           EXPECT_EQ(DispatchOutcome::kEvent, serial(NotificationFor(id)));
       },
       typeZero, {std::string(16, '*'), std::string(16, '*'), "2026121400000122"}},
      {"a flood of notifications within one second", [] {},
       [&] {
         const int64_t now = tb::NowMillis();
         tb::SetClockForTest([now] { return now; });
         for (int i = 0; i < 25; ++i) EXPECT_EQ(DispatchOutcome::kEvent, serial(Notification(100 + i)));
         tb::SetClockForTest(nullptr);
       },
       "SELECT count(*) || ' ' || (SELECT substr(message, 1, " + std::to_string(fifteen.size()) +
           ") FROM casp_exchange_msg WHERE requestId = 'USB-ttyUSB3') FROM casp_exchange_msg WHERE type = '0' AND "
           "requestId <> 'USB-ttyUSB3';",
       {"10 " + fifteen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseSerialTerminal("TERM01", kPort);
    c.before();
    const std::vector<std::string> before = Sql(tb::store::kTerminalDbFileName, c.query);
    SqliteLockHolder holder(TerminalDbPath(), 120);  // let go when told; the hold only stops a hang
    ASSERT_TRUE(holder.WaitLocked());

    c.send();
    ASSERT_TRUE(holder.Holding()) << "the dispatch waited for the hold";
    EXPECT_LT(0u, KeptReplyCount());
    EXPECT_EQ(before, Sql(tb::store::kTerminalDbFileName, c.query));
    EXPECT_LE(g_payments, 1);

    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(c.rows, Sql(tb::store::kTerminalDbFileName, c.query));
  }
}

TEST_F(JournalKeeperTest, AReplyAfterItsExchangeWasReportedUnknownIsJournalledLateAndReportedToNoOne) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SendOn(road.serial);
    AbandonAwaitingReply(kXchg);  // its worker gave up: no reply in time

    if (road.dispatched) {
      // A final reply on another channel is not this exchange's.
      const std::string reply = Reply(kXchg);
      const DispatchOutcome foreign = road.serial
                                          ? DispatchSerialReply("ttyUSB9", reply.c_str(), static_cast<int>(reply.size()))
                                          : DispatchStreamDocument("192.0.2.45", 9100, reply.c_str(),
                                                                   static_cast<int>(reply.size()));
      EXPECT_EQ(DispatchOutcome::kRefused, foreign);
      EXPECT_EQ("", ExchangeRow(kXchg)["receiveTime"]);
    }
    const DispatchOutcome outcome = road.deliver(Reply(kXchg), kXchg);
    if (road.dispatched) {
      EXPECT_EQ(DispatchOutcome::kLate, outcome);
    }
    EXPECT_EQ(0, g_payments);
    auto row = ExchangeRow(kXchg);
    EXPECT_EQ(kExchangeStatusLateReply, row["status"]);
    EXPECT_FALSE(row["receiveTime"].empty());
    EXPECT_EQ("0", row["direction"]);
    EXPECT_NE(std::string::npos, ReplyMessage(kXchg).find("AUTH-4711"));

    // A further final reply of the ended exchange is journalled under it as late too, and reaches
    // no one.
    if (road.dispatched) {
      const std::string before = row["respExchangeMsgId"];
      EXPECT_EQ(DispatchOutcome::kLate, road.deliver(Reply(kXchg, "FAIL"), kXchg));
      EXPECT_NE(before, ExchangeRow(kXchg)["respExchangeMsgId"]);
      EXPECT_EQ(kExchangeStatusLateReply, ExchangeRow(kXchg)["status"]);
      EXPECT_NE(std::string::npos, ReplyMessage(kXchg).find("FAIL"));
      EXPECT_EQ(0, g_payments);
    }
  }
}

TEST_F(JournalKeeperTest, AFloodOfEventNotificationsLeavesABoundedNumberOfRows) {
  constexpr int kFrames = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    const std::string frame = Notification(i);
    ASSERT_EQ(DispatchOutcome::kEvent, DispatchSerialReply(kPort, frame.c_str(), static_cast<int>(frame.size())));
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  // A row the journal did not take at once (a checkpoint held it a moment) is written by its thread.
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  const std::vector<std::string> single =
      Sql(tb::store::kTerminalDbFileName, "SELECT COUNT(*) FROM casp_exchange_msg WHERE type = '0' AND requestId "
                                          "<> 'USB-ttyUSB3';");
  ASSERT_EQ(1u, single.size());
  const long stored = std::stol(single.front());
  // At most kEventNotificationsPerSecond in each second the flood lasted (a window may straddle).
  EXPECT_GE(stored, kEventNotificationsPerSecond);
  EXPECT_LE(stored, kEventNotificationsPerSecond * (seconds + 2)) << "in " << seconds << " s";
  const std::vector<std::string> counted = Sql(
      tb::store::kTerminalDbFileName, "SELECT message FROM casp_exchange_msg WHERE requestId = 'USB-ttyUSB3';");
  ASSERT_EQ(1u, counted.size());
  const std::string expected = ": " + std::to_string(kFrames - stored) + " counted here";
  EXPECT_NE(std::string::npos, counted.front().find(expected)) << counted.front();
}

// Two payments answered on the line, then their second final replies ("FAIL", the answer a register
// needs after an unknown outcome) among 3,000 stray replies, far past the channel's rate: each
// exchange is marked late with the second final's row, and every stray is in a row of its own or
// in the channel's count.
TEST_F(JournalKeeperTest, SecondFinalsAmongAFloodOfStraysAreJournalledUnderTheirExchanges) {
  constexpr int kStrays = 3000;
  constexpr const char* kOther = "5b5b5b5b5b5b5b5b5b5b5b5b5b5b5b5b";
  const auto dispatch = [](const std::string& reply) {
    return DispatchSerialReply(kPort, reply.c_str(), static_cast<int>(reply.size()));
  };
  SendOn(true);
  ASSERT_EQ(DispatchOutcome::kDelivered, dispatch(Reply(kXchg)));
  Send(kOther);
  ASSERT_EQ(DispatchOutcome::kDelivered, dispatch(Reply(kOther)));
  ForgetNotificationTallies();
  for (int n = 0; n < kStrays; ++n) {
    if (n == kStrays / 3) {
      EXPECT_EQ(DispatchOutcome::kLate, dispatch(Reply(kXchg, "FAIL")));
    }
    if (n == 2 * kStrays / 3) {
      EXPECT_EQ(DispatchOutcome::kLate, dispatch(Reply(kOther, "FAIL")));
    }
    char id[33];
    std::snprintf(id, sizeof id, "e%031d", n);
    ASSERT_EQ(DispatchOutcome::kStray, dispatch(Reply(id)));
  }
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  for (const char* id : {kXchg, kOther}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(kExchangeStatusLateReply, ExchangeRow(id)["status"]);
    EXPECT_NE(std::string::npos, ReplyMessage(id).find("<Rspn>FAIL</Rspn>")) << ReplyMessage(id);
  }
  const std::vector<std::string> own = Sql(tb::store::kTerminalDbFileName,
                                           "SELECT COUNT(*) FROM casp_exchange_msg WHERE type = '0' AND requestId "
                                           "<> 'USB-ttyUSB3';");
  const std::vector<std::string> count = Sql(
      tb::store::kTerminalDbFileName, "SELECT message FROM casp_exchange_msg WHERE requestId = 'USB-ttyUSB3';");
  ASSERT_EQ(1u, own.size());
  ASSERT_EQ(1u, count.size());
  OverRateRow counted;
  ASSERT_TRUE(ReadOverRateRowText(count.front(), "USB-ttyUSB3", &counted)) << count.front();
  EXPECT_EQ(kStrays, std::stoll(own.front()) + counted.count.counted);
}

// Waits, for a minute at most, until done is true under lock; done's result.
bool WaitUnder(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& done) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::seconds(60), done);
}

// ---- two receiving threads with documents of one key ----

// A journal that is held for the first attempt at the older document, which the test holds until
// it lets go, and takes every other write; it remembers the last text it took.
struct OrderWriter {
  std::mutex lock;  // guards every member below
  std::condition_variable changed;
  std::string older;
  bool olderInAttempt = false;
  bool letGo = false;
  int firstAttemptsOfOthers = 0;
  std::string lastWritten;
};
OrderWriter g_order;

int WriteHoldingTheOlder(const KeptReply& reply, bool firstAttempt) {
  std::unique_lock<std::mutex> hold(g_order.lock);
  if (firstAttempt && reply.text == g_order.older) {
    g_order.olderInAttempt = true;
    g_order.changed.notify_all();
    g_order.changed.wait(hold, [] { return g_order.letGo; });
    return SQLITE_BUSY;
  }
  if (firstAttempt) ++g_order.firstAttemptsOfOthers;
  g_order.lastWritten = reply.text;
  g_order.changed.notify_all();
  return 0;
}

// Two threads receive an event notification of one key, the older first; the older one's attempt
// is held up and fails: the newer one, which came while the older was being tried, is what the
// journal holds last, never the older one written after it.
TEST_F(JournalKeeperTest, TwoThreadsWithNotificationsOfOneKeyKeepTheirOrder) {
  ForgetKeptReplies();
  {
    std::lock_guard<std::mutex> hold(g_order.lock);
    g_order.older = "<Document>older</Document>";
    g_order.olderInAttempt = g_order.letGo = false;
    g_order.firstAttemptsOfOthers = 0;
    g_order.lastWritten.clear();
  }
  const auto document = [](const std::string& text) {
    return UnawaitedDocument(kKeptNotification, "00000000000000000000000000000078", text);
  };
  const auto until = [](const std::function<bool()>& done) { return WaitUnder(g_order.lock, g_order.changed, done); };
  std::thread first([&] { JournalReplyOrKeep(document("<Document>older</Document>"), WriteHoldingTheOlder); });
  ASSERT_TRUE(until([] { return g_order.olderInAttempt; }));
  std::thread second([&] { JournalReplyOrKeep(document("<Document>newer</Document>"), WriteHoldingTheOlder); });
  // The newer one is written at once (as it was) or waits for the older one's attempt.
  ASSERT_TRUE(tbtest::WaitUntil("the newer document written or waiting", [] {
    {
      std::lock_guard<std::mutex> hold(g_order.lock);
      if (g_order.firstAttemptsOfOthers > 0) return true;
    }
    return DocumentsWaitingForTheirKey() > 0;
  }, std::chrono::seconds(60)));
  {
    std::lock_guard<std::mutex> hold(g_order.lock);
    g_order.letGo = true;
  }
  g_order.changed.notify_all();
  first.join();
  second.join();
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  std::lock_guard<std::mutex> hold(g_order.lock);
  EXPECT_EQ("<Document>newer</Document>", g_order.lastWritten);
}

// ---- documents of one key, each on its own thread, behind one whose first attempt is held ----

// A journal held for the first attempt at the oldest document until the test lets go, and that
// takes every other write; it remembers what it took, in order.
struct TurnWriter {
  std::mutex lock;  // guards every member below
  std::condition_variable changed;
  std::string oldest;
  bool oldestInAttempt = false;
  bool letGo = false;
  std::vector<std::string> written;
};
TurnWriter g_turns;

int WriteHoldingTheOldest(const KeptReply& reply, bool firstAttempt) {
  std::unique_lock<std::mutex> hold(g_turns.lock);
  if (firstAttempt && reply.text == g_turns.oldest) {
    g_turns.oldestInAttempt = true;
    g_turns.changed.notify_all();
    g_turns.changed.wait(hold, [] { return g_turns.letGo; });
    return SQLITE_BUSY;
  }
  g_turns.written.push_back(reply.text);
  return 0;
}

// Three and five documents of one key come on threads of their own, one after the other, while the
// first one's attempt is held up and then fails: whatever the threads' wake-ups, the rows take them
// in the order they came. Notifications take each other's place, so the journal ends with the
// newest; replies of one exchange are each written, the newest last. Every trial.
TEST_F(JournalKeeperTest, DocumentsOfOneKeyReachTheJournalInTheOrderTheyCameHoweverManyWait) {
  constexpr int kTrials = 20;
  struct Case {
    const char* name;
    std::function<KeptReply(const std::string&)> document;
    bool everyOneWritten;  // replies; notifications supersede kept ones of their key
  };
  const Case cases[] = {
      {"event notifications of one identification",
       [](const std::string& text) {
         return UnawaitedDocument(kKeptNotification, "00000000000000000000000000000079", text);
       },
       false},
      {"replies of one exchange",
       [](const std::string& text) {
         KeptReply reply;
         reply.kind = &kKeptReply;
         tb::CopyText(reply.row.exchangeId, kXchg);
         tb::CopyText(reply.row.requestId, "req-turns");
         reply.text = text;
         return reply;
       },
       true},
  };
  const auto until = [](const std::function<bool()>& done) { return WaitUnder(g_turns.lock, g_turns.changed, done); };
  for (const Case& c : cases) {
    for (const int documents : {3, 5}) {
      for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(documents) + " of them, trial " +
                     std::to_string(trial));
        ForgetKeptReplies();
        std::vector<std::string> texts;
        for (int n = 0; n < documents; ++n) texts.push_back("<Document>" + std::to_string(n) + "</Document>");
        {
          std::lock_guard<std::mutex> hold(g_turns.lock);
          g_turns.oldest = texts.front();
          g_turns.oldestInAttempt = g_turns.letGo = false;
          g_turns.written.clear();
        }
        std::vector<std::thread> threads;
        threads.emplace_back([&] { JournalReplyOrKeep(c.document(texts[0]), WriteHoldingTheOldest); });
        ASSERT_TRUE(until([] { return g_turns.oldestInAttempt; }));
        for (int n = 1; n < documents; ++n) {
          threads.emplace_back(
              [&, n] { JournalReplyOrKeep(c.document(texts[static_cast<size_t>(n)]), WriteHoldingTheOldest); });
          // The next one comes once this one waits its turn.
          ASSERT_TRUE(tbtest::WaitUntil("the document waiting its turn",
                                        [n] { return DocumentsWaitingForTheirKey() == static_cast<size_t>(n); },
                                        std::chrono::seconds(60)));
        }
        {
          std::lock_guard<std::mutex> hold(g_turns.lock);
          g_turns.letGo = true;
        }
        g_turns.changed.notify_all();
        for (std::thread& thread : threads) thread.join();
        ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        std::lock_guard<std::mutex> hold(g_turns.lock);
        ASSERT_FALSE(g_turns.written.empty());
        EXPECT_EQ(texts.back(), g_turns.written.back());
        if (c.everyOneWritten) {
          EXPECT_EQ(texts, g_turns.written);
        }
      }
    }
  }
}

// ---- a channel's count row sums every count ----

// The count row of a channel holds what an earlier process counted, and a channel's rate is
// forgotten for 64 others (its count is in the journal, not in memory): every later count of this
// process adds to the row, which in the end counts them all, from the earliest first to the latest
// last.
TEST_F(JournalKeeperTest, ACountAddsToWhatTheChannelsRowHolds) {
  constexpr const char* kChannel = "USB-ttyUSB3";
  const auto countRow = [] {
    const std::vector<std::string> rows =
        Sql(tb::store::kTerminalDbFileName, "SELECT message FROM casp_exchange_msg WHERE requestId = 'USB-ttyUSB3';");
    OverRateRow row;
    if (rows.size() != 1 || !ReadOverRateRowText(rows.front(), kChannel, &row)) return UnawaitedCount{-1, 0, 0};
    return row.count;
  };
  const auto flood = [](const char* channel, int documents) {
    for (int n = 0; n < documents; ++n) {
      const std::string frame = Notification(n);
      SaveReceivedNotificationFrom(channel, frame.c_str());
    }
  };
  // What an earlier process left in the row: 100 counted from 1970 on, a clock that had lost its date.
  const std::string earlier = OverRateRowText(kChannel, UnawaitedCount{100, 5000, 9000}, kEventNotificationsPerSecond);
  ASSERT_EQ(0, CTerminalDB::GetInstance()->InsertCaspExchangeMsg(kChannel, "0", earlier.c_str()));
  const int64_t now = tb::NowMillis();
  tb::SetClockForTest([now] { return now; });  // one second: all but the first 10 are counted
  flood(kChannel, 25);
  EXPECT_EQ(115, countRow().counted);
  // 64 other channels, later, take the place of its rate; its next ten are within a rate of its own
  // again, and the rest counted.
  tb::SetClockForTest([now] { return now + 1; });
  for (int channel = 0; channel < 64; ++channel) flood(("USB-other" + std::to_string(channel)).c_str(), 1);
  flood(kChannel, 30);
  tb::SetClockForTest(nullptr);
  const UnawaitedCount total = countRow();
  EXPECT_EQ(135, total.counted);
  EXPECT_EQ(5000, total.firstMs);
  EXPECT_EQ(now + 1, total.lastMs);
}

// Takes the exchange table out of the journal's reach while it lives: a read of an exchange row
// fails as a read of a journal that cannot be read does.
class ExchangeTableAway {
 public:
  ExchangeTableAway() { away_ = CTerminalDB::GetInstance()->ExecSql("ALTER TABLE casp_exchange RENAME TO away;") == 0; }
  ~ExchangeTableAway() { Back(); }
  bool away() const { return away_; }
  void Back() {
    if (away_) {
      EXPECT_EQ(0, CTerminalDB::GetInstance()->ExecSql("ALTER TABLE away RENAME TO casp_exchange;"));
    }
    away_ = false;
  }

 private:
  bool away_ = false;
};

// A second final reply whose exchange row cannot be read when it comes is no stray reply: it waits
// for the journal, whose thread cannot read the row either at first, and goes under its exchange
// once the row can be read.
TEST_F(JournalKeeperTest, AReplyWhoseRowCannotBeReadIsJournalledUnderItsExchangeOnceItCanBe) {
  SendOn(false);
  ASSERT_EQ(0, SaveReceivedExchangeFor(kXchg, Reply(kXchg)));
  ExchangeTableAway away;
  ASSERT_TRUE(away.away());
  EXPECT_NE(0, SaveReceivedExchangeFor(kXchg, Reply(kXchg, "FAIL")));
  EXPECT_EQ(1u, KeptReplyCount());
  away.Back();
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_NE(std::string::npos, ReplyMessage(kXchg).find("<Rspn>FAIL</Rspn>")) << ReplyMessage(kXchg);
  EXPECT_EQ(std::vector<std::string>{"0"},
            Sql(tb::store::kTerminalDbFileName, "SELECT COUNT(*) FROM casp_exchange_msg WHERE type = '0';"));
}

// ---- a kept document superseded while the journal's thread writes it ----

// A writer that takes nothing but the older text, and that only in the thread's attempt, where it
// blocks until the test lets it go: the journal is held for everything else.
struct BlockingWriter {
  std::mutex lock;  // guards every member below
  std::condition_variable changed;
  std::string older, newer;
  bool inAttempt = false;
  bool letGo = false;
  int attemptsAtNewer = 0;
};
BlockingWriter g_writer;

int WriteOlderOnceLetGo(const KeptReply& reply, bool firstAttempt) {
  std::unique_lock<std::mutex> hold(g_writer.lock);
  if (!firstAttempt && reply.text == g_writer.newer) ++g_writer.attemptsAtNewer;
  g_writer.changed.notify_all();
  if (firstAttempt || reply.text != g_writer.older) return SQLITE_BUSY;
  g_writer.inAttempt = true;
  g_writer.changed.notify_all();
  g_writer.changed.wait(hold, [] { return g_writer.letGo; });
  return 0;
}

// The kept files' documents, read back.
std::vector<std::string> KeptFileTexts() {
  std::vector<std::string> texts;
  for (const std::string& path : ListKeptReplyFiles()) {
    KeptReply back;
    texts.push_back(ReadKeptReplyFile(path, &back) ? back.text : "(unreadable) " + path);
  }
  return texts;
}

// The journal's thread writes the older document of a key while a newer one supersedes it (an
// event notification, and a channel's count row, whose file is written again at most once a
// second): the older write succeeds, and the newer document, still kept, is on the disk in its file.
TEST_F(JournalKeeperTest, ADocumentSupersededWhileTheOlderIsWrittenKeepsItsFile) {
  struct Case {
    const KeptKind* kind;
    const char* key;
    std::string older, newer;
  };
  UnawaitedCount count{11, tb::NowMillis(), tb::NowMillis()};
  const std::string olderCount = OverRateRowText("USB-ttyUSB3", count, kEventNotificationsPerSecond);
  count.counted = 12;
  const std::string newerCount = OverRateRowText("USB-ttyUSB3", count, kEventNotificationsPerSecond);
  const Case cases[] = {
      {&kKeptNotification, "00000000000000000000000000000077", "<Document>older</Document>", "<Document>newer</Document>"},
      {&kKeptUnawaitedCount, "USB-ttyUSB3", olderCount, newerCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind->what);
    ForgetKeptReplies();
    {
      std::lock_guard<std::mutex> hold(g_writer.lock);
      g_writer.older = c.older;
      g_writer.newer = c.newer;
      g_writer.inAttempt = g_writer.letGo = false;
      g_writer.attemptsAtNewer = 0;
    }
    const auto document = [&](const std::string& text) { return UnawaitedDocument(*c.kind, c.key, text); };
    const auto until = [](const std::function<bool()>& done) { return WaitUnder(g_writer.lock, g_writer.changed, done); };
    EXPECT_EQ(SQLITE_BUSY, JournalReplyOrKeep(document(c.older), WriteOlderOnceLetGo));
    ASSERT_TRUE(until([] { return g_writer.inAttempt; })) << "the thread's attempt";
    JournalReplyOrKeep(document(c.newer), WriteOlderOnceLetGo);
    {
      std::lock_guard<std::mutex> hold(g_writer.lock);
      g_writer.letGo = true;
    }
    g_writer.changed.notify_all();
    // The thread has taken the older write's success in and tried the newer document.
    ASSERT_TRUE(until([] { return g_writer.attemptsAtNewer >= 1; })) << "the newer document's attempt";
    EXPECT_EQ(1u, KeptReplyCount());
    EXPECT_EQ(std::vector<std::string>{c.newer}, KeptFileTexts());
    ForgetKeptReplies();
    EXPECT_TRUE(ListKeptReplyFiles().empty());
  }
}

TEST(NotificationRateTest, EachChannelKeepsItsOwnRowsUpToTheRateOfEachSecond) {
  ForgetNotificationTallies();
  struct Step {
    const char* channel;
    int64_t atMs;
    bool stored;
  };
  const Step steps[] = {
      {"USB-a", 1000, true},  {"USB-a", 1100, true},  {"USB-a", 1999, false},  // the third in a second
      {"USB-b", 1999, true},                                                    // another channel
      {"USB-a", 2000, true},  {"USB-a", 2500, true},  {"USB-a", 2600, false},
      {"USB-a", 1500, true},  // a clock set back starts a new second
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.channel) + " at " + std::to_string(s.atMs));
    EXPECT_EQ(s.stored, WithinNotificationRate(s.channel, s.atMs, 2));
  }
  ForgetNotificationTallies();
}

TEST(JournalExpiryScheduleTest, TheExpiryIsDueAtTheFirstRequestAndThenOnceADay) {
  constexpr int64_t kDay = kJournalExpiryIntervalMs;
  struct Case {
    int64_t lastRunMs;
    int64_t nowMs;
    bool due;
  } cases[] = {
      {-1, 5, true},                      // never run in this process
      {1000, 1000 + kDay - 1, false},     // less than a day ago
      {1000, 1000 + kDay, true},          // a day ago
      {1000, 999, true},                  // the clock was set back
  };
  for (const Case& c : cases) EXPECT_EQ(c.due, JournalExpiryDue(c.lastRunMs, c.nowMs)) << c.lastRunMs << " " << c.nowMs;
}

TEST_F(JournalKeeperTest, TheExpiryKeepsOnlyTheNewestEventNotifications) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  ASSERT_EQ(0, db->InsertCaspExchangeMsg("req", "1", "a request"));
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(0, db->InsertCaspExchangeMsg(("n" + std::to_string(i)).c_str(), "0", "a notification"));
  }
  ASSERT_EQ(0, db->TrimEventNotifications(5));
  const std::vector<std::string> left =
      Sql(tb::store::kTerminalDbFileName, "SELECT requestId FROM casp_exchange_msg ORDER BY id;");
  EXPECT_EQ((std::vector<std::string>{"req", "n7", "n8", "n9", "n10", "n11"}), left);
}

}  // namespace journal_keeper_test
}  // namespace tbtest
