// The private file of a reply kept for a busy journal: written before the receiver returns, mode
// 0600 and card data masked, gone once the journal has the reply; the files an earlier process
// left are taken into the journal; files that are not one whole are refused, said once with their
// count and set aside, never read again.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/dispatch.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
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

}  // namespace tbtest::kept_reply_file_test
