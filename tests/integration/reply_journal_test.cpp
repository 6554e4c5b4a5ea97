// Replies that must never pass as a plain result, on the LAN and on the serial line: each ends its
// exchange with exactly one callback that claims no more than the reply says whole, no clear card
// number reaches the host or the journal, and the journal keeps the reply as it came.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "hostile_peers.h"
#include "store/database.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"

// Named, so the names here stay apart from the other tests built into the same unit.
namespace reply_journal {
namespace {

// 4761739001010119 passes the Luhn check: a card number in the clear.
constexpr char kClearPan[] = "4761739001010119";
// Stands for kClearPan with each digit replaced by an asterisk. The number 476173******0119, which
// other cases send already masked, is expected to come through unchanged instead.
constexpr char kMaskedPan[] = "****************";

// ---- what the callbacks heard ----

struct Heard {
  // Results and errors are counted apart and without a cap, so two callbacks, or one of each kind,
  // give a sum of 2 and fail the check for exactly 1.
  int results = 0;
  int errors = 0;
  int code = 0;
  std::string text;
  // OnPayment alone fills maskedPan and totalAmount; after a transmission they stay empty.
  std::string response, maskedPan, totalAmount;
};
std::mutex g_heardLock;  // guards g_heard
Heard g_heard;

// Each call raises the count, while code and text keep only the last error heard. A null text is
// stored as "(null)", because assigning a null pointer to a std::string is undefined.
void OnError(int code, const char* text) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.errors;
  g_heard.code = code;
  g_heard.text = text != nullptr ? text : "(null)";
}
void OnPayment(ST_Payment_Result r) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.results;
  g_heard.response = r.response;
  g_heard.maskedPan = r.maskedPan;
  g_heard.totalAmount = r.totalAmount;
}
void OnTransmission(ST_Transmission_Result r) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.results;
  g_heard.response = r.response;
}
// Copies and clears under one hold of the lock, so no callback can fall between the two steps and
// be lost. A callback that comes later counts towards the next take, which is why the test pauses
// before it calls this.
Heard TakeHeard() {
  std::lock_guard<std::mutex> hold(g_heardLock);
  Heard heard = g_heard;
  g_heard = Heard{};
  return heard;
}

// ---- the replies ----

std::string Payment(const std::string& body, const std::string& exchangeId = "{{XchgId}}") {
  // {{XchgId}} holds the place of the request's own exchange identification, which the case table
  // cannot know in advance. "{{XchgId}}ZZ" therefore names an exchange that begins like the
  // awaited one but is not it.
  return "<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>" + exchangeId +
         "</XchgId><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn>" + body + "</SvcRspn></SaleToPOISvcRspn></Document>";
}
// An empty card selects the masked default. Paid("", "FAIL") thus gives a body with an empty
// TxDtls and the code FAIL, which is the contradicting second half of two cases.
std::string Paid(const std::string& details, const std::string& code = "SUCC", const std::string& card = "") {
  return "<Envt><Card><MskdPAN>" + (card.empty() ? std::string("476173******0119") : card) +
         "</MskdPAN></Card></Envt><PmtRspn><RtlrPmtRslt><ReqdTx><TxDtls>" + details +
         "</TxDtls></ReqdTx></RtlrPmtRslt></PmtRspn><Rspn><Rspn>" + code + "</Rspn></Rspn>";
}
const std::string kPaid = Paid("<TtlAmt>12.50</TtlAmt><Ccy>EUR</Ccy>");
// The code is SUCC, so only the content of RcvdMsg can turn this reply into an error.
std::string Transmitted(const std::string& message) {
  return "<?xml version=\"1.0\"?><Document><SaleToPOIDvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>{{XchgId}}"
         "</XchgId></Hdr><DvcRspn><Rspn><Rspn>SUCC</Rspn></Rspn><TrnsmssnRspn><RcvdMsg>" +
         message + "</RcvdMsg></TrnsmssnRspn></DvcRspn></SaleToPOIDvcRspn></Document>";
}

enum class Channel { kLan, kSerial };
enum class Request { kPayment, kTransmission };

// What the host hears.
struct Expected {
  bool result = false;          // onResult; otherwise onError
  // A result is compared with the whole vector, so it must hold exactly three strings in that
  // order. For an error each string only has to occur somewhere in the text.
  std::vector<std::string> in;  // in the error's text, or "response maskedPan totalAmount" of the result
};

// What the journal keeps of the reply: nothing, or a message row holding every `in` and no `out`.
struct Kept {
  // When false, the receive time and the message text must both be empty, and the two lists below
  // are not consulted.
  bool reply = true;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

struct ReplyCase {
  const char* name;
  Request request;
  std::string reply;
  Expected lan, serial;
  Kept lanJournal, serialJournal;
};

const std::string kUnknown = "outcome is unknown";

std::vector<ReplyCase> Cases() {
  // std::string(1, '\0') adds a real NUL byte, whereas appending the literal "\0" would add
  // nothing. Code that read these bytes as a C string would stop after the first document and see
  // only SUCC.
  const std::string nulThenFail = Payment(kPaid) + std::string(1, '\0') + Payment(Paid("", "FAIL"));
  const Expected nulError{false, {"ambiguous", "NUL byte", kUnknown}};
  // "\\0" is two characters, a backslash and a zero. The journal text is expected to show the NUL
  // byte that way, so that the FAIL behind it can still be found.
  const Kept everyByte{true, {"SUCC", "\\0", "FAIL"}, {}};
  const std::string rejection =
      "<?xml version=\"1.0\"?><Document><SaleToPOIMsgRjctn><Hdr><XchgId>{{XchgId}}</XchgId><CreDtTm>"
      "2026-12-15T10:00:00</CreDtTm></Hdr><Rjct><RjctRsn>UNPR</RjctRsn><AddtlInf>card " +
      std::string(kClearPan) + " refused</AddtlInf></Rjct></SaleToPOIMsgRjctn></Document>";
  // A rejection is a definite answer, so kUnknown is not expected here. The words on both sides of
  // the number must survive the masking.
  const Expected rejected{false, {"rejected the request", std::string("card ") + kMaskedPan + " refused"}};
  // Both lists are needed: the first shows that the number was replaced and not dropped, the
  // second that no clear copy is left elsewhere in the row.
  const Kept maskedInJournal{true, {kMaskedPan}, {kClearPan}};
  // The error names the element by its path below the message element, so the currency case
  // expects this prefix followed directly by "Ccy is longer than its field".
  const std::string amountField = "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/";
  // The amount and the currency that must not fit have 18 characters each. SGVsbG8 has 7, while
  // padded Base64 comes in groups of four.
  return {
      {"a NUL byte, then the same reply saying FAIL", Request::kPayment, nulThenFail, nulError, nulError, everyByte,
       everyByte},
      {"a second document after the reply", Request::kPayment, Payment(kPaid) + Payment(Paid("", "FAIL")),
       {false, {"ambiguous", "more after its document", kUnknown}},
       {false, {"ambiguous", "more after its document", kUnknown}},
       {true, {"SUCC", "FAIL"}, {}},
       {true, {"SUCC", "FAIL"}, {}}},
      // Over the serial line the reply names no exchange awaited there: it is dropped unjournalled and
      // the exchange ends at its time-out.
      {"the exchange identification and \"ZZ\"", Request::kPayment, Payment(kPaid, "{{XchgId}}ZZ"),
       {false, {"another exchange", kUnknown}},
       {false, {"No reply came", kUnknown}},
       {true, {"ZZ</XchgId>"}, {}},
       {false, {}, {}}},
      {"a clear card number where the masked one belongs", Request::kPayment,
       Payment(Paid("<TtlAmt>12.50</TtlAmt>", "SUCC", kClearPan)), {true, {"SUCC", kMaskedPan, "12.50"}},
       {true, {"SUCC", kMaskedPan, "12.50"}}, maskedInJournal, maskedInJournal},
      {"a clear card number in a rejection's text", Request::kPayment, rejection, rejected, rejected, maskedInJournal,
       maskedInJournal},
      {"an amount with leading zeros", Request::kPayment, Payment(Paid("<TtlAmt>0000000000000012.50</TtlAmt>")),
       {true, {"SUCC", "476173******0119", "12.50"}}, {true, {"SUCC", "476173******0119", "12.50"}},
       {true, {"<TtlAmt>0000000000000012.50</TtlAmt>"}, {}}, {true, {"<TtlAmt>0000000000000012.50</TtlAmt>"}, {}}},
      {"an amount longer than its field", Request::kPayment,
       Payment(Paid("<TtlAmt>12.50</TtlAmt><AuthrsdAmt>1234567890123.4567</AuthrsdAmt>")),
       {false, {amountField + "AuthrsdAmt is longer than its field", kUnknown}},
       {false, {amountField + "AuthrsdAmt is longer than its field", kUnknown}},
       {true, {"1234567890123.4567"}, {}}, {true, {"1234567890123.4567"}, {}}},
      {"a currency longer than its field", Request::kPayment,
       Payment(Paid("<TtlAmt>12.50</TtlAmt><Ccy>EURO-DOLLAR-YEN-XX</Ccy>")),
       {false, {amountField + "Ccy is longer than its field", kUnknown}},
       {false, {amountField + "Ccy is longer than its field", kUnknown}},
       {true, {"EURO-DOLLAR-YEN-XX"}, {}}, {true, {"EURO-DOLLAR-YEN-XX"}, {}}},
      {"a received message that is not Base64", Request::kTransmission, Transmitted("SGVsbG8"),
       {false, {"DvcRspn/TrnsmssnRspn/RcvdMsg is not Base64 text", kUnknown}},
       {false, {"DvcRspn/TrnsmssnRspn/RcvdMsg is not Base64 text", kUnknown}},
       {true, {"<RcvdMsg>SGVsbG8</RcvdMsg>"}, {}}, {true, {"<RcvdMsg>SGVsbG8</RcvdMsg>"}, {}}},
  };
}

// The reply's bytes are the same on both channels and only the wrapping differs, so a difference
// in outcome comes from the channel and not from the case.
hostile::Step Answer(Channel channel, const std::string& reply) {
  hostile::Step step;
  if (channel == Channel::kSerial) step.writes.push_back(hostile::SerialFrame(hostile::kReplyMarker, reply));
  else step.writes.push_back(hostile::HttpResponse(reply));
  return step;
}

// The exchange's row and the text of its reply message row, as the journal holds them.
struct JournalRow {
  bool found = false;
  std::string receiveTime, respExchangeMsgId, reply;
};
// The LEFT JOIN keeps the exchange's row even when no reply message matches it. With an inner join
// an exchange without a reply would look like one that was never journalled.
JournalRow ReadJournal(const std::string& exchangeId) {
  JournalRow row;
  tb::store::ResultTable rows;
  // EXPECT and not ASSERT, because a fatal googletest assertion can only be used in a function
  // that returns void.
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(
                   "SELECT e.receiveTime, e.respExchangeMsgId, m.message FROM casp_exchange e "
                   "LEFT JOIN casp_exchange_msg m ON m.requestId = e.requestId AND m.type = e.respExchangeMsgId "
                   "WHERE e.exchangeId = ?",
                   {exchangeId.c_str()}, rows));
  // Two rows for one identification also leave found false, so a duplicate fails the test and is
  // not hidden by reading the first.
  if (rows.rows() != 1) return row;
  row.found = true;
  row.receiveTime = rows.cell(0, 0);
  row.respExchangeMsgId = rows.cell(0, 1);
  row.reply = rows.cell(0, 2);
  return row;
}

class ReplyJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settingOption = ST_SettingOption{};
    WithSelectedTerminal([](ST_TerminalInfo& t) {
      ClearTerminalInfo(&t);
      t.commType = 0;
    });
    TakeHeard();
    // One case waits this time out in full, so it is short, and far below the 60 seconds allowed
    // for the workers.
    tb::link::SetReplyTimeout(std::chrono::milliseconds(1500));
  }
  // The workers must have ended before the port is closed and the enumerator removed, since a
  // running exchange may still use both.
  void TearDown() override {
    EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    tb::link::SetReplyTimeout(std::chrono::milliseconds(0));
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
  }

  // Runs the request against one answer over the channel; the exchange identification it went
  // out under.
  static std::string Run(Request request, Channel channel, const std::string& reply) {
    std::string lanPort, pty;
    // Both peers are declared out here so that the one created outlives the branch and is still
    // answering while the exchange runs.
    std::unique_ptr<hostile::LanPeer> lan;
    std::unique_ptr<hostile::SerialPeer> serial;
    if (channel == Channel::kLan) {
      lan = std::make_unique<hostile::LanPeer>(std::vector<hostile::Step>{Answer(channel, reply)});
      lanPort = std::to_string(lan->port());
    } else {
      serial = std::make_unique<hostile::SerialPeer>(std::vector<hostile::Step>{Answer(channel, reply)});
      pty = serial->ptyName();
      // The name is captured by value because the enumerator stays installed after Run has
      // returned and its local string is gone.
      tb::link::SetUsbSerialEnumerator([pty](std::vector<tb::link::UsbSerialDevice>* out) {
        out->push_back({"USB\\VID_0403&PID_6001\\1", pty});
        return true;
      });
    }
    char id[64] = {};
    if (request == Request::kPayment) {
      CPayment* payment = CreatePayment();
      if (channel == Channel::kLan) Payment_terminalOnLan(payment, "127.0.0.1", lanPort.c_str());
      else Payment_terminalOnUart(payment, pty.c_str());
      // Static, so that the table outlasts the asynchronous exchange that was given its address.
      static const ST_Payment_Callback_Func callbacks = {OnError, OnPayment};
      EXPECT_TRUE(Payment_startAsyncExchange(payment, &callbacks));
      EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
      Payment_exchangeIdentification(payment, id);
      DestroyPayment(payment);
    } else {
      CTransmission* transmission = CreateTransmission();
      // The message sent is well-formed Base64, which leaves the reply as the only thing the
      // exchange can fail on.
      Transmission_messageToSend(transmission, "SGk=");
      if (channel == Channel::kLan) Transmission_terminalOnLan(transmission, "127.0.0.1", lanPort.c_str());
      else Transmission_terminalOnUart(transmission, pty.c_str());
      static const ST_Transmission_Callback_Func callbacks = {OnError, OnTransmission};
      EXPECT_TRUE(Transmission_startAsyncExchange(transmission, &callbacks));
      EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
      Transmission_exchangeIdentification(transmission, id);
      DestroyTransmission(transmission);
    }
    // Closed before the peer at the other end is destroyed on return, so the next run opens its
    // own line.
    tb::link::CloseSerialPort();
    return id;
  }
};

// Nine cases over two channels make 18 exchanges. A failed ASSERT ends them all, while a failed
// EXPECT lets the rest run.
TEST_F(ReplyJournalTest, EachReplyEndsOnceAsItAllowsAndIsJournalledAsItCame) {
  for (const ReplyCase& c : Cases()) {
    for (Channel channel : {Channel::kLan, Channel::kSerial}) {
      const bool lan = channel == Channel::kLan;
      SCOPED_TRACE(std::string(c.name) + (lan ? " over LAN" : " over the serial line"));
      const std::string id = Run(c.request, channel, c.reply);
      ASSERT_EQ(32u, id.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(80));  // a stray second callback would show
      const Heard heard = TakeHeard();
      const Expected& expected = lan ? c.lan : c.serial;
      ASSERT_EQ(1, heard.results + heard.errors) << heard.text;
      if (expected.result) {
        ASSERT_EQ(1, heard.results) << heard.code << " " << heard.text;
        EXPECT_EQ(expected.in, (std::vector<std::string>{heard.response, heard.maskedPan, heard.totalAmount}));
      } else {
        ASSERT_EQ(1, heard.errors) << heard.response;
        EXPECT_EQ(lan ? -200 : -501, heard.code);
        for (const std::string& part : expected.in) EXPECT_NE(std::string::npos, heard.text.find(part)) << heard.text;
        // Checked for each error, not just for the cases that send a clear number. For results the
        // comparison of whole strings already covers it.
        EXPECT_EQ(std::string::npos, heard.text.find(kClearPan)) << heard.text;
      }

      const Kept& kept = lan ? c.lanJournal : c.serialJournal;
      const JournalRow row = ReadJournal(id);
      ASSERT_TRUE(row.found) << "the request's row";
      // The request's own row was required above even here: a dropped reply must not take the
      // record of the request with it.
      if (!kept.reply) {
        EXPECT_EQ("", row.receiveTime);
        EXPECT_EQ("", row.reply);
        continue;
      }
      EXPECT_NE("", row.receiveTime);
      EXPECT_NE("", row.respExchangeMsgId);
      for (const std::string& part : kept.in) EXPECT_NE(std::string::npos, row.reply.find(part)) << row.reply;
      for (const std::string& part : kept.out) EXPECT_EQ(std::string::npos, row.reply.find(part)) << row.reply;
    }
  }
}

}  // namespace
}  // namespace reply_journal
