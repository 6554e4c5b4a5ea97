// What a terminal can make the library log as often as it likes, with the debug log on: 5,000
// stray replies on the serial line ahead of the payment's own final, and 5,000 interim documents
// streamed in the LAN reply ahead of its final. Each flood grows the log by lines a second, not by
// lines a document: under 256 KB, where one line each (let alone each frame written out whole
// several times) would take megabytes. The payment still hears its own final.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/request_registry.h"
#include "exchange/journal_keeper.h"
#include "exchange/link/serial_link.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

using namespace journaltest;

constexpr int kFlood = 5000;
constexpr uintmax_t kMostLogBytes = 256 * 1024;

uintmax_t LogBytes(const tbtest::TempDir& folder) {
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) bytes += entry.file_size();
  return bytes;
}

struct Flood {
  const char* name;
  // The peer's answer to the payment: the flood, then the payment's own final.
  std::function<hostile::Step()> answer;
  // Starts the payment on the route of a peer that answers so; its exchange identification.
  std::function<std::string(const hostile::Step&, std::shared_ptr<void>*)> start;
};

std::string SerialFinal(const std::string& exchangeId, const std::string& authorisation) {
  return hostile::SerialFrame(hostile::kReplyMarker, PaymentReply(exchangeId, "SUCC", authorisation.c_str()))(
      exchangeId);
}

// Interim payment document n of the exchange being answered: each one of its own, so each is taken in.
std::string Interim(const std::string& exchangeId, int n) {
  return "<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><endFlag>false</endFlag><XchgId>" + exchangeId +
         "</XchgId><MsgFctn>SFSP</MsgFctn><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn><PmtRspn><SaleTxId><TxRef>I-" +
         std::to_string(n) + "</TxRef></SaleTxId></PmtRspn></SvcRspn></SaleToPOISvcRspn></Document>";
}

const Flood kFloods[] = {
    {"stray replies on the serial line",
     [] {
       hostile::Step step;
       step.writes.push_back([](const std::string& own) {
         std::string frames;
         for (int n = 0; n < kFlood; ++n) frames += SerialFinal(StrayId(n), "STRAY");
         return frames + SerialFinal(own, AuthorisationOf(own));
       });
       return step;
     },
     [](const hostile::Step& step, std::shared_ptr<void>* peer) {
       auto line = std::make_shared<hostile::SerialPeer>(std::vector<hostile::Step>{step});
       *peer = line;
       PresentPty(line->ptyName());
       const std::string pty = line->ptyName();
       return StartPayment([pty](CPayment* p) { return Payment_terminalOnUart(p, pty.c_str()); });
     }},
    {"interim documents streamed on the LAN",
     [] {
       hostile::Step step;
       step.writes.push_back([](const std::string& own) {
         std::string body = hostile::HttpChunkedHead()(own);
         for (int n = 0; n < kFlood; ++n) body += hostile::HttpChunk(Interim(own, n))(own);
         return body + hostile::HttpChunk(PaymentReply(own, "SUCC", AuthorisationOf(own).c_str()))(own) +
                hostile::HttpLastChunk()(own);
       });
       return step;
     },
     [](const hostile::Step& step, std::shared_ptr<void>* peer) {
       auto lan = std::make_shared<hostile::LanPeer>(std::vector<hostile::Step>{step});
       *peer = lan;
       const std::string port = std::to_string(lan->port());
       return StartPayment([port](CPayment* p) { return Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); });
     }},
};

using LogFloodTest = JournalPaymentTest;

TEST_F(LogFloodTest, AFloodOfDocumentsFromATerminalGrowsTheDebugLogByLinesASecondNotByDocuments) {
  for (const Flood& flood : kFloods) {
    SCOPED_TRACE(flood.name);
    apitest::ResetReports();
    tbtest::TempDir logFolder;
    std::shared_ptr<void> peer;
    {
      tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
      SetLogEnabled(true);
      const std::string exchangeId = flood.start(flood.answer(), &peer);
      ASSERT_EQ(32u, exchangeId.size());
      ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(300)));
      ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + std::chrono::seconds(120)));
      SetLogEnabled(false);
      const apitest::Reports heard = apitest::TakeReports();
      EXPECT_EQ(1, heard.results) << heard.code << " " << heard.text;
      EXPECT_EQ(AuthorisationOf(exchangeId), heard.result.authorizationCode);
    }
    const uintmax_t grown = LogBytes(logFolder);
    std::printf("%s: the log grew by %ju bytes\n", flood.name, grown);
    EXPECT_GT(grown, 0u) << "nothing was logged at all";
    EXPECT_LT(grown, kMostLogBytes);
    tb::link::CloseSerialPort();
  }
}

}  // namespace
