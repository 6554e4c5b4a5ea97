// A payment whose reply arrives while another process holds the journal under an exclusive lock
// for 45 s: the host hears the terminal's answer at once, not after the lock, and once the lock
// ends the journal has the reply (receive time, reply message row), on the LAN and on the line.
// A payment started while the lock holds cannot have its row: it is not sent, and the host hears
// so within seconds. And two payments on one line whose finals come behind stray documents while
// the journal is held: each hears its final at once, and the journal has everything once it ends.
// And three LAN terminals that stream more stray documents than may wait for a held journal: each
// is in a row of its own or in its channel's count, and every final reply has its row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/link/serial_link.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "runtime/host_config.h"
#include "sqlite_lock_holder.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace {

using namespace journaltest;

constexpr int kHoldSeconds = 45;

std::string TerminalDbPath() {
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + tb::store::kTerminalDbFileName;
}

using BusyJournalTest = JournalPaymentTest;

// The request's row waits for the journal a few seconds at most (kRequestRowWait, and the attempt
// under way a busy time-out more): the register hears "not sent" within 5 s, not after half a
// minute of retries, and nothing reaches the terminal. Once the journal is free the next payment
// goes.
TEST_F(BusyJournalTest, APaymentStartedWhileAnotherProcessHoldsTheJournalIsNotSentWithinSeconds) {
  hostile::Step answer;
  answer.writes.push_back([](const std::string& exchangeId) {
    return hostile::HttpResponse(PaymentReply(exchangeId, "SUCC", "FREE"))(exchangeId);
  });
  hostile::LanPeer lan({answer});
  const std::string port = std::to_string(lan.port());
  const auto onLan = [&](CPayment* p) { return Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); };
  // The journal is there first, as a register's is: the other process holds its writes, not its reads.
  ASSERT_NE(nullptr, CTerminalDB::GetInstance());
  tbtest::SqliteLockHolder holder(TerminalDbPath(), 300);  // let go when told; the hold only stops a hang
  ASSERT_TRUE(holder.WaitLocked());

  apitest::ResetReports();
  const auto start = std::chrono::steady_clock::now();
  const std::string refused = StartPayment(onLan);
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(120)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("refused after %lld ms\n", static_cast<long long>(took.count()));
  apitest::Reports heard = apitest::TakeReports();
  EXPECT_EQ(1, heard.errors + heard.results);
  EXPECT_EQ(-4, heard.code);
  EXPECT_EQ(0u, heard.text.rfind("not sent: the journal cannot be written (database is locked)", 0)) << heard.text;
  EXPECT_LE(took, tbtest::PatientLimit(std::chrono::seconds(5))) << "the register waited for the journal";
  EXPECT_EQ(0, lan.requests()) << "the request left without its row";
  EXPECT_TRUE(holder.Holding());

  ASSERT_TRUE(holder.Release());
  const std::string paid = StartPayment(onLan);
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
  heard = apitest::TakeReports();
  EXPECT_EQ(1, heard.results) << heard.code << " " << heard.text;
  EXPECT_STREQ("FREE", heard.result.authorizationCode);
  EXPECT_TRUE(ReadJournal(paid).found);
  EXPECT_FALSE(ReadJournal(refused).found);
  EXPECT_EQ(1, lan.requests());
}

TEST_F(BusyJournalTest, AReplyDuringA45SecondLockReachesTheHostAtOnceAndTheJournalAfterwards) {
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial line" : "LAN");
    apitest::ResetReports();
    // The terminal answers only once the other process holds the journal.
    std::promise<void> locked;
    std::shared_future<void> lockedNow = locked.get_future().share();
    hostile::Step answer;
    answer.writes.push_back([serial, lockedNow](const std::string& exchangeId) {
      lockedNow.wait();
      const std::string reply = PaymentReply(exchangeId, "SUCC", "OK45");
      return serial ? hostile::SerialFrame(hostile::kReplyMarker, reply)(exchangeId)
                    : hostile::HttpResponse(reply)(exchangeId);
    });
    std::string exchangeId;
    std::unique_ptr<hostile::LanPeer> lan;
    std::unique_ptr<hostile::SerialPeer> line;
    // However the case leaves (a failed check too), the terminal is let go before its peer is
    // joined, so the peer never waits for ever.
    LetGo letGo(locked);
    if (serial) {
      line = std::make_unique<hostile::SerialPeer>(std::vector<hostile::Step>{answer});
      PresentPty(line->ptyName());
      const std::string pty = line->ptyName();
      exchangeId = StartPayment([&](CPayment* p) { return Payment_terminalOnUart(p, pty.c_str()); });
      ASSERT_TRUE(tbtest::WaitUntil([&] { return line->requests() >= 1; }, std::chrono::seconds(30)));
    } else {
      lan = std::make_unique<hostile::LanPeer>(std::vector<hostile::Step>{answer});
      const std::string port = std::to_string(lan->port());
      exchangeId = StartPayment([&](CPayment* p) { return Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); });
      ASSERT_TRUE(tbtest::WaitUntil([&] { return lan->requests() >= 1; }, std::chrono::seconds(30)));
    }
    ASSERT_EQ(32u, exchangeId.size());
    // The request left with its row; now the other process takes the journal for 45 s.
    const auto holder = std::make_unique<tbtest::SqliteLockHolder>(TerminalDbPath(), kHoldSeconds);
    ASSERT_TRUE(holder->WaitLocked());
    letGo.Now();

    // The host hears the terminal's answer while the lock still holds.
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(kHoldSeconds + 30)));
    EXPECT_TRUE(holder->Holding()) << "the host waited for the whole lock";
    apitest::Reports heard = apitest::TakeReports();
    EXPECT_EQ(1, heard.results) << heard.code << " " << heard.text;
    EXPECT_STREQ("SUCC", heard.result.response);
    EXPECT_STREQ("OK45", heard.result.authorizationCode);

    // When the lock ends the reply is written from memory.
    ASSERT_TRUE(holder->WaitReleased(std::chrono::seconds(kHoldSeconds + 30)));
    ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    const JournalledExchange row = ReadJournal(exchangeId);
    ASSERT_TRUE(row.found);
    EXPECT_FALSE(row.receiveTime.empty());
    EXPECT_FALSE(row.respExchangeMsgId.empty());
    EXPECT_NE(std::string::npos, row.replyMessage.find("<AuthstnCd>OK45</AuthstnCd>")) << row.replyMessage;
    heard = apitest::TakeReports();
    EXPECT_EQ(1, heard.results + heard.errors);
    tb::link::CloseSerialPort();
  }
}

// ---- two payments on one line behind stray documents ----

// What the host heard, and when.
struct Heard {
  ST_Payment_Result result;
  std::chrono::steady_clock::time_point at;
};
std::mutex g_heardLock;  // guards g_heard and g_errors
std::vector<Heard> g_heard;
int g_errors = 0;
void OnResult(ST_Payment_Result result) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(g_heardLock);
  g_heard.push_back({result, now});
}
void OnError(int, const char*) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_errors;
}

TEST_F(BusyJournalTest, TwoPaymentsOnALineHearTheirFinalsAtOnceBehindStrayDocumentsWhileTheJournalIsHeld) {
  {
    std::lock_guard<std::mutex> hold(g_heardLock);
    g_heard.clear();
    g_errors = 0;
  }
  ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
  std::promise<void> locked;
  const StraysThenFinals script = AnswerBehindStrays(locked.get_future().share());
  hostile::SerialPeer line(script.steps);
  LetGo letGo(locked);  // declared after the peer: the peer is let go before it is joined
  static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  const std::vector<std::string> ids = StartPaymentsOnLine(line, 2, callbacks);
  // Both requests reached the terminal, so both left with their rows; now another process takes the
  // journal, and the terminal answers.
  tbtest::SqliteLockHolder holder(TerminalDbPath(), 300);  // let go when told; the hold only stops a hang
  ASSERT_TRUE(holder.WaitLocked());
  letGo.Now();

  // Each payment hears its own final at once, while the lock still holds.
  ASSERT_TRUE(tbtest::WaitUntil("both payments' results", [] {
    std::lock_guard<std::mutex> hold(g_heardLock);
    return g_heard.size() + g_errors >= 2;
  }, std::chrono::seconds(60)));
  EXPECT_TRUE(holder.Holding()) << "the payments waited for the whole lock";
  const std::chrono::steady_clock::time_point written = script.finalsWrittenAt();
  {
    std::lock_guard<std::mutex> hold(g_heardLock);
    EXPECT_EQ(0, g_errors);
    ASSERT_EQ(2u, g_heard.size());
    for (const Heard& heard : g_heard) {
      SCOPED_TRACE(heard.result.exchangeIdentification);
      EXPECT_STREQ("SUCC", heard.result.response);
      EXPECT_EQ(AuthorisationOf(heard.result.exchangeIdentification), heard.result.authorizationCode);
      // A bound of a Release build on an idle machine, grown with the build's and the machine's
      // slowness as every limit of the tests is.
      EXPECT_LE(heard.at - written, tbtest::PatientLimit(std::chrono::seconds(1)))
          << std::chrono::duration_cast<std::chrono::milliseconds>(heard.at - written).count() << " ms";
    }
  }

  // Once the lock ends, the journal has the strays and both replies.
  ASSERT_TRUE(holder.Release());
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + tbtest::PatientLimit(std::chrono::seconds(60))));
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const JournalledExchange row = ReadJournal(id);
    EXPECT_NE(std::string::npos, row.replyMessage.find("<AuthstnCd>" + AuthorisationOf(id) + "</AuthstnCd>"))
        << row.replyMessage;
  }
  EXPECT_EQ(kStrayReplies, StrayRepliesIn(TerminalDbPath()));
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
  std::lock_guard<std::mutex> hold(g_heardLock);
  EXPECT_EQ(2u, g_heard.size() + g_errors) << "a payment was called back again";
}

// ---- three LAN terminals streaming past the kept bound ----

// What the journal holds of the documents no exchange awaited: rows of their own, and what the
// channels' count rows count.
struct UnawaitedRows {
  long long own = 0;
  long long counted = 0;
};
UnawaitedRows ReadUnawaitedRows() {
  UnawaitedRows rows;
  tb::store::ResultTable table;
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(
                   "SELECT requestId, message FROM casp_exchange_msg WHERE type = '0';", {}, table));
  for (int r = 0; r < table.rows(); ++r) {
    const std::string key = table.cell(r, 0);
    if (key.rfind("wifi-", 0) != 0) {
      ++rows.own;
      continue;
    }
    OverRateRow count;
    EXPECT_TRUE(ReadOverRateRowText(table.cell(r, 1), key, &count)) << table.cell(r, 1);
    rows.counted += count.count.counted;
  }
  return rows;
}

// Three LAN terminals each stream 900 stray documents at about 20 a second and then the final reply
// of the payment in flight there, while another process holds the journal: more stray documents
// come within the channels' rate than may wait in memory (kMaxKeptReplies). Those past that bound
// are counted in their channel's count row, never dropped, and the final replies, heard at once,
// are all journalled once the lock ends: own rows and counted documents add up to those sent.
// The lock lasts until the finals are heard (the stream takes about 45 s), as long as a busy
// machine needs: the kept bound is passed either way, for the rate lets at most 30 a second in.
TEST_F(BusyJournalTest, StraysOfThreeLanTerminalsPastTheKeptBoundAreCountedAndEveryFinalIsJournalled) {
  constexpr int kTerminals = 3;
  constexpr int kStraysEach = 900;
  {
    std::lock_guard<std::mutex> hold(g_heardLock);
    g_heard.clear();
    g_errors = 0;
  }
  ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
  ForgetNotificationTallies();
  std::promise<void> locked;
  std::shared_future<void> go = locked.get_future().share();
  std::vector<std::unique_ptr<hostile::LanPeer>> peers;
  for (int t = 0; t < kTerminals; ++t) {
    hostile::Step stream;
    stream.pauseMs = 50;
    stream.writes.push_back([go](const std::string& id) {
      go.wait();
      return hostile::HttpChunkedHead()(id);
    });
    for (int n = 0; n < kStraysEach; ++n) {
      std::string stray = PaymentReply(StrayId(t * kStraysEach + n), "SUCC", "STRAY");
      stray.replace(stray.find("<Hdr>"), 5, "<Hdr><endFlag>false</endFlag>");
      stream.writes.push_back(hostile::HttpChunk(stray));
    }
    stream.writes.push_back([](const std::string& id) {
      return hostile::HttpChunk(PaymentReply(id, "SUCC", AuthorisationOf(id).c_str()))(id) + hostile::HttpLastChunk()(id);
    });
    peers.push_back(std::make_unique<hostile::LanPeer>(std::vector<hostile::Step>{stream}));
  }
  LetGo letGo(locked);  // declared after the peers: they are let go before they are joined
  static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  std::vector<std::string> ids;
  for (const auto& peer : peers) {
    const std::string port = std::to_string(peer->port());
    ids.push_back(StartPayment([&](CPayment* p) { return Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); },
                               callbacks));
    ASSERT_EQ(32u, ids.back().size());
    ASSERT_TRUE(tbtest::WaitUntil([&] { return peer->requests() >= 1; }, std::chrono::seconds(30)));
  }
  // Every request left with its row; now another process takes the journal, and the terminals stream.
  tbtest::SqliteLockHolder holder(TerminalDbPath(), 600);  // let go when told; the hold only stops a hang
  ASSERT_TRUE(holder.WaitLocked());
  letGo.Now();

  ASSERT_TRUE(tbtest::WaitUntil("the three payments' results", [] {
    std::lock_guard<std::mutex> hold(g_heardLock);
    return g_heard.size() + g_errors >= kTerminals;
  }, std::chrono::seconds(400)));
  EXPECT_TRUE(holder.Holding()) << "the payments waited for the lock";
  EXPECT_GE(KeptReplyCount(), kMaxKeptReplies) << "the stray documents never reached the kept bound";
  {
    std::lock_guard<std::mutex> hold(g_heardLock);
    EXPECT_EQ(0, g_errors);
    for (const Heard& heard : g_heard) {
      EXPECT_STREQ("SUCC", heard.result.response);
      EXPECT_EQ(AuthorisationOf(heard.result.exchangeIdentification), heard.result.authorizationCode);
    }
  }

  ASSERT_TRUE(holder.Release());
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + tbtest::PatientLimit(std::chrono::seconds(120))));
  const UnawaitedRows rows = ReadUnawaitedRows();
  EXPECT_EQ(kTerminals * kStraysEach, rows.own + rows.counted) << rows.own << " own rows, " << rows.counted << " counted";
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_NE(std::string::npos, ReadJournal(id).replyMessage.find("<AuthstnCd>" + AuthorisationOf(id) + "</AuthstnCd>"));
  }
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
}

}  // namespace
