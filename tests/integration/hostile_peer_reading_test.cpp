// Payments against terminals whose replies say one thing in their bytes and another in their parsed
// form, on the serial line and on the LAN: whether a document is interim, which exchange it
// belongs to and whether it is of the request's kind follow the parsed document alone. Each case
// ends with its one callback and leaves the journal rows it should: the documents journalled
// under the exchange, its reply, a late mark, or stray replies with their bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "exchange/journal.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "platform/text.h"
#include "store/database.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

// Named: the test sources of a program may be built as one unit.
namespace hostile_reading {

using hostile::Step;
using hostile::Write;

// ---- the terminal's documents ----

// A payment's reply for the exchange identification written as id (which may be "{{XchgId}}"),
// with header elements before the identification and a body of its own.
std::string Reply(const std::string& body, const std::string& header = "", const std::string& id = "{{XchgId}}",
                  const std::string& beforeDocument = "") {
  return "<?xml version=\"1.0\"?>" + beforeDocument + "<Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn>" +
         header + "<XchgId>" + id + "</XchgId><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn>" + body +
         "</SvcRspn></SaleToPOISvcRspn></Document>";
}
std::string Paid(const std::string& code, const std::string& authorisation = "OK42") {
  return "<PmtRspn><RtlrPmtRslt><ReqdTx><TxDtls><TtlAmt>1.00</TtlAmt></TxDtls></ReqdTx><TxRspn><AuthstnRslt>"
         "<AuthstnCd>" +
         authorisation + "</AuthstnCd></AuthstnRslt></TxRspn></RtlrPmtRslt></PmtRspn><Rspn><Rspn>" + code +
         "</Rspn></Rspn>";
}
// An exchange no request of these tests goes out under: what names it is a stray reply.
constexpr char kStrangerId[] = "5772a9e75772a9e75772a9e75772a9e7";

// The first character of the request's identification as a character reference, the rest as text.
Write IdAsReference(const std::string& body) {
  return [body](const std::string& id) {
    return Reply(body, "", "&#" + std::to_string(static_cast<int>(id[0])) + ";" + id.substr(1));
  };
}
Write Fixed(const std::string& text) { return hostile::Raw(text); }

// The documents of one answer, the last one final as far as the channel carries it: serial frames
// one after the other, or over LAN the parts of one chunked body.
Step Answer(bool serial, const std::vector<Write>& documents) {
  Step step;
  step.pauseMs = 30;
  if (serial) {
    for (const Write& document : documents) {
      step.writes.push_back(
          [document](const std::string& id) { return hostile::SerialFrame(hostile::kReplyMarker, document(id))(id); });
    }
    return step;
  }
  step.writes.push_back(hostile::HttpChunkedHead());
  for (size_t i = 0; i < documents.size(); ++i) {
    const Write document = documents[i];
    const bool last = i + 1 == documents.size();
    step.writes.push_back([document, last](const std::string& id) {
      return hostile::HttpChunk(document(id))(id) + (last ? hostile::HttpLastChunk()(id) : "");
    });
  }
  return step;
}

// ---- what a case leaves ----

// What the host hears: the result code of a result, or an error saying the outcome is unknown
// with `says` in its text.
struct Hears {
  const char* result;  // null: an error
  const char* says = "";
};

// What the journal holds of the exchange: how many message rows under its request (its request
// and every document journalled under it), its status, what its reply row says, and how many
// stray replies named kStrangerId.
struct Leaves {
  int messages;
  const char* status;
  const char* replySays;  // "": no reply row
  int strays = 0;
};

struct Expectation {
  Hears hears;
  Leaves leaves;
};

struct ReadingCase {
  const char* name;
  std::vector<Write> documents;
  Expectation serial, lan;
  bool endsByTimeOut = false;  // over the serial line no reply of the exchange comes
};

constexpr char kSent[] = "2";
constexpr char kLate[] = "3";

std::vector<ReadingCase> Cases() {
  std::vector<ReadingCase> cases;
  // An interim document written so that no search for "<endFlag>false</endFlag>" finds it: its
  // SUCC is journalled and never reported; the final FAIL is the outcome, on both channels.
  for (const char* interim : {"<endFlag >false</endFlag>", "<endFlag>false</endFlag >",
                              "<endFlag><![CDATA[false]]></endFlag>", "<endFlag>false<!----></endFlag>"}) {
    const Expectation failed{{"FAIL"}, {3, kSent, "<Rspn>FAIL</Rspn>"}};
    cases.push_back({interim, {Fixed(Reply(Paid("SUCC"), interim)), Fixed(Reply(Paid("FAIL")))}, failed, failed});
  }
  const Expectation paid{{"SUCC"}, {2, kSent, "<Rspn>SUCC</Rspn>"}};
  cases.push_back({"the identification as a character reference", {IdAsReference(Paid("SUCC"))}, paid, paid});
  cases.push_back({"the identification split by a comment",
                   {[](const std::string& id) {
                     return Reply(Paid("SUCC"), "", id.substr(0, 10) + "<!-- -->" + id.substr(10));
                   }},
                   paid, paid});
  cases.push_back({"a comment naming another exchange before the document",
                   {Fixed(Reply(Paid("SUCC"), "", "{{XchgId}}",
                                "<!--<XchgId>" + std::string(kStrangerId) + "</XchgId>-->"))},
                   paid, paid});
  cases.push_back({"a comment naming another exchange ahead of the header's",
                   {Fixed(Reply(Paid("SUCC"), "<!--<XchgId>" + std::string(kStrangerId) + "</XchgId>-->"))}, paid,
                   paid});
  // A second final reply: over the serial line journalled under the ended exchange, marked late,
  // with no second callback; over the LAN one body holding two documents says nothing definite.
  cases.push_back({"two final replies, SUCC then FAIL",
                   {Fixed(Reply(Paid("SUCC"))), Fixed(Reply(Paid("FAIL")))},
                   {{"SUCC"}, {3, kLate, "<Rspn>FAIL</Rspn>"}},
                   {{nullptr, "more after its document"}, {2, kSent, "<Rspn>FAIL</Rspn>"}}});
  // Replies of another kind, or whose values hold elements: the outcome is unknown, the reply
  // journalled under its exchange.
  const auto unknown = [](const char* says, const char* replySays) {
    return Expectation{{nullptr, says}, {2, kSent, replySays}};
  };
  cases.push_back({"a reversal's response to a payment",
                   {Fixed(Reply("<RvslRspn><RvsdAmt>1.00</RvsdAmt></RvslRspn><Rspn><Rspn>SUCC</Rspn></Rspn>"))},
                   unknown("RvslRspn", "RvslRspn"), unknown("RvslRspn", "RvslRspn")});
  cases.push_back({"a balance inquiry's response to a payment",
                   {Fixed(Reply("<BalNqryRspn><PmtAcct><CurBal>9.00</CurBal></PmtAcct></BalNqryRspn>" + Paid("SUCC")))},
                   unknown("BalNqryRspn", "BalNqryRspn"), unknown("BalNqryRspn", "BalNqryRspn")});
  cases.push_back({"no body under the payment's message function", {Fixed(Reply("<Rspn><Rspn>SUCC</Rspn></Rspn>"))},
                   unknown("no response body", "SUCC"), unknown("no response body", "SUCC")});
  cases.push_back({"a result code with an element inside",
                   {Fixed(Reply("<PmtRspn/><Rspn><Rspn>SU<b>CC</b></Rspn></Rspn>"))},
                   unknown("Rspn/Rspn holds an element", "SU<b>CC</b>"),
                   unknown("Rspn/Rspn holds an element", "SU<b>CC</b>")});
  cases.push_back({"a result code inside an element of its own",
                   {Fixed(Reply("<PmtRspn/><Rspn><Rspn><Cd>SUCC</Cd></Rspn></Rspn>"))},
                   unknown("Rspn/Rspn holds an element", "<Cd>SUCC</Cd>"),
                   unknown("Rspn/Rspn holds an element", "<Cd>SUCC</Cd>")});
  // Documents that name no exchange in flight: journalled as stray replies on both channels (over
  // the LAN an interim one is cut out of the stream like any other).
  cases.push_back({"another exchange's interim document, then the reply",
                   {Fixed(Reply(Paid("SUCC"), "<endFlag>false</endFlag>", kStrangerId)), Fixed(Reply(Paid("SUCC")))},
                   {{"SUCC"}, {2, kSent, "<Rspn>SUCC</Rspn>", 1}},
                   {{"SUCC"}, {2, kSent, "<Rspn>SUCC</Rspn>", 1}}});
  // Over the serial line the exchange then waits out its time-out; over the LAN the worker's own
  // transfer is judged, and names another exchange.
  cases.push_back({"only another exchange's reply",
                   {Fixed(Reply(Paid("SUCC"), "", kStrangerId))},
                   {{nullptr, "No reply came"}, {1, kSent, "", 1}},
                   {{nullptr, "another exchange"}, {2, kSent, kStrangerId}},
                   true});
  return cases;
}

// ---- the journal ----

std::vector<std::vector<std::string>> Rows(const std::string& sql, std::vector<const char*> values) {
  tb::store::ResultTable table;
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(sql.c_str(), values, table));
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < table.rows(); ++r) {
    rows.emplace_back();
    for (int c = 0; c < table.columns(); ++c) rows.back().emplace_back(table.cell(r, c));
  }
  return rows;
}

struct Journalled {
  int messages = 0;
  std::string status;
  std::string reply;
  int strays = 0;
};

Journalled ReadJournal(const std::string& exchangeId) {
  Journalled out;
  const auto exchange = Rows(
      "SELECT e.status, COALESCE(m.message, ''), (SELECT count(*) FROM casp_exchange_msg a WHERE a.requestId = "
      "e.requestId) FROM casp_exchange e LEFT JOIN casp_exchange_msg m ON m.requestId = e.requestId AND m.type = "
      "e.respExchangeMsgId WHERE e.exchangeId = ?",
      {exchangeId.c_str()});
  if (exchange.size() == 1) {
    out.status = exchange[0][0];
    out.reply = exchange[0][1];
    out.messages = std::atoi(exchange[0][2].c_str());
  }
  out.strays = std::atoi(
      Rows("SELECT count(*) FROM casp_exchange_msg WHERE type = '0' AND requestId = ?", {kStrangerId})[0][0].c_str());
  return out;
}

using journaltest::PresentPty;

class HostileReadingTest : public journaltest::JournalPaymentTest {
 protected:
  // Runs the case's payment on one channel and checks its one callback and the rows it leaves.
  void Check(const ReadingCase& c, bool serial) {
    const Expectation& expected = serial ? c.serial : c.lan;
    SCOPED_TRACE(std::string(c.name) + (serial ? " over the serial line" : " over the LAN"));
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
    apitest::ResetReports();
    tb::link::SetReplyTimeout(serial && c.endsByTimeOut ? std::chrono::milliseconds(1500)
                                                        : tbtest::PatientLimit(std::chrono::seconds(30)));
    std::unique_ptr<hostile::SerialPeer> line;
    std::unique_ptr<hostile::LanPeer> lan;
    // A payment of its own: each case's exchange goes out under an identification of its own.
    const std::unique_ptr<CPayment, void (*)(CPayment*)> payment(CreatePayment(), DestroyPayment);
    if (serial) {
      line = std::make_unique<hostile::SerialPeer>(std::vector<Step>{Answer(true, c.documents)});
      PresentPty(line->ptyName());
      ASSERT_TRUE(Payment_terminalOnUart(payment.get(), line->ptyName().c_str()));
    } else {
      lan = std::make_unique<hostile::LanPeer>(std::vector<Step>{Answer(false, c.documents)});
      ASSERT_TRUE(Payment_terminalOnLan(payment.get(), "127.0.0.1", std::to_string(lan->port()).c_str()));
    }
    ASSERT_TRUE(Payment_startAsyncExchange(payment.get(), &apitest::kRecordingCallbacks));
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    char id[64] = {};
    Payment_exchangeIdentification(payment.get(), id);
    ASSERT_EQ(32u, strlen(id));

    // Every document the terminal sent has been dealt with once the journal holds what it should.
    const Leaves& leaves = expected.leaves;
    Journalled journal;
    EXPECT_TRUE(tbtest::WaitUntil("the journal rows of the case", [&] {
      journal = ReadJournal(id);
      return journal.messages == leaves.messages && journal.status == leaves.status &&
             journal.strays == leaves.strays;
    })) << journal.messages << " messages, status " << journal.status << ", " << journal.strays << " strays";
    if (leaves.replySays[0] == '\0') {
      EXPECT_EQ("", journal.reply);
    } else {
      EXPECT_NE(std::string::npos, journal.reply.find(leaves.replySays)) << journal.reply;
    }

    const apitest::Reports reports = apitest::TakeReports();
    ASSERT_EQ(1, reports.errors + reports.results) << reports.code << " " << reports.text;
    if (expected.hears.result != nullptr) {
      ASSERT_EQ(1, reports.results) << reports.code << " " << reports.text;
      EXPECT_STREQ(expected.hears.result, reports.result.response);
      EXPECT_STREQ(id, reports.result.exchangeIdentification);
    } else {
      EXPECT_EQ(serial ? -501 : -200, reports.code);
      EXPECT_NE(std::string::npos, reports.text.find("outcome is unknown")) << reports.text;
      EXPECT_NE(std::string::npos, reports.text.find(expected.hears.says)) << reports.text;
    }
    tb::link::CloseSerialPort();
  }
};

TEST_F(HostileReadingTest, EveryDecisionFollowsTheParsedDocumentOnTheSerialLine) {
  for (const ReadingCase& c : Cases()) Check(c, true);
}

TEST_F(HostileReadingTest, EveryDecisionFollowsTheParsedDocumentOnTheLan) {
  for (const ReadingCase& c : Cases()) Check(c, false);
}

// ---- payments in flight on one line ----

// What the payments' callbacks heard: results, and errors with their code, text and time.
struct HeardError {
  int code;
  std::string text;
  std::chrono::steady_clock::time_point at;
};
std::mutex g_resultsLock;  // guards g_results and g_errors
std::vector<ST_Payment_Result> g_results;
std::vector<HeardError> g_errors;
void OnResult(ST_Payment_Result result) {
  std::lock_guard<std::mutex> hold(g_resultsLock);
  g_results.push_back(result);
}
void OnError(int code, const char* text) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(g_resultsLock);
  g_errors.push_back({code, text != nullptr ? text : "", now});
}

// The authorisation code the terminal gives the payment of an exchange: its own, so a result or a
// journal row that carries another exchange's shows.
std::string AuthorisationOf(const std::string& exchangeId) { return "A-" + exchangeId.substr(0, 8); }

// A final reply of the exchange, SUCC with its own authorisation code.
std::string OwnFinal(const std::string& exchangeId, const std::string& beforeDocument = "") {
  return hostile::SerialFrame(hostile::kReplyMarker,
                              Reply(Paid("SUCC", AuthorisationOf(exchangeId)), "", exchangeId, beforeDocument))(
      exchangeId);
}

// One frame that no reader can take as a document: a reply, a NUL byte and the same reply saying FAIL.
std::string UnreadableFrame(const std::string& exchangeId) {
  return hostile::SerialFrame(hostile::kReplyMarker, Reply(Paid("SUCC"), "", exchangeId) + std::string(1, '\0') +
                                                         Reply(Paid("FAIL"), "", exchangeId))(exchangeId);
}

// How many message rows the journal holds under a key that starts so, and whether each holds text.
int RowsUnder(const std::string& keyStart, const std::string& text) {
  return std::atoi(Rows("SELECT count(*) FROM casp_exchange_msg WHERE substr(requestId, 1, length(?)) = ? AND "
                        "instr(message, ?) > 0",
                        {keyStart.c_str(), keyStart.c_str(), text.c_str()})[0][0]
                       .c_str());
}

class LinePaymentsTest : public HostileReadingTest {
 protected:
  void SetUp() override {
    HostileReadingTest::SetUp();
    std::lock_guard<std::mutex> hold(g_resultsLock);
    g_results.clear();
    g_errors.clear();
  }

  // Starts count payments on the serial line with this file's callbacks (StartPaymentsOnLine).
  static std::vector<std::string> PayOn(const hostile::SerialPeer& line, int count) {
    static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
    return journaltest::StartPaymentsOnLine(line, count, callbacks);
  }
};

// Payments A and B in flight on one serial line; the terminal answers B first, with a reply that
// carries a comment naming A ahead of its header, then A. Each payment hears its own reply and
// each journal row holds only its own.
TEST_F(LinePaymentsTest, TwoPaymentsOnOneLineEachGetOnlyTheirOwnReplyDespiteADecoy) {
  tb::link::SetReplyTimeout(tbtest::PatientLimit(std::chrono::seconds(30)));
  auto first = std::make_shared<std::string>();  // the request that came first: answered last
  Step holdFirst;
  holdFirst.writes.push_back([first](const std::string& id) {
    *first = id;  // the peer's thread runs the steps one after the other
    return std::string();
  });
  Step answerBoth;
  answerBoth.writes.push_back([first](const std::string& second) {
    return OwnFinal(second, "<!--<XchgId>" + *first + "</XchgId>-->") + OwnFinal(*first);
  });
  hostile::SerialPeer line({holdFirst, answerBoth});
  const std::vector<std::string> ids = PayOn(line, 2);
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
  ASSERT_EQ(2u, ids.size());
  ASSERT_NE(ids[0], ids[1]);

  std::vector<ST_Payment_Result> results;
  {
    std::lock_guard<std::mutex> hold(g_resultsLock);
    results = g_results;
    EXPECT_TRUE(g_errors.empty());
  }
  ASSERT_EQ(2u, results.size());
  for (const ST_Payment_Result& r : results) {
    SCOPED_TRACE(r.exchangeIdentification);
    EXPECT_STREQ("SUCC", r.response);
    EXPECT_EQ(AuthorisationOf(r.exchangeIdentification), r.authorizationCode);
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ids[i]);
    const Journalled row = ReadJournal(ids[i]);
    EXPECT_EQ(2, row.messages);  // its request and its own reply, nothing of the other
    EXPECT_NE(std::string::npos, row.reply.find("<AuthstnCd>" + AuthorisationOf(ids[i]) + "</AuthstnCd>"))
        << row.reply;
    EXPECT_EQ(std::string::npos, row.reply.find("<AuthstnCd>" + AuthorisationOf(ids[1 - i]))) << row.reply;
  }
}

// A frame that cannot be read as a document names no exchange. On a line where one payment alone
// awaits its reply it is that payment's: the payment ends at once, its outcome unknown, saying what
// came, and the frame is journalled under it. Beside another payment it tells neither anything: it
// is a stray reply under a key of its own, and both payments hear their own finals.
TEST_F(LinePaymentsTest, AnUnreadableFrameEndsTheOnlyPaymentOnItsLineAtOnceAndIsAStrayBesideAnother) {
  // The time-out is long enough that an end at it cannot pass for the end at once.
  tb::link::SetReplyTimeout(tbtest::PatientLimit(std::chrono::seconds(30)));
  ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
  {
    SCOPED_TRACE("one payment on the line");
    auto written = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
    Step unreadable;
    unreadable.writes.push_back([written](const std::string& id) {
      written->store(std::chrono::steady_clock::now().time_since_epoch().count());
      return UnreadableFrame(id);
    });
    hostile::SerialPeer line({unreadable});
    const std::vector<std::string> ids = PayOn(line, 1);
    ASSERT_TRUE(tbtest::WaitUntil("the payment's callback", [] {
      std::lock_guard<std::mutex> hold(g_resultsLock);
      return g_results.size() + g_errors.size() > 0;
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    std::lock_guard<std::mutex> hold(g_resultsLock);
    EXPECT_TRUE(g_results.empty());
    ASSERT_EQ(1u, g_errors.size());
    const HeardError& heard = g_errors.front();
    EXPECT_EQ(-501, heard.code);
    EXPECT_EQ("The terminal's reply is ambiguous (reply holds a NUL byte); the outcome is unknown.", heard.text);
    const auto took = heard.at - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(written->load()));
    // A bound of a Release build on an idle machine, grown with the build's and the machine's
    // slowness as every limit of the tests is.
    EXPECT_LE(took, tbtest::PatientLimit(std::chrono::seconds(1)))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const Journalled row = ReadJournal(ids[0]);
    EXPECT_EQ(2, row.messages);
    EXPECT_NE(std::string::npos, row.reply.find("</Document>\\0<?xml")) << row.reply;
    g_errors.clear();
    tb::link::CloseSerialPort();
  }
  {
    SCOPED_TRACE("two payments on the line");
    auto first = std::make_shared<std::string>();
    Step holdFirst;
    holdFirst.writes.push_back([first](const std::string& id) {
      *first = id;
      return std::string();
    });
    Step answerBoth;
    answerBoth.writes.push_back([first](const std::string& second) {
      return UnreadableFrame(second) + OwnFinal(second) + OwnFinal(*first);
    });
    hostile::SerialPeer line({holdFirst, answerBoth});
    const std::vector<std::string> ids = PayOn(line, 2);
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    {
      std::lock_guard<std::mutex> hold(g_resultsLock);
      EXPECT_TRUE(g_errors.empty()) << g_errors.front().text;
      ASSERT_EQ(2u, g_results.size());
      for (const ST_Payment_Result& r : g_results) {
        SCOPED_TRACE(r.exchangeIdentification);
        EXPECT_STREQ("SUCC", r.response);
        EXPECT_EQ(AuthorisationOf(r.exchangeIdentification), r.authorizationCode);
      }
    }
    for (const std::string& id : ids) EXPECT_EQ(2, ReadJournal(id).messages) << id;
    EXPECT_TRUE(tbtest::WaitUntil("the stray under a key of its own", [] {
      return RowsUnder("no-exchange-", "</Document>\\0<?xml") == 1;
    }));
  }
}

}  // namespace hostile_reading
