// Reply dispatch: documents from the serial line and the HTTP stream reach the request class
// whose exchange awaits them, on the channel it was sent on, once.
#include <memory>
#include <string>
#include <vector>

#include "exchange/current_terminal.h"
#include "exchange/dispatch.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/dispatch_results.h"
#include "exchange/journal.h"
#include "exchange/link/link_hooks.h"
#include "exchange/service_types.h"
#include "journal_fixture.h"
#include "platform/text.h"
#include "runtime/host_config.h"

namespace tbtest {

// Declared outside the unnamed namespace so that it refers to tbtest's MakeHeader; inside, it
// would declare a separate function local to this file.
ST_CaspHeader MakeHeader(const char* exchangeId);

namespace {

// The exchange Send journals by default. A reply built with the same 32 characters answers that
// request; any other identification makes it a stray.
constexpr const char* kXchg = "00112233445566778899aabbccddeeff";

// What the host's callbacks received.
std::vector<ST_Payment_Result> g_payments;
// Each callback appends a copy of its record, so a test can check both which receiver was called
// and how often.
std::vector<ST_Reversal_Result> g_reversals;
std::vector<ST_Refund_Result> g_refunds;
std::vector<ST_Transmission_Result> g_transmissions;
std::vector<stEventToNotifyParam> g_events;

void OnPayment(ST_Payment_Result r) { g_payments.push_back(r); }
void OnReversal(ST_Reversal_Result r) { g_reversals.push_back(r); }
void OnRefund(ST_Refund_Result r) { g_refunds.push_back(r); }
void OnTransmission(ST_Transmission_Result r) { g_transmissions.push_back(r); }
// SetUp does not clear this list, so a test that reads it must clear it first.
std::vector<std::string> g_transmissionErrors;
void OnTransmissionError(int code, const char* text) {
  // Code and text are joined by a space, as in "-501 text", which lets a test search for the code
  // together with its end.
  g_transmissionErrors.push_back(std::to_string(code) + " " + (text != nullptr ? text : ""));
}
void OnEvent(stEventToNotifyParam p) { g_events.push_back(p); }

// endFlag is a whole element rather than a value, and by default the header has none, which makes
// the reply a final one. The text opens with a 21-character XML declaration that the stray test
// cuts off by length.
std::string Service(const char* exchangeId, const std::string& body, const char* endFlag = "") {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr>") + endFlag + "<XchgId>" +
         exchangeId + "</XchgId><RcptPty><Id>TERM01</Id></RcptPty></Hdr><SvcRspn>" + body +
         "</SvcRspn></SaleToPOISvcRspn></Document>";
}

// Carries no Rspn element, so a test decides whether the reply states a result by appending one.
// The amounts and the reference are what the payment record is checked against.
const std::string kPaymentBody =
    "<PmtRspn><SaleTxId><TxDtTm>2024-03-05T14:07:09</TxDtTm><TxRef>TX-77</TxRef></SaleTxId>"
    "<RtlrPmtRslt><ReqdTx><TxDtls><Ccy>EUR</Ccy><TtlAmt>12.50</TtlAmt><AuthrsdAmt>12.50</AuthrsdAmt></TxDtls>"
    "</ReqdTx></RtlrPmtRslt></PmtRspn>";

// Gives each test a journal, empty receiver lists and registered callbacks. A test first selects a
// terminal, then calls Send to open an exchange, then feeds in a document and checks the outcome
// together with the lists.
class DispatchTest : public JournalTest {
 protected:
  // The base fixture is set up before the callbacks are registered. This also runs a second time
  // within a test that needs a fresh start for each case.
  void SetUp() override {
    JournalTest::SetUp();
    g_payments.clear();
    g_reversals.clear();
    g_refunds.clear();
    g_transmissions.clear();
    g_events.clear();
    // The first member is the error callback. It is null for payments, reversals and refunds, so
    // only transmissions can record an error here.
    ServiceCallbackTable.Store(ST_Payment_Callback_Func{nullptr, OnPayment});
    ServiceCallbackTable.Store(ST_Reversal_Callback_Func{nullptr, OnReversal});
    ServiceCallbackTable.Store(ST_Refund_Callback_Func{nullptr, OnRefund});
    ServiceCallbackTable.Store(ST_Transmission_Callback_Func{OnTransmissionError, OnTransmission});
    g_eventToNotifyCallback.store(OnEvent);
  }
  // The event callback is removed before the base fixture is torn down, so no event reaches this
  // test's list after that.
  void TearDown() override {
    g_eventToNotifyCallback.store(nullptr);
    JournalTest::TearDown();
  }
  // Journals a request of the given service type over the current terminal.
  static void Send(const char* serviceType, const char* exchangeId = kXchg) {
    // Must be set before the save: the exchange is journalled under this name, and the name later
    // selects the receiver of the reply.
    tb::CopyText(g_currentServiceType, serviceType);
    const ST_CaspHeader header = MakeHeader(exchangeId);
    // A failed ASSERT returns from Send only, so the calling test would still go on to its own
    // checks.
    ASSERT_EQ(0, SaveSentExchange(&header, "FSPQ", "<Document/>"));
  }
  // The default port is the one the serial tests select. The port counts because a reply is
  // accepted only from the channel its request went out on.
  static DispatchOutcome Serial(const std::string& document, const char* port = "ttyUSB0") {
    return DispatchSerialReply(port, document.c_str(), static_cast<int>(document.size()));
  }
};

TEST_F(DispatchTest, PurchaseReplyReachesThePaymentPairWithFailWhenItCarriesNoResult) {
  for (const char* result : {"SUCC", ""}) {
    SCOPED_TRACE(result);
    // Repeats the fixture's setup for each case. Without it the second pass would find the first
    // payment still in the list and the size check would see two.
    SetUp();
    UseSerialTerminal("TERM01", "ttyUSB0");
    Send("Purchase");
    // The result sits in an Rspn inside an Rspn. The empty case leaves out the whole element
    // instead of sending an empty one.
    const std::string rspn = *result ? std::string("<Rspn><Rspn>") + result + "</Rspn></Rspn>" : "";
    EXPECT_EQ(DispatchOutcome::kDelivered, Serial(Service(kXchg, kPaymentBody + rspn)));
    ASSERT_EQ(1u, g_payments.size());
    const ST_Payment_Result& r = g_payments[0];
    // A reply that states no result must never look like a success, so the record says "FAIL" even
    // though amounts and reference are present.
    EXPECT_STREQ(*result ? result : "FAIL", r.response);
    EXPECT_STREQ("TX-77", r.transactionReference);
    // Both reference fields are filled from the one TxRef in SaleTxId.
    EXPECT_STREQ("TX-77", r.saleTransactionReference);
    EXPECT_STREQ("12.50", r.totalAmount);
    EXPECT_STREQ("12.50", r.authorizedAmount);
    EXPECT_STREQ("EUR", r.currency);
    EXPECT_STREQ(kXchg, r.exchangeIdentification);
    EXPECT_STREQ("TERM01", r.recipientPartyIdentification);
    EXPECT_EQ("0", ExchangeRow(kXchg)["direction"]);  // journalled under its exchange
  }
}

TEST_F(DispatchTest, ReversalReplyReachesTheReversalPairNotTheRefundPair) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  Send("Reversal");
  // RvsdAmt is the only amount in the body, so 5.00 must fill both the total and the reversed
  // amount of the record.
  const std::string body =
      "<RvslRspn><RvsdAmt>5.00</RvsdAmt><Ccy>USD</Ccy><SaleTxId><TxRef>TX-1</TxRef></SaleTxId></RvslRspn>"
      "<Rspn><Rspn>SUCC</Rspn></Rspn>";
  EXPECT_EQ(DispatchOutcome::kDelivered, Serial(Service(kXchg, body)));
  ASSERT_EQ(1u, g_reversals.size());
  // The refund callback is registered as well, so a reversal sent to the wrong receiver would show
  // here.
  EXPECT_TRUE(g_refunds.empty());
  EXPECT_STREQ("5.00", g_reversals[0].totalAmount);
  EXPECT_STREQ("5.00", g_reversals[0].reversedAmount);
  EXPECT_STREQ("USD", g_reversals[0].currency);
  EXPECT_STREQ("TX-1", g_reversals[0].saleTransactionReference);
}

TEST_F(DispatchTest, RejectionFillsTheReasonAndInformationAndReportsFail) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  Send("Purchase");
  const std::string rejection = std::string(
      "<?xml version=\"1.0\"?><Document><SaleToPOIMsgRjctn><Hdr><CreDtTm>2024-03-05T14:07:09</CreDtTm>"
      "<XchgId>") + kXchg + "</XchgId></Hdr><Rjct><RjctRsn>UNPR</RjctRsn><AddtlInf>bad message</AddtlInf>"
      "</Rjct></SaleToPOIMsgRjctn></Document>";
  // A rejection has no service response, so the exchange named in its header is all that leads it
  // to the payment callback.
  EXPECT_EQ(DispatchOutcome::kDelivered, Serial(rejection));
  ASSERT_EQ(1u, g_payments.size());
  // The document holds no Rspn, so the response falls back to "FAIL", as for a reply without a
  // result.
  EXPECT_STREQ("FAIL", g_payments[0].response);
  EXPECT_STREQ("UNPR", g_payments[0].responseReason);
  EXPECT_STREQ("bad message", g_payments[0].additionalInformation);
}

TEST_F(DispatchTest, UnlistedServiceTypesAndUnknownExchangesReachNoOneButTheJournal) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  // Ends in "Purchase" but is not that name, so it has no receiver. The exchange itself is known,
  // which is why the outcome is kNoReceiver and not kStray.
  Send("Cash Purchase");
  EXPECT_EQ(DispatchOutcome::kNoReceiver, Serial(Service(kXchg, kPaymentBody)));
  EXPECT_EQ("0", ExchangeRow(kXchg)["direction"]);  // journalled under its exchange
  // Journalled as stray replies, with their bytes, keyed by the exchange they name, or by a key of
  // their own when they name none.
  EXPECT_EQ(DispatchOutcome::kStray, Serial(Service("ffffffffffffffffffffffffffffffff", kPaymentBody)));
  EXPECT_EQ(DispatchOutcome::kStray, Serial("<Document>no exchange</Document>"));
  EXPECT_EQ(DispatchOutcome::kStray, Serial(""));
  // Sorting by message length fixes the positions: the empty document first, then the short one
  // without an exchange, then the full service reply. The reply to the known exchange is not among
  // them.
  const std::vector<std::string> strays =
      Sql("VentraTerminal.db", "SELECT requestId || '|' || message FROM casp_exchange_msg WHERE type = '0' "
                               "ORDER BY length(message);");
  ASSERT_EQ(3u, strays.size());
  const std::string ownKey = "no-exchange-";
  for (size_t i : {0, 1}) {
    EXPECT_EQ(0u, strays[i].find(ownKey)) << strays[i];
    // The made-up key is the 12 characters of "no-exchange-" plus 32 more, so the separator stands
    // at position 44.
    EXPECT_EQ(ownKey.size() + 32, strays[i].find('|')) << strays[i];
  }
  // Two documents that name no exchange get different keys, so neither can take the other's place
  // in the journal.
  EXPECT_NE(strays[0].substr(0, ownKey.size() + 32), strays[1].substr(0, ownKey.size() + 32));
  EXPECT_EQ("|", strays[0].substr(ownKey.size() + 32));
  EXPECT_EQ("|<Document>no exchange</Document>", strays[1].substr(ownKey.size() + 32));
  // The declaration <?xml version="1.0"?> is 21 characters long, and the journal holds the message
  // without it.
  EXPECT_EQ("ffffffffffffffffffffffffffffffff|" + Service("ffffffffffffffffffffffffffffffff", kPaymentBody).substr(21),
            strays[2]);
  EXPECT_TRUE(g_payments.empty());
  int kind = 1;
  // The lookup succeeds because the exchange is known; the kind then says that its service type
  // has no receiver.
  EXPECT_TRUE(GetServiceKindByExchangeId(Service(kXchg, "").c_str(), &kind));
  EXPECT_EQ(kDispatchNone, kind);
}

TEST_F(DispatchTest, ReplayedForeignAndLateDocumentsAreDroppedNotDeliveredTwice) {
  // The address names no port, so replies are expected from port 8080.
  UseLanTerminal("TERM01", "192.0.2.10");
  Send("Purchase");
  const std::string reply = Service(kXchg, kPaymentBody);
  // Sent over LAN: the serial line and another terminal may not answer for it.
  EXPECT_EQ(DispatchOutcome::kRefused, Serial(reply));
  // Only the last part of the host differs. Both refusals must leave the exchange waiting, or the
  // true terminal's documents below would no longer be accepted.
  EXPECT_EQ(DispatchOutcome::kRefused,
            DispatchStreamDocument("192.0.2.11", 8080, reply.c_str(), static_cast<int>(reply.size())));
  // Its own terminal (port 8080 when the address names none) streams an intermediate document
  // twice and then the final one; a replay of the final one comes too late.
  const std::string intermediate = Service(kXchg, kPaymentBody, "<endFlag>false</endFlag>");
  EXPECT_EQ(DispatchOutcome::kDelivered,
            DispatchStreamDocument("192.0.2.10", 8080, intermediate.c_str(), static_cast<int>(intermediate.size())));
  // The repeat is refused although the exchange is still open, so an intermediate document is
  // recognised by more than its exchange identification.
  EXPECT_EQ(DispatchOutcome::kRefused,
            DispatchStreamDocument("192.0.2.10", 8080, intermediate.c_str(), static_cast<int>(intermediate.size())));
  // This document has no endFlag and so ends the exchange. Sent once more, the same bytes are late
  // rather than refused.
  EXPECT_EQ(DispatchOutcome::kDelivered,
            DispatchStreamDocument("192.0.2.10", 8080, reply.c_str(), static_cast<int>(reply.size())));
  // A second final reply is journalled under the ended exchange, marked late, and reported to no one.
  EXPECT_EQ(DispatchOutcome::kLate,
            DispatchStreamDocument("192.0.2.10", 8080, reply.c_str(), static_cast<int>(reply.size())));
  EXPECT_EQ(kExchangeStatusLateReply, ExchangeRow(kXchg)["status"]);
  EXPECT_EQ(1u, g_payments.size());  // the intermediate document is journalled, never reported
}

// No terminal is selected and no request is sent, so an event needs no waiting exchange to be
// accepted.
TEST_F(DispatchTest, EventNotificationReachesTheEventCallbackOnlyWithCodeAndTime) {
  struct Case {
    const char* event;
    const char* time;
    bool delivered;
  };
  // One complete event, one without a time and one without a code. The outcome is kEvent for all
  // three; only the callback tells them apart.
  for (const Case& c : {Case{"CARD_INSERTED", "2024-03-05T14:07:09", true}, Case{"CARD_INSERTED", "", false},
                        Case{"", "2024-03-05T14:07:09", false}}) {
    SCOPED_TRACE(std::string(c.event) + "/" + c.time);
    g_events.clear();
    const std::string notification =
        std::string("<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag>"
                    "<XchgId>") + kXchg + "</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr><EvtNtfctn><EvtNtfctn>"
                    "<RtlrEvt><EvtTmStmp>" + c.time + "</EvtTmStmp><EvtToNtfy>" + c.event +
        "</EvtToNtfy></RtlrEvt></EvtNtfctn></EvtNtfctn></SaleToPOIEvtNtfctn></Document>";
    EXPECT_EQ(DispatchOutcome::kEvent, Serial(notification));
    // Stops the test on a wrong count, so the checks below never read from an empty list.
    ASSERT_EQ(c.delivered ? 1u : 0u, g_events.size());
    if (c.delivered) {
      EXPECT_STREQ(c.event, g_events[0].EventToNotify2Code);
      EXPECT_STREQ(c.time, g_events[0].eventTime);
      EXPECT_STREQ(kXchg, g_events[0].exchangeIdentification);
    }
  }
  EXPECT_TRUE(g_payments.empty());
}

// A terminal names its events as it likes: the register gets the name whole up to its field's 63
// characters, and a longer one not at all, never cut (two names that differ only past the cut
// would reach it as one).
TEST_F(DispatchTest, AnEventsExchangeIdentificationReachesTheRegisterWholeOrNotAtAll) {
  // 63 is the longest identification that fits and 64 the first that does not; the others lie on
  // both sides of that limit.
  for (size_t length : {size_t{32}, size_t{33}, size_t{35}, size_t{40}, size_t{63}, size_t{64}, size_t{70}}) {
    // The two identifications differ only in their last character. At length 64, a cut to 63 would
    // leave 63 times 'B' for both.
    for (char last : {'1', '2'}) {
      const std::string id = std::string(length - 1, 'B') + last;
      SCOPED_TRACE(std::to_string(length) + " characters");
      g_events.clear();
      const std::string notification =
          "<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag><XchgId>" + id +
          "</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr><EvtNtfctn><EvtNtfctn><RtlrEvt><EvtTmStmp>"
          "2024-03-05T14:07:09</EvtTmStmp><EvtToNtfy>CARD_INSERTED</EvtToNtfy></RtlrEvt></EvtNtfctn></EvtNtfctn>"
          "</SaleToPOIEvtNtfctn></Document>";
      // The outcome does not show whether the callback was called, so a withheld event is visible
      // only in the empty list.
      EXPECT_EQ(DispatchOutcome::kEvent, Serial(notification));
      if (length <= 63) {
        ASSERT_EQ(1u, g_events.size());
        EXPECT_EQ(id, g_events[0].exchangeIdentification);
      } else {
        EXPECT_TRUE(g_events.empty());
      }
    }
  }
}

TEST_F(DispatchTest, TransmissionReplyDeliversDecodedBytesOrSaysTheOutcomeIsUnknown) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  struct Case {
    // An empty bytes member marks a case that must end in the error callback instead of a result.
    std::string base64;
    std::string bytes;
  };
  // 1020 Base64 characters decode to 765 bytes, three times the result's field; "!!" is no Base64;
  // 4000 characters do not fit the record's 1023; "YWJjZA" lacks its padding.
  std::string big;
  // "QUJD" decodes to "ABC", so 255 repeats give 1020 characters and 765 bytes of valid Base64.
  // Only the size can make this case fail.
  for (int i = 0; i < 255; ++i) big += "QUJD";
  // 4000 is a multiple of four and 'Q' is a Base64 character, so this case too fails by its length
  // alone.
  const std::string huge(4000, 'Q');
  for (const Case& c : {Case{"YWJj", "abc"}, Case{big, ""}, Case{"!!!!", ""}, Case{huge, ""}, Case{"YWJjZA", ""}}) {
    SCOPED_TRACE(c.base64.substr(0, 8));
    g_transmissions.clear();
    g_transmissionErrors.clear();
    // Each reply ends its exchange, so every pass opens it again under the same identification;
    // otherwise the next reply would come too late.
    Send("Transmit Message");
    // The response is "SUCC" in every case, so an error can come only from the received message.
    const std::string reply = std::string("<?xml version=\"1.0\"?><Document><SaleToPOIDvcRspn><Hdr><XchgId>") +
                              kXchg + "</XchgId></Hdr><DvcRspn><Rspn><Rspn>SUCC</Rspn></Rspn><TrnsmssnRspn><RcvdMsg>" +
                              c.base64 + "</RcvdMsg></TrnsmssnRspn></DvcRspn></SaleToPOIDvcRspn></Document>";
    // Reporting an error to the host also counts as delivery, so the outcome is the same for good
    // and bad messages.
    EXPECT_EQ(DispatchOutcome::kDelivered, Serial(reply));
    if (c.bytes.empty()) {
      // Never a cut or empty message with "SUCC": the outcome is unknown.
      EXPECT_TRUE(g_transmissions.empty());
      ASSERT_EQ(1u, g_transmissionErrors.size());
      // The space after the code keeps a longer number such as -5010 from matching.
      EXPECT_NE(std::string::npos, g_transmissionErrors[0].find("-501 ")) << g_transmissionErrors[0];
      EXPECT_NE(std::string::npos, g_transmissionErrors[0].find("TrnsmssnRspn/RcvdMsg")) << g_transmissionErrors[0];
      EXPECT_NE(std::string::npos, g_transmissionErrors[0].find("outcome is unknown")) << g_transmissionErrors[0];
      continue;
    }
    ASSERT_EQ(1u, g_transmissions.size());
    const ST_Transmission_Result& r = g_transmissions[0];
    EXPECT_STREQ("SUCC", r.response);
    EXPECT_EQ(c.bytes, r.receivedMessage);
  }
}

TEST_F(DispatchTest, DirectReceiverJournalsAnEmptyDocumentAndCallsNobody) {
  UseSerialTerminal("TERM01", "ttyUSB0");
  Send("Purchase");
  // Calls the payment receiver directly, without the dispatch that would have treated an empty
  // document as a stray.
  EXPECT_FALSE(RecvPayment("", 0));
  EXPECT_TRUE(g_payments.empty());
  // Two rows: the request saved by Send and the empty reply.
  EXPECT_EQ("2", Sql("VentraTerminal.db", "SELECT count(*) FROM casp_exchange_msg;").at(0));
}

TEST_F(DispatchTest, TransportsHandTheirDocumentsToTheDispatchOnceItIsInstalled) {
  // Until this call the link hooks do not lead to the dispatch; the two deliveries below go
  // through those hooks instead of calling the dispatch functions.
  InstallReplyDispatch();
  UseSerialTerminal("TERM01", "ttyUSB0");
  Send("Purchase");
  const std::string reply = Service(kXchg, kPaymentBody);
  // The frame must name the port the request went out on. The payment is checked straight after
  // the call, so delivery has to finish before it returns.
  tb::link::DeliverSerialFrame(
      tb::link::ReceivedFrame{"/*caspResp*/", reply.c_str(), static_cast<int>(reply.size()), "ttyUSB0"});
  ASSERT_EQ(1u, g_payments.size());

  // This address names its port, so the document has to come from 9000 and the default of 8080
  // does not apply.
  UseLanTerminal("TERM01", "192.0.2.10:9000");
  // The serial reply ended the exchange, so it is sent again under the same identification, this
  // time awaiting a LAN reply.
  Send("Purchase");
  tb::link::DeliverStreamDocument(
      tb::link::StreamDocument{reply.c_str(), static_cast<int>(reply.size()), "192.0.2.10", 9000});
  // The list was not cleared in between, so the count covers one payment from each transport.
  EXPECT_EQ(2u, g_payments.size());

}

// The sources that tell the result records apart, on records filled directly.
TEST(ResultBuildersTest, EachRecordTakesItsOwnSources) {
  // One response feeds all the service records below. Fields that are not set must read as empty
  // text, which the abort check relies on.
  auto svc = std::make_unique<ST_SvcRspn>();
  ST_SvcRspn& r = *svc;
  // Fields with the same name at different levels get different texts, so a record built from the
  // wrong level shows at once.
  tb::CopyText(r.PmtRspn.AcctTp, "PMT-ACCT");
  tb::CopyText(r.PmtRspn.Grtty, "PMT-GRTTY");
  tb::CopyText(r.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.AcctTp, "TX-ACCT");
  tb::CopyText(r.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.Grtty, "TX-GRTTY");
  tb::CopyText(r.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.CshBck, "CASHBACK");
  tb::CopyText(r.PmtRspn.RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf, "AUTH-INFO");
  tb::CopyText(r.PmtRspn.POIRcncltnId, "RCN-1");
  tb::CopyText(r.PmtRspn.SaleTxId.TxRef, "SALE-REF");
  tb::CopyText(r.BalNqryRspn.PmtAcct.Ccy, "BAL-CCY");
  tb::CopyText(r.BalNqryRspn.PmtAcct.CurBal, "99.00");
  tb::CopyText(r.CardAcqstnRspn.SaleTxId.TxDtTm, "ACQ-TIME");
  tb::CopyText(r.Envt.Acqrr.AcqrrId.ShrtNm, "ACQUIRER");
  tb::CopyText(r.Rspn.AddtlRspnInf, "RSPN-INFO");
  tb::CopyText(r.Rjct.RjctRsn, "UNPR");

  ST_Payment_Result payment;
  BuildResult(r, &payment);
  EXPECT_STREQ("TX-ACCT", payment.accountType);
  EXPECT_STREQ("TX-GRTTY", payment.gratuity);
  EXPECT_STREQ("CASHBACK", payment.cashback);
  EXPECT_STREQ("ACQUIRER", payment.acquirerShortName);
  // The authorisation's text is chosen over the general "RSPN-INFO", which is set as well.
  EXPECT_STREQ("AUTH-INFO", payment.additionalInformation);
  EXPECT_STREQ("UNPR", payment.responseReason);  // no reason of its own: the rejection's
  ST_PreAuthCompletion_Result completion;
  BuildResult(r, &completion);
  // The completion is built from the same response as the payment, yet takes account type and
  // gratuity from PmtRspn itself and not from its transaction details.
  EXPECT_STREQ("PMT-ACCT", completion.accountType);
  EXPECT_STREQ("PMT-GRTTY", completion.gratuity);
  ST_Refund_Result refund;
  BuildResult(r, &refund);
  // A refund has no block of its own here; its reconciliation number and reference come from the
  // payment response.
  EXPECT_STREQ("RCN-1", refund.poiReconciliationIdentification);
  EXPECT_STREQ("SALE-REF", refund.transactionReference);
  ST_BalanceInquiry_Result balance;
  BuildResult(r, &balance);
  EXPECT_STREQ("BAL-CCY", balance.currency);
  EXPECT_STREQ("99.00", balance.currentBalance);
  ST_CardAuthentication_Result card;
  BuildResult(r, &card);
  // The time comes from the card acquisition response, while the additional information is the
  // general response text and not the authorisation's.
  EXPECT_STREQ("ACQ-TIME", card.transactionDateTime);
  EXPECT_STREQ("RSPN-INFO", card.additionalInformation);
  ST_Abort_Result abort;
  BuildResult(r, &abort);
  EXPECT_STREQ("", abort.additionalInformation);  // the rejection's text only
  tb::CopyText(r.Rjct.AddtlInf, "REJECTED");
  // Builds into a record that is already filled, so old text must be replaced. The rejection's
  // text now takes precedence over "AUTH-INFO".
  BuildResult(r, &payment);
  EXPECT_STREQ("REJECTED", payment.additionalInformation);

  auto dvc = std::make_unique<ST_DvcRspn>();
  tb::CopyText(dvc->Rspn.Rspn, "DEVICE");
  // A device response can hold two results: its own and that of the display output. Display
  // reports the inner one, print the outer one.
  tb::CopyText(dvc->DispRspn.OutptRslt.Rspn.Rspn, "OUTPUT");
  ST_Display_Result display;
  ST_Print_Result print;
  BuildResult(*dvc, &display);
  BuildResult(*dvc, &print);
  EXPECT_STREQ("OUTPUT", display.response);
  EXPECT_STREQ("DEVICE", print.response);
}

TEST(DispatchKindTest, ServiceTypeNamesSelectTheirReceiverWholeAndWithCase) {
  struct Case {
    const char* name;
    DispatchKind kind;
  };
  // The last four names must find no receiver: one differs in case, one has a trailing space, one
  // has a word in front, and one is empty.
  for (const Case& c : {Case{"Purchase", kDispatchPayment}, Case{"Reversal", kDispatchReversal},
                        Case{"Transmit Message", kDispatchTransmission}, Case{"Printer", kDispatchPrint},
                        Case{"Auth Adjustment", kDispatchAuthorizationAdjustment}, Case{"purchase", kDispatchNone},
                        Case{"Purchase ", kDispatchNone}, Case{"Cash Purchase", kDispatchNone}, Case{"", kDispatchNone}}) {
    EXPECT_EQ(c.kind, DispatchKindOfServiceType(c.name)) << c.name;
  }
}

TEST(AwaitingRepliesTest, ChannelSourcesMatchByKindHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  for (const Case& c : {Case{"wifi-192.0.2.10", "wifi-192.0.2.10:8080", true},
                        Case{"wifi-192.0.2.10:9000", "wifi-192.0.2.10:8080", false},
                        Case{"wifi-192.0.2.10:9000", "wifi-192.0.2.100:9000", false},
                        Case{"USB-ttyUSB0", "USB-ttyUSB0", true}, Case{"USB-ttyUSB0", "USB-ttyUSB1", false},
                        Case{"USB-ttyUSB0", "wifi-ttyUSB0", false}, Case{"", "", true}}) {
    EXPECT_EQ(c.match, ChannelSourcesMatch(c.a, c.b)) << c.a << " / " << c.b;
  }
}

TEST(AwaitingRepliesTest, TheOldestExchangesAreForgottenBeyondTheLimit) {
  // The waiting list is shared by the whole process, so it is emptied first; entries left by other
  // tests would shift which ones are dropped.
  ForgetAwaitingReplies();
  // Ten more than the limit are added, so exactly x0 to x9 must go. With a limit of 100, for
  // instance, x10 to x109 would remain.
  for (size_t i = 0; i < kMaxAwaitingReplies + 10; ++i) {
    ST_CaspExchange x{};
    snprintf(x.exchangeId, sizeof x.exchangeId, "x%zu", i);
    tb::CopyText(x.channelSource, "USB-ttyUSB0");
    AwaitReply(x);
  }
  EXPECT_FALSE(IsAwaitingReply("x0"));
  EXPECT_FALSE(IsAwaitingReply("x9"));
  // x10 is the oldest entry that must survive. Together with x9 above it pins the limit to the
  // exact count, and the next check covers the newest entry.
  EXPECT_TRUE(IsAwaitingReply("x10"));
  EXPECT_TRUE(IsAwaitingReply(("x" + std::to_string(kMaxAwaitingReplies + 9)).c_str()));
  // Leaves no made-up exchanges waiting for the tests that run afterwards.
  ForgetAwaitingReplies();
}

}  // namespace
}  // namespace tbtest
