// Reconciliation, message status, display, print, transmission and NFC tag against the simulated
// terminal, each over LAN and over the serial line: the fixed codes and body fields it sends (and
// not the fields it only keeps, set to "KEPT-..." texts), and every field of its result record as
// the reply fixture fills it.
#include <gtest/gtest.h>

#include <string>

#include "request_exchange_harness.h"

namespace {

using exchangetest::CheckBothChannels;
using exchangetest::ClassCase;
using exchangetest::SentElement;

// The head every one of these classes sends with an explicit LAN or serial route: this register,
// the protocol version, the content type, no service type (no service was chosen).
std::vector<SentElement> Header(const std::string& root, const std::string& messageFunction) {
  // The message function is looked up by the full path from the root, so a wrong root element
  // fails here too. The "//" paths match at any depth, which lets one list serve every root.
  // "(present)" stands where the value changes from run to run, and "(absent)" makes a surplus
  // element a failure.
  return {{"/Document/" + root + "/Hdr/MsgFctn", messageFunction},
          {"//Hdr/PrtcolVrsn", "5.0"},
          {"//Hdr/InitgPty/Tp", "MERC"},
          {"//Hdr/InitgPty/Id", "(present)"},
          {"//Hdr/XchgId", "(present)"},
          {"//Hdr/serviceType", "(absent)"},
          {"//SctyTrlr/CnttTp", "DATA"}};
}

// Takes the first list by value and appends to that copy, so a shared list such as kTrace is left
// unchanged and calls can be nested: With(With(head, trace), body) gives head, trace, body in that
// order.
std::vector<SentElement> With(std::vector<SentElement> a, const std::vector<SentElement>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The trace block the display and the NFC tag request carry: this register, the time twice.
const std::vector<SentElement> kTrace = {{"//Hdr/Tracblt/PrtcolVrsn", "5.0"},
                                         {"//Hdr/Tracblt/RlayId/Id", "=//Hdr/InitgPty/Id"},
                                         {"//Hdr/Tracblt/TracDtTmIn", "(present)"},
                                         {"//Hdr/Tracblt/TracDtTmOut", "=//Hdr/Tracblt/TracDtTmIn"}};

// Expands to four entries of a braced result list. There is no comma after the last one, so the
// caller writes it before a further field. The party and the exchange id are the same for the
// device classes; the reason and the information come from each class's reply.
#define DEVICE_HEAD(reason, information)                                                              \
  RESULT_SAME(recipientPartyIdentification, "TERM-7"), RESULT_SAME(responseReason, reason),            \
      RESULT_SAME(additionalInformation, information), RESULT_SAME(exchangeIdentification, "{{XchgId}}")

// Covers the class whose result mixes both sides: the transaction reference can come from the
// request, while the totals and the reconciliation type come from the reply.
TEST(ClassExchangeTest, Reconciliation) {
  using Result = ST_Reconciliation_Result;
  // The braces set what the class name gives; the reply, the setters and the expectations are
  // assigned below, before the case is run.
  ClassCase<CReconciliation, Result, ST_Reconciliation_Callback_Func> c{CLASS_CASE(Reconciliation)};
  c.reply = "reconciliation.xml";
  // ASSERT_TRUE needs a function returning void, and a failed one leaves this lambda only, not the
  // test around it.
  c.fill = [](CReconciliation* r) {
    ASSERT_TRUE(Reconciliation_transactionReference(r, "TX-1"));
    // All 28 characters are expected in RcncltnTp below, so a cut on the way out fails. The
    // result's reconciliationType is "SAME", which shows that it is read from the reply and not
    // copied from here.
    ASSERT_TRUE(Reconciliation_reconciliationType(r, "SAME-DAY-RECONCILIATION-TYPE"));  // wider than 15
    ASSERT_TRUE(Reconciliation_acquirerIdentification(r, "ACQ-5"));
    // These 37 characters must also go out whole. The result field of the same name expects the
    // terminal's "RC-88" instead.
    ASSERT_TRUE(Reconciliation_poiReconciliationIdentification(r, "POI-RC-1-0123456789-0123456789-012345"));
    ASSERT_TRUE(Reconciliation_merchantIdentification(r, "KEPT-MERCHANT"));
    ASSERT_TRUE(Reconciliation_merchantIdentificationName(r, "KEPT-NAME"));
    ASSERT_TRUE(Reconciliation_poiIdentificationId(r, "KEPT-POI"));
  };
  c.sent = With(Header("SaleToPOIRcncltnReq", "SFSQ"),
                {{"//RcncltnReq/RcncltnReqData/RcncltnTp", "SAME-DAY-RECONCILIATION-TYPE"},
                 {"//RcncltnReqData/AcqrrId", "ACQ-5"},
                 {"//RcncltnReqData/POIRcncltnId", "POI-RC-1-0123456789-0123456789-012345"},
                 {"//RcncltnReq/SvcCntt", "FSIP"}});
  // "TX-1" is listed by itself because it lacks the "KEPT-" prefix: the request holds it back from
  // the terminal but still hands it to the result over LAN. The prefix alone covers the merchant,
  // name and POI texts.
  c.neverSent = {"TX-1", "KEPT-"};
  // RESULT_FIELD takes the LAN value first and the serial value second; RESULT_SAME takes one
  // value for both. So transactionReference is "TX-1" over LAN and "RC-88", the terminal's
  // reconciliation id, over the serial line.
  c.result = {RESULT_FIELD(transactionReference, "TX-1", "RC-88"),  // the request's own, else the terminal's
              RESULT_SAME(recipientPartyIdentification, "TERM-7"),
              RESULT_SAME(response, "SUCC"),
              RESULT_SAME(responseReason, "DONE"),
              RESULT_SAME(additionalInformation, ""),
              RESULT_SAME(exchangeIdentification, "{{XchgId}}"),
              RESULT_SAME(totalType, "DEBT"),  // of the first totals entry only
              RESULT_SAME(totalNumber, "12"),
              RESULT_SAME(currency, "EUR"),
              RESULT_SAME(reserved1, ""),
              RESULT_SAME(reserved2, ""),
              RESULT_SAME(merchantIdentification, "M-1"),
              RESULT_SAME(merchantCommonName, "Corner Shop"),
              RESULT_SAME(poiIdentification, "POI-4"),
              RESULT_SAME(cashierIdentification, "C-9"),
              RESULT_SAME(poiReconciliationIdentification, "RC-88"),
              RESULT_SAME(reconciliationType, "SAME"),
              RESULT_SAME(shiftNumber, "S2"),
              RESULT_SAME(invoiceNumber, "INV-3")};
  // Runs the one case over both routes, so the request expectations must hold for each, and c has
  // to be complete by this point.
  CheckBothChannels(c);
}

// Six values are set and one of them goes out. The flag and the document qualifier have setters,
// yet the body carries fixed values in their place.
TEST(ClassExchangeTest, MessageStatus) {
  using Result = ST_MessageStatus_Result;
  ClassCase<CMessageStatus, Result, ST_MessageStatus_Callback_Func> c{CLASS_CASE(MessageStatus)};
  c.reply = "message_status.xml";
  c.fill = [](CMessageStatus* m) {
    // Names the earlier exchange being asked about. The header has an XchgId of its own, so the
    // body's is looked up under MsgStsReqData to keep the two apart.
    ASSERT_TRUE(MessageStatus_orgExchangeIdentification(m, "0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(MessageStatus_transactionReference(m, "KEPT-TX"));
    ASSERT_TRUE(MessageStatus_orgTransactionReference(m, "KEPT-ORG"));
    ASSERT_TRUE(MessageStatus_initiatingPartyIdentification(m, "KEPT-PARTY"));
    ASSERT_TRUE(MessageStatus_receiptReprintFlag(m, "KEPT-FLAG"));
    ASSERT_TRUE(MessageStatus_documentQualifier(m, "KEPT-DOC"));
  };
  // Always the customer receipt, printed again, for this register.
  c.sent = With(Header("SaleToPOIMsgStsReq", "SSMQ"), {{"//MsgStsReqData/DocQlfr", "CRCP"},
                                                      {"//MsgStsReqData/XchgId", "0123456789abcdef0123456789abcdef"},
                                                      {"//MsgStsReqData/InitgPty/Id", "=//Hdr/InitgPty/Id"},
                                                      {"//MsgStsReqData/RctRprntFlg", "true"},
                                                      {"//SvcCntt", "(absent)"}});
  // Catches any of the five other setters reaching the message, for instance "KEPT-PARTY" in place
  // of the register's id in the body's InitgPty.
  c.neverSent = {"KEPT-"};
  c.result = {RESULT_SAME(recipientPartyIdentification, "TERM-7"), RESULT_SAME(response, "SUCC"),
              RESULT_SAME(responseReason, ""), RESULT_SAME(additionalInformation, "RECEIPT REPRINTED"),
              RESULT_SAME(exchangeIdentification, "{{XchgId}}"), RESULT_SAME(reserved, "")};
  CheckBothChannels(c);
}

// Format, destination and content go out as set, while the display time and the response flag stay
// behind.
TEST(ClassExchangeTest, Display) {
  using Result = ST_Display_Result;
  ClassCase<CDisplay, Result, ST_Display_Callback_Func> c{CLASS_CASE(Display)};
  c.reply = "display.xml";
  c.fill = [](CDisplay* d) {
    ASSERT_TRUE(Display_format(d, "TEXT"));
    ASSERT_TRUE(Display_messageDestination(d, "CDSP"));
    ASSERT_TRUE(Display_minimumDisplayTime(d, "KEPT-TIME"));
    ASSERT_TRUE(Display_responseRequiredFlag(d, "KEPT-FLAG"));
    ASSERT_TRUE(Display_messageContent(d, "Please insert card"));
  };
  // The four device classes share one root element, so SvcCntt tells them apart: DDYQ here, DPRQ
  // for print, DCOQ for transmission and DNTQ for the NFC tag. Display and NFC tag also share the
  // function SDDR and the trace block.
  c.sent = With(With(Header("SaleToPOIDvcReq", "SDDR"), kTrace), {{"//DispReq/DispOutpt/Frmt", "TEXT"},
                                                                  {"//DispOutpt/InfQlfr", "DISP"},
                                                                  {"//DispOutpt/MsgCntt", "Please insert card"},
                                                                  {"//DispOutpt/MsgDstn", "CDSP"},
                                                                  {"//DvcReq/SvcCntt", "DDYQ"}});
  c.neverSent = {"KEPT-"};
  // The output result's code comes before the device response's.
  c.result = {RESULT_SAME(response, "SUCC"), DEVICE_HEAD("SHOWN", ""), RESULT_SAME(reserved, "")};
  CheckBothChannels(c);
}

TEST(ClassExchangeTest, Print) {
  using Result = ST_Print_Result;
  // The setter names differ from the elements checked: the text given to Print_html is expected as
  // the format, and the text given to Print_image as the message content.
  ClassCase<CPrint, Result, ST_Print_Callback_Func> c{CLASS_CASE(Print)};
  c.reply = "print.xml";
  c.fill = [](CPrint* p) {
    ASSERT_TRUE(Print_html(p, "HTML"));
    ASSERT_TRUE(Print_escCommand(p, "KEPT-ESC"));
    ASSERT_TRUE(Print_image(p, "Receipt 0042"));
  };
  // Unlike display, print goes out as SFSQ and must carry no trace block, hence the explicit check
  // for its absence. The qualifiers, the destination, the response flag and the response mode are
  // set by no call above, so they are the class's own constants.
  c.sent = With(Header("SaleToPOIDvcReq", "SFSQ"), {{"//Tracblt", "(absent)"},
                                                   {"//PrtReq/DocQlfr", "CRCP"},
                                                   {"//OutptCntt/Frmt", "HTML"},
                                                   {"//OutptCntt/InfQlfr", "RCPT"},
                                                   {"//OutptCntt/MsgCntt", "Receipt 0042"},
                                                   {"//OutptCntt/MsgDstn", "CRCP"},
                                                   {"//OutptCntt/RspnReqrdFlg", "true"},
                                                   {"//PrtReq/RspnMd", "PEND"},
                                                   {"//DvcReq/SvcCntt", "DPRQ"}});
  c.neverSent = {"KEPT-"};
  // Over LAN the output result's code comes first; a reply on the serial line gives the device
  // response's first.
  c.result = {RESULT_SAME(reserved1, ""), RESULT_FIELD(response, "SUCC", "PART"),
              DEVICE_HEAD("PRINTED", "PAPER LOW"), RESULT_SAME(reserved2, "")};
  CheckBothChannels(c);
}

TEST(ClassExchangeTest, Transmission) {
  using Result = ST_Transmission_Result;
  ClassCase<CTransmission, Result, ST_Transmission_Callback_Func> c{CLASS_CASE(Transmission)};
  c.reply = "transmission.xml";
  c.fill = [](CTransmission* t) {
    // The address is expected unchanged in AdrVal, with the network type IPNW added beside it
    // without a setter.
    ASSERT_TRUE(Transmission_destinationAddress(t, "10.1.2.3"));
    ASSERT_TRUE(Transmission_maximumTransmissionTime(t, "30"));
    ASSERT_TRUE(Transmission_maximumWaitingTime(t, "KEPT-WAIT"));
    ASSERT_TRUE(Transmission_messageToSend(t, "hello"));
  };
  // The message travels as Base64: the five bytes of "hello" become eight characters, "hel" giving
  // "aGVs" and "lo" giving "bG8=" with one pad. The time limit and the address stay plain text.
  c.sent = With(Header("SaleToPOIDvcReq", "SFSQ"), {{"//Tracblt", "(absent)"},
                                                   {"//TrnsmssnReq/MaxTrnsmssnTm", "30"},
                                                   {"//TrnsmssnReq/MsgToSnd", "aGVsbG8="},
                                                   {"//DstnAdr/Adr/AdrVal", "10.1.2.3"},
                                                   {"//DstnAdr/Adr/NtwkTp", "IPNW"},
                                                   {"//DvcReq/SvcCntt", "DCOQ"}});
  c.neverSent = {"KEPT-"};
  // The received message is expected decoded, as readable text, the reverse of what is done to the
  // message sent. The reason and the information must come out empty.
  c.result = {RESULT_SAME(response, "SUCC"), DEVICE_HEAD("", ""),
              RESULT_SAME(receivedMessage, "ACK 200")};
  CheckBothChannels(c);
}

// All three values set here are expected in the body, so there is no "KEPT-" text and neverSent is
// left unset.
TEST(ClassExchangeTest, NFCTag) {
  using Result = ST_NFCTag_Result;
  ClassCase<CNFCTag, Result, ST_NFCTag_Callback_Func> c{CLASS_CASE(NFCTag)};
  c.reply = "nfc_tag.xml";
  c.fill = [](CNFCTag* n) {
    ASSERT_TRUE(NFCTag_readCount(n, "1"));
    ASSERT_TRUE(NFCTag_maxWtgTm(n, "20"));
    ASSERT_TRUE(NFCTag_messageContent(n, "READ BLOCK 4"));
  };
  // As for display, the trace block sits between header and body checks; its two times must be
  // equal, and its relay id must match the initiating party's.
  c.sent = With(With(Header("SaleToPOIDvcReq", "SDDR"), kTrace), {{"//NfcTagReq/MaxWtgTm", "20"},
                                                                  {"//NfcTagReq/MsgCntt", "READ BLOCK 4"},
                                                                  {"//NfcTagReq/ReadCount", "1"},
                                                                  {"//DvcReq/SvcCntt", "DNTQ"}});
  // The device response's code only, with the rejection's reason (the output result is no
  // NFC tag's).
  c.result = {RESULT_SAME(response, "SUCC"), DEVICE_HEAD("", "TAG 04A1"), RESULT_SAME(reserved, "")};
  CheckBothChannels(c);
}

}  // namespace
