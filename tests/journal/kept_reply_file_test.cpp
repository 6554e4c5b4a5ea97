// The private file of a reply kept for a busy journal: written before the receiver returns, mode
// 0600 and card data masked, gone once the journal has the reply; the files an earlier process
// left are taken into the journal; files that are not one whole are refused, said once with their
// count and set aside, never read again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/dispatch.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/kept_reply_file.h"
#include "journal_fixture.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "sqlite_lock_holder.h"
#include "store/schema.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace tbtest::kept_reply_file_test {

constexpr const char* kXchg = "6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b";
constexpr const char* kPort = "ttyUSB5";
constexpr const char* kClearPan = "4761739001010119";

std::string HostFolder() {
  GetModuleDirectory();
  return g_moduleDirectory;
}

std::vector<std::string> KeptFiles() { return tb::ListFilesStartingWith(HostFolder(), kKeptReplyFilePrefix); }

std::string Reply(const char* exchangeId) {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>") +
         exchangeId + "</XchgId></Hdr><SvcRspn><Envt><Card><PlainCardData><PAN>" + kClearPan +
         "</PAN></PlainCardData></Card></Envt><PmtRspn><SaleTxId><TxRef>KEPT-1</TxRef></SaleTxId></PmtRspn>"
         "<Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn></SaleToPOISvcRspn></Document>";
}

KeptReply Sample() {
  KeptReply reply;
  tb::CopyText(reply.row.requestId, "req-1");
  tb::CopyText(reply.row.exchangeId, kXchg);
  tb::CopyText(reply.row.status, "3");
  tb::CopyText(reply.row.channelSource, "USB-ttyUSB5");
  tb::CopyText(reply.row.respExchangeMsgId, "42");
  reply.text = std::string("<Document>a reply\\0with what followed its NUL byte\n</Document>");
  reply.kind = &kKeptLateReply;
  return reply;
}

TEST(KeptReplyFileTest, EveryKindOfDocumentComesBackWithItsRowsAndText) {
  for (const KeptKind* kind : kKeptKinds) {
    SCOPED_TRACE(kind->what);
    KeptReply sample = Sample();
    sample.kind = kind;
    sample.newMessageKey = true;
    KeptReply back;
    ASSERT_TRUE(DecodeKeptReply(EncodeKeptReply(sample), &back));
    EXPECT_EQ(0, memcmp(&sample.row, &back.row, sizeof sample.row));
    EXPECT_EQ(sample.text, back.text);
    EXPECT_EQ(kind, back.kind);
    EXPECT_FALSE(back.newMessageKey) << "a document taken in again is written by its keys";
  }
}

TEST(KeptReplyFileTest, AnythingButAWholeFileIsRefused) {
  const std::string whole = EncodeKeptReply(Sample());
  const std::string firstColumn = "requestId 5\nreq-1\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string longColumn = "requestId 64\n" + std::string(64, 'r') + "\n";
  const Case cases[] = {
      {"empty", ""},
      {"another first line", "tallybrook kept reply 2\n" + whole.substr(whole.find('\n') + 1)},
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"more after it", whole + "x"},
      {"a column longer than its field", std::string(whole).replace(whole.find(firstColumn), firstColumn.size(), longColumn)},
      {"a length of nine digits", std::string(whole).replace(whole.find("requestId 5"), 11, "requestId 000000005")},
      {"a length past the end", std::string(whole).replace(whole.find("requestId 5"), 11, "requestId 99999")},
      {"a NUL byte in a column", std::string(whole).replace(whole.find("req-1"), 5, std::string("re\0-1", 5))},
      {"an unknown kind of reply", std::string(whole).replace(whole.find("what 10\nlate reply"), 18, "what 10\nlate apply")},
  };
  for (const Case& c : cases) {
    KeptReply out;
    out.text = "untouched";
    EXPECT_FALSE(DecodeKeptReply(c.text, &out)) << c.name;
    EXPECT_EQ("untouched", out.text) << c.name;
  }
}

class KeptReplyFileJournalTest : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    for (const std::string& name : KeptFiles()) tb::RemoveFile(HostFolder() + name);
  }
  void TearDown() override {
    ForgetKeptReplies();
    for (const std::string& name : KeptFiles()) tb::RemoveFile(HostFolder() + name);
    JournalTest::TearDown();
  }
  static void SendOnTheLine() {
    UseSerialTerminal("TERM01", kPort);
    tb::CopyText(g_currentServiceType, "Purchase");
    const ST_CaspHeader header = MakeHeader(kXchg);
    ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", "<Document/>"));
  }
  static std::string JournalPath() { return HostFolder() + tb::store::kTerminalDbFileName; }
};

TEST_F(KeptReplyFileJournalTest, AKeptReplyIsInAPrivateFileUntilTheJournalHasIt) {
  SendOnTheLine();
  SqliteLockHolder holder(JournalPath(), 120);
  ASSERT_TRUE(holder.WaitLocked());
  const std::string reply = Reply(kXchg);
  DispatchSerialReply(kPort, reply.c_str(), static_cast<int>(reply.size()));
  // Back from the dispatch, which has told the host: the file is on the disk.
  ASSERT_EQ(1u, KeptReplyCount());
  const std::vector<std::string> files = KeptFiles();
  ASSERT_EQ(1u, files.size());
  const std::string path = HostFolder() + files[0];
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string text;
  ASSERT_TRUE(tb::ReadPrivateFile(path, kMaxKeptReplyFileBytes, &text));
  EXPECT_EQ(std::string::npos, text.find(kClearPan));
  EXPECT_NE(std::string::npos, text.find("<PAN>****************</PAN>"));
  EXPECT_NE(std::string::npos, text.find("KEPT-1"));

  ASSERT_TRUE(holder.Release());
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_TRUE(KeptFiles().empty());
  EXPECT_FALSE(ExchangeRow(kXchg)["receiveTime"].empty());
}

TEST_F(KeptReplyFileJournalTest, TheFilesAnEarlierProcessLeftAreTakenIntoTheJournal) {
  SendOnTheLine();
  const std::string requestId = ExchangeRow(kXchg)["requestId"];
  // What an earlier process kept: the reply's rows as it would have written them.
  KeptReply left;
  left.row = SnapshotCurrentCaspExchange();
  tb::CopyText(left.row.respExchangeMsgId, "77");
  tb::CopyText(left.row.receiveTime, "1700000000000");
  tb::CopyText(left.row.direction, "0");
  left.text = "<Document>the earlier process's reply</Document>";
  // Under another process's digits: this process's own files are its kept entries'.
  ASSERT_TRUE(tb::CreatePrivateFile(HostFolder() + kKeptReplyFilePrefix + "0123456789abcdef0123456789abcdef",
                                    EncodeKeptReply(left)));
  // And three files that are no kept replies: refused, said once with their count, and set aside as
  // they are, never to be read again.
  std::vector<std::string> setAside;
  for (const char digit : {'a', 'b', 'c'}) {
    const std::string name = std::string(kKeptReplyFilePrefix) + std::string(32, digit);
    ASSERT_TRUE(tb::CreatePrivateFile(HostFolder() + name, "not a kept reply"));
    setAside.push_back(name + kUnreadableKeptReplySuffix);
  }

  DebugOutputCapture said;
  TakeInKeptReplies();
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ("77", ExchangeRow(kXchg)["respExchangeMsgId"]);
  EXPECT_EQ((std::vector<std::string>{"<Document>the earlier process's reply</Document>"}),
            Sql(tb::store::kTerminalDbFileName,
                "SELECT message FROM casp_exchange_msg WHERE requestId = '" + requestId + "' AND type = '77';"));
  EXPECT_EQ(setAside, KeptFiles());
  for (const std::string& name : setAside) {
    std::string text;
    ASSERT_TRUE(tb::ReadPrivateFile(HostFolder() + name, 100, &text)) << name;
    EXPECT_EQ("not a kept reply", text);
  }
  // The next start reads none of them again.
  TakeInKeptReplies();
  const std::string joined = said.joined();
  size_t lines = 0;
  for (size_t at = joined.find("cannot be read back"); at != std::string::npos;
       at = joined.find("cannot be read back", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines) << joined;
  EXPECT_NE(std::string::npos, joined.find("3 kept reply files cannot be read back")) << joined;
}

// A kept file as a process of those digits left it, of a stray reply under key, its text the key.
std::string LeftStrayFile(const std::string& digits, const std::string& key) {
  const KeptReply stray =
      UnawaitedDocument(kKeptStrayReply, key.c_str(), "<Document>" + key + "</Document>", "USB-ttyUSB5");
  const std::string path = HostFolder() + kKeptReplyFilePrefix + digits + key.substr(key.size() - 16);
  EXPECT_TRUE(tb::CreatePrivateFile(path, EncodeKeptReply(stray)));
  return path;
}

long long StrayRowsUnder(const std::string& keyStart) {
  tb::store::ResultTable table;
  const std::string like = keyStart + "%";
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable("SELECT count(*) FROM casp_exchange_msg WHERE requestId LIKE ?;",
                                                      {like.c_str()}, table));
  return std::stoll(table.cell(0, 0));
}

// Files of an older writer that ended between its two steps (the file and its temporary name), and
// files written while the clock had lost its date, are taken in; a file with any other second name
// is refused and set aside, the other name left as it is.
TEST_F(KeptReplyFileJournalTest, FilesAnOlderWriterOrAClockWithoutItsDateLeftAreTakenInAndOtherSecondNamesRefused) {
  SendOnTheLine();
  const std::string path = HostFolder() + kKeptReplyFilePrefix + "0123456789abcdef0123456789abcdef";
  const std::string otherName = HostFolder() + "VentraTerminal.db.other";
  // The reply of the exchange on the line as an earlier process kept it, with times of its own.
  const auto reply = [](const char* receiveTime, const char* finishTime) {
    KeptReply left;
    left.row = SnapshotCurrentCaspExchange();
    tb::CopyText(left.row.respExchangeMsgId, "78");
    tb::CopyText(left.row.receiveTime, receiveTime);
    tb::CopyText(left.row.finishTime, finishTime);
    tb::CopyText(left.row.direction, "0");
    left.text = "<Document>the earlier process's reply</Document>";
    return EncodeKeptReply(left);
  };
  const std::string usual = reply("1797000000018", "20261218061509");
  KeptReply count;
  count.kind = &kKeptUnawaitedCount;
  tb::CopyText(count.row.requestId, "USB-ttyUSB5");
  tb::CopyText(count.row.respExchangeMsgId, "0");
  tb::CopyText(count.row.channelSource, "USB-ttyUSB5");
  count.text = OverRateRowText("USB-ttyUSB5", UnawaitedCount{7, 0, 86399999}, kEventNotificationsPerSecond);
  struct Case {
    const char* name;
    std::string contents;
    const char* secondName;  // linked to the file besides its own name; null for none
    bool takenIn;
    std::string receiveTime;  // of the exchange's row afterwards ("" for the count row)
  };
  const Case cases[] = {
      {"its own temporary name beside it", usual, ".Ab12Cd", true, "1797000000018"},
      {"times of a clock at 1970", reply("86400123", "19700102030405"), nullptr, true, "86400123"},
      {"a time of the first millisecond of 1970", reply("0", "19700101000000"), nullptr, true, "0"},
      {"a count row of a clock at 1970", EncodeKeptReply(count), nullptr, true, ""},
      {"a second name elsewhere in the folder", usual, "", false, ""},
      {"a name like a temporary one, one character short", usual, ".Ab12C", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("UPDATE casp_exchange SET receiveTime = '';"));
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type <> '1';"));
    ASSERT_TRUE(tb::CreatePrivateFile(path, c.contents));
    std::string second;
    if (c.secondName != nullptr) {
      second = c.secondName[0] == '\0' ? otherName : path + c.secondName;
      ASSERT_EQ(0, ::link(path.c_str(), second.c_str()));
    }

    TakeInKeptReplies();
    ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    struct stat st {};
    EXPECT_NE(0, ::lstat(path.c_str(), &st)) << "taken in or set aside";
    EXPECT_EQ(!c.takenIn, ::lstat((path + kUnreadableKeptReplySuffix).c_str(), &st) == 0) << "set aside";
    if (!second.empty()) {
      EXPECT_EQ(!c.takenIn, ::lstat(second.c_str(), &st) == 0) << "the second name";
    }
    const std::string countRow = Sql(tb::store::kTerminalDbFileName,
                                     "SELECT count(*) FROM casp_exchange_msg WHERE requestId = 'USB-ttyUSB5';").front();
    if (!c.takenIn) {
      EXPECT_EQ("", ExchangeRow(kXchg)["receiveTime"]);
    } else if (c.receiveTime.empty()) {
      EXPECT_EQ("1", countRow);
    } else {
      EXPECT_EQ(c.receiveTime, ExchangeRow(kXchg)["receiveTime"]);
    }
    tb::RemoveFile(path + kUnreadableKeptReplySuffix);
    if (!second.empty()) tb::RemoveFile(second);
  }
}

// 1,300 files that an ended process left, more than may wait in memory: one run takes them all
// into the journal, never more than the bound in memory at once.
TEST_F(KeptReplyFileJournalTest, ThirteenHundredKeptFilesAreTakenIntoTheJournalByOneRun) {
  constexpr int kFiles = 1300;
  for (int n = 0; n < kFiles; ++n) {
    char key[40];
    std::snprintf(key, sizeof key, "left-%032d", n);
    LeftStrayFile("fedcba9876543210", key);
  }
  TakeInKeptReplies();
  EXPECT_LE(KeptReplyCount(), kMaxKeptReplies);
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(120)));
  EXPECT_EQ(kFiles, StrayRowsUnder("left-"));
  EXPECT_TRUE(KeptFiles().empty());
}

// The files of a process that lives are its own to write: another leaves them, whatever it looks
// for, until that process has ended; then they are taken in, and its owner file goes.
TEST_F(KeptReplyFileJournalTest, TheFilesOfALivingProcessAreLeftToItUntilItHasEnded) {
  const std::string digits = "1111111111111111";
  const std::string owner = HostFolder() + kKeptFileOwnerPrefix + digits;
  // The other process: its owner file, locked while it lives.
  const int lock = ::open(owner.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  const std::string path = LeftStrayFile(digits, "living-00000000000000000000000000000001");

  TakeInKeptReplies();
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(0, StrayRowsUnder("living-"));
  struct stat st {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << "the living process's file";

  ::close(lock);  // it ends, killed: its owner file stays, no longer locked
  TakeInKeptReplies();
  ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(1, StrayRowsUnder("living-"));
  EXPECT_NE(0, ::lstat(path.c_str(), &st));
  EXPECT_NE(0, ::lstat(owner.c_str(), &st)) << "the ended process's owner file";
}

}  // namespace tbtest::kept_reply_file_test
