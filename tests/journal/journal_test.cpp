// The exchange journal, checked on the database file with the sqlite3 program.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "exchange/current_terminal.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/journal.h"
#include "io_watch_vfs.h"
#include "journal_fixture.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace tbtest {

// A request head as the request workers fill it.
ST_CaspHeader MakeHeader(const char* exchangeId) {
  // Value-initialised, so a field not filled below stays an empty string and not stray stack
  // bytes. The tests read these same values back from the exchange row.
  ST_CaspHeader h{};
  tb::CopyText(h.XchgId, exchangeId);
  tb::CopyText(h.InitgPty.Id, "HKF511625376");
  tb::CopyText(h.RcptPty.Id, "TERM01");
  tb::CopyText(h.RcptPty.PkgName, "com.example.pay");
  tb::CopyText(h.RcptPty.ServiceId, "svc-9");
  return h;
}

namespace {

constexpr const char* kXchgA = "0123456789abcdef0123456789abcdef";
constexpr const char* kXchgB = "fedcba9876543210fedcba9876543210";

// The identification inside the text repeats kXchgA and has to stay equal to it. The XML
// declaration and its line break are there to show that the journal drops them before storing.
const std::string kRequest =
    "<?xml version=\"1.0\"?>\r\n<Document><SaleToPOISvcReq><Hdr><XchgId>0123456789abcdef0123456789abcdef"
    "</XchgId></Hdr><Envt><Card><PlainCardData><PAN>4111111111111111</PAN><XpryDt>2612</XpryDt>"
    "</PlainCardData></Card></Envt></SaleToPOISvcReq></Document>";
// What the row must hold for kRequest: the declaration is gone and each masked value keeps its
// length, 16 stars for the 16-digit PAN and 4 for the expiry 2612. The markup around them is
// unchanged.
const std::string kMaskedRequest =
    "<Document><SaleToPOISvcReq><Hdr><XchgId>0123456789abcdef0123456789abcdef"
    "</XchgId></Hdr><Envt><Card><PlainCardData><PAN>****************</PAN><XpryDt>****</XpryDt>"
    "</PlainCardData></Card></Envt></SaleToPOISvcReq></Document>";

// Builds a reply whose card data must not survive into a row. The extra text goes inside SvcRspn
// after the Envt element, so a test can add elements without breaking the document.
std::string Reply(const char* exchangeId, const char* extra = "") {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><XchgId>") + exchangeId +
         "</XchgId></Hdr><SvcRspn><Envt><Card><PlainCardData><Trck2>4111111111111111=2612</Trck2>"
         "</PlainCardData></Card></Envt>" + extra + "</SvcRspn></SaleToPOISvcRspn></Document>";
}

// The length must match exactly, so an empty or truncated time fails, as does one with a sign,
// space or separator in it.
bool AllDigits(const std::string& text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789") == std::string::npos;
}

class ExchangeJournalTest : public JournalTest {};

TEST_F(ExchangeJournalTest, RequestAndItsReplyLeaveExactlyTheRowsTheJournalPromises) {
  UseLanTerminal("TERM01", "192.0.2.10:9000");
  const ST_CaspHeader header = MakeHeader(kXchgA);
  // Read before anything is saved: the counter holds the number the next message will take. If it
  // stands at 7, the request gets 7 and the reply 8, provided nothing else draws a number in
  // between.
  const int seq = g_exchangeMsgSeq.load();

  ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", kRequest.c_str()));

  auto row = ExchangeRow(kXchgA);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(32u, row["requestId"].size());
  EXPECT_EQ("HKF511625376", row["initiatingPartyId"]);
  EXPECT_EQ("2", row["status"]);
  EXPECT_EQ("casp", row["channel"]);
  EXPECT_EQ("wifi-192.0.2.10:9000", row["channelSource"]);
  EXPECT_EQ("1", row["direction"]);
  EXPECT_EQ("", row["parentRequestId"]);
  EXPECT_EQ("TERM01", row["relayTarget"]);
  EXPECT_EQ("Purchase", row["serviceType"]);
  EXPECT_EQ("com.example.pay", row["packageName"]);
  EXPECT_EQ("svc-9", row["serviceId"]);
  EXPECT_EQ("0", row["isAborted"]);
  EXPECT_TRUE(AllDigits(row["initiatingCreateTime"], 13)) << row["initiatingCreateTime"];
  EXPECT_EQ("", row["receiveTime"]);
  // The finish time has 14 digits here and after a reply, but 13 once an exchange is marked
  // aborted, as AbortMarkAndLookup checks. Code reading the column meets both widths.
  EXPECT_TRUE(AllDigits(row["finishTime"], 14)) << row["finishTime"];
  EXPECT_EQ("FSPQ", row["serviceContent"]);
  EXPECT_EQ(std::to_string(seq), row["reqExchangeMsgId"]);
  EXPECT_EQ("", row["respExchangeMsgId"]);
  // Kept so that the reply can be shown to update this same row instead of adding another under a
  // new request id.
  const std::string requestId = row["requestId"];
  // The type column carries the message number, the same value as reqExchangeMsgId, and that pair
  // joins the two tables. The bar is the column separator of the query output, so number 7 reads
  // as 7|<Document>...
  EXPECT_EQ((std::vector<std::string>{std::to_string(seq) + "|" + kMaskedRequest}),
            Sql("VentraTerminal.db", "SELECT type, message FROM casp_exchange_msg WHERE requestId = '" + requestId +
                                         "';"));

  const std::string reply = Reply(kXchgA);
  ASSERT_EQ(0, SaveReceivedExchange(reply.c_str()));

  row = ExchangeRow(kXchgA);
  EXPECT_EQ(requestId, row["requestId"]);
  // The direction turns from 1 to 0 when the reply is stored. The request's own number stays in
  // the row beside the reply's.
  EXPECT_EQ("0", row["direction"]);
  EXPECT_TRUE(AllDigits(row["receiveTime"], 13));
  EXPECT_TRUE(AllDigits(row["finishTime"], 14));
  EXPECT_EQ(std::to_string(seq), row["reqExchangeMsgId"]);
  EXPECT_EQ(std::to_string(seq + 1), row["respExchangeMsgId"]);
  const auto messages = Sql("VentraTerminal.db", "SELECT type || ':' || message FROM casp_exchange_msg WHERE "
                                                  "requestId = '" + requestId + "' ORDER BY id;");
  ASSERT_EQ(2u, messages.size());
  // The whole track value is masked, separator included: 16 digits, the equals sign and 4 digits
  // make 21 stars.
  EXPECT_NE(std::string::npos, messages[1].find("<Trck2>*********************</Trck2>")) << messages[1];
  EXPECT_EQ(std::string::npos, messages[1].find("4111"));
  // Finding the text at position 0 proves that the row starts with the document itself, with
  // neither the XML declaration nor the hidden-number note before it.
  EXPECT_EQ(0u, messages[1].find(std::to_string(seq + 1) + ":<Document>"));
  EXPECT_FALSE(IsAwaitingReply(kXchgA));
}

// What a terminal sends is kept with every card number masked, wherever and however it is written;
// a row whose bytes hid one says so at its head. A request keeps what the register wrote but for
// its card elements: a reference of the host's that passes the card check is the host's own.
TEST_F(ExchangeJournalTest, TerminalDocumentsKeepNoCardNumberAndSayWhereTheBytesHidOne) {
  UseLanTerminal("TERM01", "192.0.2.10:9000");
  const ST_CaspHeader header = MakeHeader(kXchgA);
  // This number passes the Luhn sum: doubling every second digit gives a total of 50, a multiple
  // of ten. It stands outside any card element, so in a request it must come through unmasked.
  const std::string request = "<Document><SaleRefId>4761739001010119</SaleRefId></Document>";
  ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", request.c_str()));
  const std::string requestId = ExchangeRow(kXchgA)["requestId"];
  // The same 16 digits, broken up by an XML comment, a space and a character reference, so that no
  // plain search of the bytes finds them in one run.
  const std::string reply = Reply(kXchgA, "<Rspn><AddtlRspnInf>4761<!--x-->7390 0101&#32;0119</AddtlRspnInf></Rspn>");
  ASSERT_EQ(0, SaveReceivedExchange(reply.c_str()));
  ASSERT_EQ(0, SaveReceivedNotification(
      "<Document><SaleToPOIEvtNtfctn><Hdr><XchgId>e1</XchgId></Hdr>card 4761-7390-0101-0119</SaleToPOIEvtNtfctn>"
      "</Document>"));
  // Identifications the terminal made up key rows of their own, masked as the texts are.
  ASSERT_EQ(0, SaveReceivedNotification(
      "<Document><SaleToPOIEvtNtfctn><Hdr><XchgId>4761739001010119</XchgId></Hdr></SaleToPOIEvtNtfctn></Document>"));
  // No request was sent under this identification, yet the call succeeds. The spaces are masked
  // along with the digits, giving a key of 19 stars.
  ASSERT_EQ(0, SaveReceivedExchange(Reply("4761 7390 0101 0119").c_str()));

  const auto messages = Sql("VentraTerminal.db", "SELECT message FROM casp_exchange_msg WHERE requestId = '" +
                                                  requestId + "' ORDER BY id;");
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(request, messages[0]);
  // The note stands before the document because the digits were interrupted by markup. The
  // notification checked below, with plain hyphens between its digits, is masked without a note.
  EXPECT_EQ(0u, messages[1].find(std::string(kHiddenCardNumberNote) + "<Document>")) << messages[1];
  // The comment is kept and the characters around it are masked one for one: 4 before it, then 18
  // after it, since the five characters of the reference count as well as the space and the 12
  // digits.
  EXPECT_NE(std::string::npos, messages[1].find("<AddtlRspnInf>****<!--x-->******************</AddtlRspnInf>"))
      << messages[1];
  EXPECT_EQ((std::vector<std::string>{"<Document><SaleToPOIEvtNtfctn><Hdr><XchgId>e1</XchgId></Hdr>card "
                                       "*******************</SaleToPOIEvtNtfctn></Document>"}),
            Sql("VentraTerminal.db", "SELECT message FROM casp_exchange_msg WHERE requestId = 'e1';"));
  // The request is excluded because it rightly keeps its reference. In all other rows both the key
  // and the text are searched for the leading digits.
  EXPECT_EQ("0", Sql("VentraTerminal.db", "SELECT count(*) FROM casp_exchange_msg WHERE message <> '" + request +
                                          "' AND (requestId LIKE '%4761%' OR message LIKE '%4761%');").at(0));
  // A reply of an exchange the journal does not hold is a stray reply, not half an exchange row.
  EXPECT_EQ((std::vector<std::string>{std::string(kXchgA)}),
            Sql("VentraTerminal.db", "SELECT exchangeId FROM casp_exchange ORDER BY exchangeId;"));
  // LIKE treats the star as an ordinary character, so this selects keys that begin with a mask.
  // The 16-star key is from the notification and the 19-star key from the stray reply; the shorter
  // sorts first, being a prefix of the longer.
  EXPECT_EQ((std::vector<std::string>{std::string(16, '*'), std::string(19, '*')}),
            Sql("VentraTerminal.db", "SELECT requestId FROM casp_exchange_msg WHERE type = '0' AND requestId LIKE "
                                     "'*%' ORDER BY requestId;"));
}

// The request's rows are what a register has after a power cut to ask the terminal how a payment
// ended: their commit waits for the disk. A reply's rows do not hold up the result.
class JournalDurabilityTest : public JournalTest {
 protected:
  // Runs before the first test of the suite and its SetUp, because the watch only sees files
  // opened after it is installed.
  static void SetUpTestSuite() { IoWatch::Install(); }
};

TEST_F(JournalDurabilityTest, TheRequestRowsAreOnTheDiskBeforeTheRequestLeavesTheReplyRowsAreNotWaitedFor) {
  // Called ahead of the lines that read g_moduleDirectory to build the database paths.
  GetModuleDirectory();
  // In write-ahead mode SQLite appends a commit to this file, so a sync of it shows whether the
  // commit waited for the disk.
  const std::string wal = std::string(g_moduleDirectory) + "VentraTerminal.db-wal";
  IoWatch& watch = IoWatch::Install();
  if (!watch.opened(std::string(g_moduleDirectory) + "VentraTerminal.db"))
    GTEST_SKIP() << "the terminal database was opened before the watch; run this test in a process of its own";
  UseLanTerminal("TERM01", "192.0.2.10:9000");
  const ST_CaspHeader header = MakeHeader(kXchgA);

  // Clears the counts so that syncs made while opening the database or setting up the terminal are
  // not credited to the save.
  watch.Reset();
  ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", kRequest.c_str()));
  EXPECT_GT(watch.syncs(wal), 0);

  watch.Reset();
  ASSERT_EQ(0, SaveReceivedExchange(Reply(kXchgA).c_str()));
  // No sync may happen, yet the next line must already read the changed row: the reply is
  // committed and visible to other processes, just not forced to disk.
  EXPECT_EQ(watch.syncs(wal), 0);
  EXPECT_EQ("0", ExchangeRow(kXchgA)["direction"]);
}

TEST_F(ExchangeJournalTest, LateReplyIsJournalledUnderItsOwnExchangeNotTheLastOneSent) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  // Two exchanges are open at once and the older one is answered first. A journal that went by the
  // current exchange would write the reply into row B.
  const ST_CaspHeader a = MakeHeader(kXchgA), b = MakeHeader(kXchgB);
  ASSERT_EQ(0, SaveSentExchange(&a, "FSPQ", "<Document>a</Document>"));
  ASSERT_EQ(0, SaveSentExchange(&b, "FSPQ", "<Document>b</Document>"));

  ASSERT_EQ(0, SaveReceivedExchange(Reply(kXchgA).c_str()));

  auto rowA = ExchangeRow(kXchgA), rowB = ExchangeRow(kXchgB);
  EXPECT_EQ("0", rowA["direction"]);
  EXPECT_NE("", rowA["respExchangeMsgId"]);
  EXPECT_EQ("1", rowB["direction"]);
  EXPECT_EQ("", rowB["respExchangeMsgId"]);
  EXPECT_EQ("USB-ttyUSB0", rowA["channelSource"]);
  // Follows the link from the exchange row to the reply's message row, which must exist exactly
  // once under A's request id.
  EXPECT_EQ(1u, Sql("VentraTerminal.db", "SELECT 1 FROM casp_exchange_msg WHERE requestId = '" + rowA["requestId"] +
                                             "' AND type = '" + rowA["respExchangeMsgId"] + "';")
                    .size());
  // The exchange of the last request sent is still the current one, and it still awaits.
  EXPECT_STREQ(kXchgB, SnapshotCurrentCaspExchange().exchangeId);
  EXPECT_TRUE(IsAwaitingReply(kXchgB));
}

TEST_F(ExchangeJournalTest, DeviceRequestWithoutMessageRowAndItsChannelOverUsb) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  const ST_CaspHeader header = MakeHeader(kXchgA);
  // The service type in the row comes from this global, so it has to be set before the save.
  tb::CopyText(g_currentServiceType, "Display");
  // The last argument turns off the message row. The exchange row is still written in full, but
  // the shown content is not kept anywhere in the message table.
  ASSERT_EQ(0, SaveSentDeviceExchange(&header, "DDYQ", "<Document>shown content</Document>", false));
  auto row = ExchangeRow(kXchgA);
  EXPECT_EQ("USB-ttyUSB0", row["channelSource"]);
  EXPECT_EQ("Display", row["serviceType"]);
  EXPECT_EQ("DDYQ", row["serviceContent"]);
  EXPECT_EQ("0", Sql("VentraTerminal.db", "SELECT count(*) FROM casp_exchange_msg;").at(0));
}

TEST_F(ExchangeJournalTest, NotificationsAreKeyedByTheirOwnExchangeIdentification) {
  // A notification without an identification is still accepted and stored under an empty key.
  ASSERT_EQ(0, SaveReceivedNotification("<Document><SaleToPOIEvtNtfctn>no id</SaleToPOIEvtNtfctn></Document>"));
  const std::string withId = "<Document><SaleToPOIEvtNtfctn><Hdr><XchgId>" + std::string(kXchgB) +
                             "</XchgId></Hdr>v1</SaleToPOIEvtNtfctn></Document>";
  ASSERT_EQ(0, SaveReceivedNotification(withId.c_str()));
  // The identical notification a second time reports success but leaves one row, so a repeat from
  // the terminal does no harm.
  ASSERT_EQ(0, SaveReceivedNotification(withId.c_str()));
  EXPECT_EQ((std::vector<std::string>{"|0", std::string(kXchgB) + "|0"}),
            Sql("VentraTerminal.db", "SELECT requestId, type FROM casp_exchange_msg ORDER BY requestId;"));
  EXPECT_EQ("0", Sql("VentraTerminal.db", "SELECT count(*) FROM casp_exchange;").at(0));
  // Identifications the card mask turns into the same key each keep a row of their own.
  for (const char* id : {"4761739001010119", "2026121400000121"}) {
    const std::string masked = "<Document><SaleToPOIEvtNtfctn><Hdr><XchgId>" + std::string(id) +
                               "</XchgId></Hdr></SaleToPOIEvtNtfctn></Document>";
    ASSERT_EQ(0, SaveReceivedNotification(masked.c_str()));
  }
  EXPECT_EQ("2", Sql("VentraTerminal.db", "SELECT count(*) FROM casp_exchange_msg WHERE requestId = '" +
                                          std::string(16, '*') + "';").at(0));
}

TEST_F(ExchangeJournalTest, AbortMarkAndLookup) {
  UseLanTerminal("TERM01", "192.0.2.10");
  const ST_CaspHeader header = MakeHeader(kXchgA);
  ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", "<Document/>"));
  // Marking needs a row that exists; an unknown identification gives -100, checked at the end of
  // this test. It also fills receiveTime, although no reply came.
  ASSERT_EQ(0, MarkExchangeAborted(kXchgA));
  auto row = ExchangeRow(kXchgA);
  EXPECT_EQ("1", row["isAborted"]);
  EXPECT_TRUE(AllDigits(row["finishTime"], 13)) << row["finishTime"];
  EXPECT_TRUE(AllDigits(row["receiveTime"], 13));

  ST_CaspExchange found{};
  ASSERT_EQ(0, GetCaspExchange(kXchgA, &found));
  EXPECT_STREQ(kXchgA, found.exchangeId);
  EXPECT_STREQ("wifi-192.0.2.10", found.channelSource);
  EXPECT_STREQ("1", found.isAborted);

  // Filled beforehand to prove that a failed lookup leaves the caller's structure as it was.
  ST_CaspExchange untouched{};
  tb::CopyText(untouched.requestId, "keep");
  EXPECT_EQ(-100, GetCaspExchange(kXchgB, &untouched));
  EXPECT_STREQ("keep", untouched.requestId);
  EXPECT_EQ(-100, MarkExchangeAborted(kXchgB));
}

TEST_F(ExchangeJournalTest, ConcurrentRequestsNeverShareAMessageNumber) {
  UseLanTerminal("TERM01", "192.0.2.10");
  constexpr int kThreads = 4, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        char id[33];
        // Two fields of 16 digits give a 32-character identification, unique for each thread and
        // round, and the buffer has one more place for the terminator.
        snprintf(id, sizeof id, "%016d%016d", t, i);
        const ST_CaspHeader header = MakeHeader(id);
        SaveSentExchange(&header, "FSPQ", "<Document/>");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The save results are not checked inside the threads; the counts do that here. A shared number
  // or a lost row would leave fewer than 40 distinct values.
  EXPECT_EQ(std::to_string(kThreads * kEach),
            Sql("VentraTerminal.db", "SELECT count(DISTINCT reqExchangeMsgId) FROM casp_exchange;").at(0));
  EXPECT_EQ(std::to_string(kThreads * kEach),
            Sql("VentraTerminal.db", "SELECT count(DISTINCT type) FROM casp_exchange_msg;").at(0));
}

// A journal that cannot be written (a full disk, here a trigger that fails every write the same
// way) is said every time, with the store's own error: on the debugger output even with the log
// off, and on the log when it is on.
TEST_F(ExchangeJournalTest, EveryFailedWriteIsSaidWithTheStoresError) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  // Both tables and both kinds of write are blocked, so the save fails whichever statement it
  // reaches first. The trigger names are built from table and operation, and the cleanup at the
  // end must build them the same way.
  for (const char* table : {"casp_exchange", "casp_exchange_msg"}) {
    for (const char* when : {"INSERT", "UPDATE"}) {
      const std::string trigger = std::string("CREATE TRIGGER full_") + table + "_" + when + " BEFORE " + when +
                                  " ON " + table + " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;";
      ASSERT_EQ(0, db->ExecSql(trigger.c_str()));
    }
  }
  UseLanTerminal("TERM01", "192.0.2.10:9000");
  {
    // The capture lives only in this block, so the logging part below starts after it has ended.
    DebugOutputCapture output;
    for (int i = 0; i < 20; ++i) {
      char exchangeId[33];
      std::snprintf(exchangeId, sizeof exchangeId, "%032d", i);
      const ST_CaspHeader header = MakeHeader(exchangeId);
      EXPECT_NE(0, SaveSentExchange(&header, "FSPQ", kRequest.c_str()));
    }
    const std::string said = output.joined();
    size_t count = 0;
    for (size_t at = said.find("journal write failed"); at != std::string::npos;
         at = said.find("journal write failed", at + 1))
      ++count;
    // Exactly one message for each failed save: repeats are not suppressed, and a save that
    // touches two tables does not report twice.
    EXPECT_EQ(20u, count);
    EXPECT_NE(std::string::npos, said.find("database or disk is full")) << said.substr(0, 400);
  }
  TempDir logDir;
  // Entered before logging is switched on, because the log files are looked for in this directory.
  // Declared after logDir, it is also destroyed first, so the current directory is restored before
  // the TempDir object goes.
  ScopedCurrentDir inLogDir(logDir.path());
  SetLogEnabled(true);
  // The reply of the last request sent, whose rows did not go in either.
  const char* const lastSent = "00000000000000000000000000000019";
  EXPECT_NE(0, SaveReceivedExchangeFor(lastSent, Reply(lastSent).c_str()));
  // Logging is switched off before the files are read, and all files in the directory are joined
  // so that the check does not depend on a log file's name.
  SetLogEnabled(false);
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(logDir.path())) log += ReadFile(entry.path());
  EXPECT_NE(std::string::npos, log.find("journal write failed: reply of exchange " + std::string(lastSent)));
  EXPECT_NE(std::string::npos, log.find("database or disk is full"));
  for (const char* table : {"casp_exchange", "casp_exchange_msg"}) {
    for (const char* when : {"INSERT", "UPDATE"}) {
      // A trigger is part of the database schema and stays in force until dropped, so each of the
      // four is removed to let later writes succeed.
      ASSERT_EQ(0, db->ExecSql((std::string("DROP TRIGGER full_") + table + "_" + when + ";").c_str()));
    }
  }
}

}  // namespace
}  // namespace tbtest
