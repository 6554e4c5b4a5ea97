// The reply reader's lookups, rejections, refusals and cuts, from small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "exchange/casp_reader.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

using tb::FieldView;

// Puts the body in as it is, so callers write their own escapes. The line break at the end means
// that each document built here also has white space after its last tag, which the reader has to
// accept.
std::string Doc(const std::string& root, const std::string& inside) {
  return "<?xml version=\"1.0\"?>\r\n<Document><" + root + ">" + inside + "</" + root + "></Document>\r\n";
}

std::string Reply(const std::string& body) { return Doc("SaleToPOISvcRspn", body); }

// Fills fields in the head, the body and the trailer. Several tests read it first so that the
// record holds something that the next read must clear.
const std::string kGoodPayment = Reply(
    "<Hdr><CreDtTm>2024-05-14T10:21:33.481+0200</CreDtTm><XchgId>5f0c3a9e1b7d4c28a6e2f1d09b8c7a65</XchgId>"
    "<RcptPty><Id>HKF511625376</Id></RcptPty></Hdr>"
    "<SvcRspn><PmtRspn><AcctTp>CHCK</AcctTp></PmtRspn><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn>"
    "<SctyTrlr><CnttTp>DATA</CnttTp></SctyTrlr>");

const std::string kRejectionBlock =
    "<SctyTrlr><CnttTp>DATA</CnttTp></SctyTrlr>"
    "<Rjct><AddtlInf>element TxDtls missing</AddtlInf><RjctRsn>UNPR</RjctRsn></Rjct>";

// The creation time alone decides how the reader classes this document: with it the result is
// kRejection, without it kReply. ServiceId and Tracblt are both present so that the service head
// and the device head can each show which of them it takes.
std::string Rejection(bool withCreationTime) {
  return Doc("SaleToPOIMsgRjctn",
             std::string("<Hdr>") + (withCreationTime ? "<CreDtTm>2024-05-14T10:22:00.000+0200</CreDtTm>" : "") +
                 "<XchgId>5f0c3a9e1b7d4c28a6e2f1d09b8c7a65</XchgId><MsgFctn>RJCT</MsgFctn>"
                 "<RcptPty><Id>HKF511625376</Id><ServiceId>svc-1</ServiceId></RcptPty>"
                 "<Tracblt><PrtcolNm>CASP</PrtcolNm><TracDtTmIn>2024-05-14T10:21:59</TracDtTmIn></Tracblt>"
                 "</Hdr>" +
                 kRejectionBlock);
}

// --- Refused documents -------------------------------------------------------------------------

struct RefusalCase {
  // Also the suffix of the generated test name, so only letters, digits and underscores may be
  // used.
  const char* name;
  // A std::string, because some cases hold a NUL byte that would end a C string. The literal with
  // a NUL inside needs its length given for the same reason: 10 for the opening tag, 1 for the NUL
  // and 11 for the closing tag make 22.
  std::string text;
  CaspReplyStatus status;
};

// The depth counts only the added elements; the four levels around them come on top.
// Nested(kMaxCaspReplyDepth - 4) thus reaches the bound exactly, and Nested(kMaxCaspReplyDepth)
// exceeds it by four.
std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<a>";
    close = "</a>" + close;
  }
  // Beside the result code: a value holds text only.
  return Reply("<SvcRspn><Rspn><Rspn>x</Rspn>" + open + close + "</Rspn></SvcRspn>");
}

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedReply : public ::testing::TestWithParam<RefusalCase> {};

// Whatever stops a document, the record a good reply filled before is emptied: a caller never
// reports the earlier "SUCC" for a reply that could not be read.
TEST_P(RefusedReply, IsReportedAndLeavesTheRecordEmpty) {
  ST_SvcRspn record;
  // The record starts out uninitialised, so this read both gives it defined contents and leaves a
  // result code in it that the refused reply must wipe out.
  ASSERT_EQ(ReadCaspReply(kGoodPayment, record), CaspReplyStatus::kReply);
  ASSERT_EQ(FieldView(record.Rspn.Rspn), "SUCC");

  EXPECT_EQ(ReadCaspReply(GetParam().text, record), GetParam().status);
  ST_SvcRspn zero;
  // The comparison covers padding too, so the model is cleared byte by byte. Value initialisation
  // needn't clear padding, and the comparison could then fail although the members agree.
  memset(static_cast<void*>(&zero), 0, sizeof zero);
  EXPECT_EQ(memcmp(&record, &zero, sizeof record), 0);

  // The thread keeps its parser: the next reply reads as if the refused one had never come.
  EXPECT_EQ(ReadCaspReply(Nested(kMaxCaspReplyDepth - 4), record), CaspReplyStatus::kReply);
  // The value "x" doesn't occur in the good payment, so it can only come from this last read. That
  // document uses the full permitted depth, so a depth count left over from a refused one would
  // get it refused as well.
  EXPECT_EQ(FieldView(record.Rspn.Rspn), "x");
}

// Several inputs break more than one rule, and the expected status fixes which is reported. A NUL
// followed by a second document is kNulByte, not kTrailingBytes. In both DOCTYPE cases the XML
// declaration follows the DOCTYPE, which is malformed by itself, yet kDoctype is the answer. The
// invalid byte's literal is split after \xff because a hex escape would swallow the following "CC"
// as digits. The oversized value alone has kMaxCaspReplyBytes characters, so with its tags the
// document is over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReply,
    ::testing::Values(
        RefusalCase{"empty", "", CaspReplyStatus::kEmpty},
        RefusalCase{"not_xml", "HTTP/1.1 500 Internal Server Error", CaspReplyStatus::kMalformed},
        RefusalCase{"truncated", kGoodPayment.substr(0, kGoodPayment.size() / 2), CaspReplyStatus::kMalformed},
        RefusalCase{"invalid_utf8", Reply("<SvcRspn><Rspn><Rspn>SU\xff""CC</Rspn></Rspn></SvcRspn>"),
                    CaspReplyStatus::kMalformed},
        RefusalCase{"nul_byte", std::string("<Document>\0</Document>", 22), CaspReplyStatus::kNulByte},
        RefusalCase{"nul_then_a_second_document", kGoodPayment + std::string(1, '\0') + kGoodPayment,
                    CaspReplyStatus::kNulByte},
        RefusalCase{"a_second_document", kGoodPayment + kGoodPayment, CaspReplyStatus::kTrailingBytes},
        RefusalCase{"text_after_the_document", kGoodPayment + "FAIL", CaspReplyStatus::kTrailingBytes},
        RefusalCase{"a_comment_after_the_document", kGoodPayment + "<!-- FAIL -->", CaspReplyStatus::kTrailingBytes},
        RefusalCase{"undeclared_entity", Reply("<SvcRspn><Rspn><Rspn>&succ;</Rspn></Rspn></SvcRspn>"),
                    CaspReplyStatus::kMalformed},
        RefusalCase{"internal_subset",
                    "<!DOCTYPE Document [<!ENTITY a \"SUCC\">]>" +
                        Reply("<SvcRspn><Rspn><Rspn>&a;</Rspn></Rspn></SvcRspn>"),
                    CaspReplyStatus::kDoctype},
        RefusalCase{"external_dtd", "<!DOCTYPE Document SYSTEM \"http://127.0.0.1:9/casp.dtd\">" + kGoodPayment,
                    CaspReplyStatus::kDoctype},
        RefusalCase{"too_deep", Nested(kMaxCaspReplyDepth), CaspReplyStatus::kTooDeep},
        RefusalCase{"too_large",
                    Reply("<SvcRspn><SvcCntt>" + std::string(kMaxCaspReplyBytes, 'x') + "</SvcCntt></SvcRspn>"),
                    CaspReplyStatus::kTooLarge}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// Each thread parses with a parser of its own, kept between replies; replies full of names never
// seen before do not change what later replies read.
TEST(CaspReply, ThreadsKeepTheirOwnParsersAcrossManyReplies) {
  // Counts failures instead of asserting, and the sum is checked on the main thread. Each thread
  // is given a counter of its own, so no lock is needed.
  auto readMany = [](int thread, int* failures) {
    for (int i = 0; i < 300; ++i) {
      std::string unseen;
      // The number i * 20 + k doesn't repeat within a thread and the thread's number is part of
      // the name. That makes 6000 new names per thread and 18000 in all, enough to show a parser
      // whose kept name table affects later replies.
      for (int k = 0; k < 20; ++k) unseen += "<n" + std::to_string(thread) + "x" + std::to_string(i * 20 + k) + "/>";
      // Differs for each reply, for example "2-299" for the last one of the third thread, so a
      // value left from an earlier reply or taken from another thread is recognised.
      const std::string exchangeId = std::to_string(thread) + "-" + std::to_string(i);
      ST_SvcRspn record;
      if (ReadCaspReply(Reply("<Hdr><XchgId>" + exchangeId + "</XchgId></Hdr><SvcRspn>" + unseen +
                              "<Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn>"),
                        record) != CaspReplyStatus::kReply ||
          FieldView(record.Hdr.XchgId) != exchangeId || FieldView(record.Rspn.Rspn) != "SUCC")
        ++*failures;
    }
  };
  int failures[3] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(readMany, t, &failures[t]);
  // The counters may only be read once the threads have ended. Destroying a thread that was not
  // joined would also end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures[0] + failures[1] + failures[2], 0);
}

TEST(CaspReply, DepthJustWithinTheBoundIsRead) {
  ST_SvcRspn record;
  // Document, root, SvcRspn and Rspn hold four of the levels.
  EXPECT_EQ(ReadCaspReply(Nested(kMaxCaspReplyDepth - 4), record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Rspn.Rspn), "x");
}

TEST(CaspReply, DeclaredEncodingPlaysNoPartTheTextIsUtf8) {
  ST_SvcRspn record;
  // Taken as ISO-8859-1, the bytes C3 A9 would be two characters and come out as four bytes of
  // UTF-8. The field must hold the two bytes as they were sent.
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                     "<Document><SaleToPOISvcRspn><SvcRspn><Envt><Mrchnt><CmonNm>Caf\xc3\xa9 M\xc3\xbcller</CmonNm>"
                     "</Mrchnt></Envt></SvcRspn></SaleToPOISvcRspn></Document>";
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Envt.Mrchnt.CmonNm), "Caf\xc3\xa9 M\xc3\xbcller");
}

// --- Message rejections ------------------------------------------------------------------------

TEST(CaspRejection, WithCreationTimeFillsHeadTrailerAndRejectionOfEveryKindAndEmptiesTheBody) {
  const std::string rejection = Rejection(true);

  ST_SvcRspn service;
  // Fills the result code and the account type first, so that the empty values checked below show
  // clearing and not just an untouched record.
  ASSERT_EQ(ReadCaspReply(kGoodPayment, service), CaspReplyStatus::kReply);
  ASSERT_EQ(ReadCaspReply(rejection, service), CaspReplyStatus::kRejection);
  EXPECT_EQ(FieldView(service.Hdr.CreDtTm), "2024-05-14T10:22:00.000+0200");
  EXPECT_EQ(FieldView(service.Hdr.RcptPty.ServiceId), "svc-1");
  EXPECT_EQ(FieldView(service.CnttTp), "DATA");
  EXPECT_EQ(FieldView(service.Rjct.RjctRsn), "UNPR");
  EXPECT_EQ(FieldView(service.Rjct.AddtlInf), "element TxDtls missing");
  EXPECT_EQ(FieldView(service.Rspn.Rspn), "");
  EXPECT_EQ(FieldView(service.PmtRspn.AcctTp), "");

  ST_DvcRspn device;
  ASSERT_EQ(ReadCaspReply(rejection, device), CaspReplyStatus::kRejection);
  EXPECT_EQ(FieldView(device.Hdr.XchgId), "5f0c3a9e1b7d4c28a6e2f1d09b8c7a65");
  // The trace block is in the same document that the service record was read from, but only the
  // device head has members for it.
  EXPECT_EQ(FieldView(device.Hdr.Tracblt.PrtcolNm), "CASP");
  EXPECT_EQ(FieldView(device.Hdr.Tracblt.TracDtTmIn), "2024-05-14T10:21:59");
  EXPECT_EQ(FieldView(device.Hdr.RcptPty.ServiceId), "") << "the device head reads no service names";
  EXPECT_EQ(FieldView(device.Rjct.RjctRsn), "UNPR");

  // The reconciliation reply has no rejection block of its own; a rejection still fills it.
  ST_RcncltnRspn reconciliation;
  ASSERT_EQ(ReadCaspReply(rejection, reconciliation), CaspReplyStatus::kRejection);
  EXPECT_EQ(FieldView(reconciliation.Rjct.RjctRsn), "UNPR");
  EXPECT_EQ(FieldView(reconciliation.CnttTp), "DATA");

  ST_MsgStsRspn status;
  ASSERT_EQ(ReadCaspReply(rejection, status), CaspReplyStatus::kRejection);
  EXPECT_EQ(FieldView(status.Rjct.AddtlInf), "element TxDtls missing");

  ST_EvtNtfctn event;
  // Reads a real event first; without it the empty EvtToNtfy below would prove nothing about
  // clearing.
  ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIEvtNtfctn", "<EvtNtfctn><EvtNtfctn><RtlrEvt><EvtToNtfy>CARD_IN"
                                                    "</EvtToNtfy></RtlrEvt></EvtNtfctn></EvtNtfctn>"),
                          event),
            CaspReplyStatus::kReply);
  ASSERT_EQ(ReadCaspReply(rejection, event), CaspReplyStatus::kRejection);
  EXPECT_EQ(FieldView(event.EvtNtfctn.RtlrEvt.EvtToNtfy), "") << "no earlier event survives a rejection";
  EXPECT_EQ(FieldView(event.Hdr.MsgFctn), "RJCT");
}

// Without a creation time the document is no rejection to the reader; the service reply still
// finds its head and rejection block below the rejection root, the other kinds find nothing.
TEST(CaspRejection, WithoutCreationTimeOnlyTheServiceReplyFallsBackToTheRejectionRoot) {
  const std::string rejection = Rejection(false);

  ST_SvcRspn service;
  // The status is kReply although no result came. A caller can't conclude from kReply that there
  // is a result code: it is empty here, and the reason is in the rejection block.
  ASSERT_EQ(ReadCaspReply(rejection, service), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(service.Hdr.CreDtTm), "");
  EXPECT_EQ(FieldView(service.Hdr.XchgId), "5f0c3a9e1b7d4c28a6e2f1d09b8c7a65");
  EXPECT_EQ(FieldView(service.CnttTp), "DATA");
  EXPECT_EQ(FieldView(service.Rjct.RjctRsn), "UNPR");
  EXPECT_EQ(FieldView(service.Rspn.Rspn), "");

  ST_RcncltnRspn reconciliation;
  ASSERT_EQ(ReadCaspReply(rejection, reconciliation), CaspReplyStatus::kReply);
  ST_RcncltnRspn zero;
  memset(static_cast<void*>(&zero), 0, sizeof zero);
  // Compares the whole record, so this kind takes neither the head nor the trailer nor the
  // rejection block from the rejection root, although all three are in the document.
  EXPECT_EQ(memcmp(&reconciliation, &zero, sizeof zero), 0);
}

TEST(CaspRejection, AServiceReplyKeepsItsOwnHeadOverTheFallback) {
  ST_SvcRspn service;
  // The rejection root is put first on purpose. A lookup that took the first match under either
  // root would return "from-rejection"; the reply's own root has to be tried first.
  std::string both = "<Document><SaleToPOIMsgRjctn><Hdr><XchgId>from-rejection</XchgId></Hdr>"
                     "<Rjct><RjctRsn>BUSY</RjctRsn></Rjct></SaleToPOIMsgRjctn>"
                     "<SaleToPOISvcRspn><Hdr><XchgId>from-reply</XchgId></Hdr></SaleToPOISvcRspn></Document>";
  ASSERT_EQ(ReadCaspReply(both, service), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(service.Hdr.XchgId), "from-reply");
  // The fallback works field by field: the reply has a head but no Rjct, so the identification
  // comes from one root and the reason from the other.
  EXPECT_EQ(FieldView(service.Rjct.RjctRsn), "BUSY");
}

// --- Lookups -----------------------------------------------------------------------------------

TEST(CaspLookup, FirstMatchInDocumentOrderAcrossSiblingBranches) {
  ST_SvcRspn record;
  // The first PmtRspn lacks AcctTp and the first ValAddedTax lacks Labl: each field comes from the
  // first element of its own path, even in a later branch.
  std::string text = Reply(
      "<SvcRspn><PmtRspn><Grtty>1.00</Grtty><ValAddedTax><Amt>7.13</Amt></ValAddedTax>"
      "<ValAddedTax><Amt>0.00</Amt><Labl>VAT0</Labl></ValAddedTax></PmtRspn>"
      "<PmtRspn><AcctTp>SVGS</AcctTp><Grtty>2.00</Grtty></PmtRspn></SvcRspn>");
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  // A block in the record needn't mirror one element: AcctTp is from the second PmtRspn and Grtty
  // from the first. Likewise the tax amount 7.13 stands beside the label VAT0, which belongs to
  // the 0.00 entry.
  EXPECT_EQ(FieldView(record.PmtRspn.AcctTp), "SVGS");
  EXPECT_EQ(FieldView(record.PmtRspn.Grtty), "1.00");
  EXPECT_EQ(FieldView(record.PmtRspn.ValAddedTax.Amt), "7.13");
  EXPECT_EQ(FieldView(record.PmtRspn.ValAddedTax.Labl), "VAT0");
}

TEST(CaspLookup, OnlyTheFirstTransactionTotalsAndTheirFirstTotalAreRead) {
  ST_RcncltnRspn record;
  // Three brands with two totals each. The second total differs from the first in currency and
  // number, so reading the wrong one would show.
  std::string totals;
  for (const char* brand : {"VISA", "MASTERCARD", "AMEX"})
    totals += std::string("<TxTtls><Brnd>") + brand + "</Brnd><TxTtl><Ccy>GBP</Ccy><TtlNb>4</TtlNb></TxTtl>"
              "<TxTtl><Ccy>EUR</Ccy><TtlNb>9</TtlNb></TxTtl></TxTtls>";
  ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIRcncltnRspn", "<RcncltnRspn><RcncltnRspnData>" + totals +
                                                          "</RcncltnRspnData></RcncltnRspn>"),
                          record),
            CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.RcncltnRspnData.TxTtls[0].Brnd), "VISA");
  EXPECT_EQ(FieldView(record.RcncltnRspnData.TxTtls[0].TxTtl[0].Ccy), "GBP");
  // The record has room for more entries, but they stay empty. Code that walks these arrays finds
  // at most one filled entry at each level.
  EXPECT_EQ(FieldView(record.RcncltnRspnData.TxTtls[0].TxTtl[1].Ccy), "");
  EXPECT_EQ(FieldView(record.RcncltnRspnData.TxTtls[1].Brnd), "");
}

TEST(CaspLookup, MissingElementsLeaveTheirFieldsEmpty) {
  ST_SvcRspn record;
  // Two body blocks are partly filled and the rest is absent. Absence is not an error: the status
  // stays kReply, and a caller can tell a missing value only by the empty field.
  std::string text = Reply(
      "<SvcRspn><Envt><Mrchnt><Id><Id>MID-1</Id></Id></Mrchnt></Envt><RvslRspn><RvsdAmt>5.00</RvsdAmt>"
      "</RvslRspn></SvcRspn>");
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Envt.Mrchnt.Id.Id), "MID-1");
  EXPECT_EQ(FieldView(record.Envt.Mrchnt.Id.ShrtNm), "");
  EXPECT_EQ(FieldView(record.RvslRspn.RvsdAmt), "5.00");
  EXPECT_EQ(FieldView(record.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.TtlAmt), "") << "no PmtRspn in a reversal";
  EXPECT_EQ(FieldView(record.Rjct.RjctRsn), "") << "no Rjct in a plain reply";
  EXPECT_EQ(FieldView(record.Rspn.Rspn), "");
}

TEST(CaspLookup, NamespacedElementsAreNotOurs) {
  ST_SvcRspn record;
  // The default namespace on the outer element applies to all elements inside it, so none of the
  // reader's plain names match. The document still counts as a reply, but with an empty result
  // code.
  std::string text = "<Document xmlns=\"urn:iso:std:iso:20022\"><SaleToPOISvcRspn><SvcRspn><Rspn>"
                     "<Rspn>SUCC</Rspn></Rspn></SvcRspn></SaleToPOISvcRspn></Document>";
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Rspn.Rspn), "");
}

TEST(CaspLookup, JoinedTextSkipsLayoutAndTakesCdataAndEntities) {
  ST_EvtNtfctn record;
  std::string text = Doc("SaleToPOIEvtNtfctn",
                         "<EvtNtfctn>\n  <Cntxt>\n    <SaleCntxt>\n      <CshrId>c&amp;7</CshrId>\n"
                         "    </SaleCntxt><![CDATA[<x>]]>\n  </Cntxt>\n</EvtNtfctn>");
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  // The layout between the elements disappears, the entity becomes "&", and the CDATA text counts
  // though it stands beside SaleCntxt and not in it. The joined text is "c&7" followed by "<x>".
  EXPECT_EQ(FieldView(record.CntxtText), "c&7<x>");
  EXPECT_EQ(FieldView(record.Cntxt.CshrId), "c&7");
}

// --- Cuts --------------------------------------------------------------------------------------

TEST(CaspCut, LongValuesAreCutToTheirFields) {
  ST_SvcRspn service;
  ASSERT_EQ(ReadCaspReply(Reply("<Hdr><XchgId>" + std::string(40, 'a') + "</XchgId></Hdr>"), service),
            CaspReplyStatus::kReply);
  // Forty characters go in and 32 stay. The exchange identification is cut where other fields are
  // left empty; the reader reports the cut through exchangeIdTooLong instead.
  EXPECT_EQ(FieldView(service.Hdr.XchgId), std::string(32, 'a'));

  ST_DvcRspn device;
  // 1500 is a multiple of four and Q is a Base64 character, so this text is well formed and only
  // its length keeps it out.
  std::string longMessage(1500, 'Q');
  ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIDvcRspn",
                              "<DvcRspn><Cntxt><SaleCntxt><CshrId>0123456789</CshrId><InvcNb>ABCDEFGHI</InvcNb>"
                              "</SaleCntxt></Cntxt><TrnsmssnRspn><RcvdMsg>" +
                                  longMessage + "</RcvdMsg></TrnsmssnRspn></DvcRspn>"),
                          device),
            CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(device.Cntxt), "0123456789ABCDE") << "19 characters of joined text, 15 kept";
  // A received message is never cut: one longer than its field is left empty (CaspWhole below).
  EXPECT_EQ(FieldView(device.TrnsmssnRspn.RcvdMsg), "");
}

TEST(CaspCut, ACutNeverSplitsACharacter) {
  ST_DvcRspn record;
  // 14 ASCII characters then "é" (two bytes): the 16-byte field holds 15 bytes, so "é" goes whole.
  ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIDvcRspn", "<DvcRspn><Cntxt>ABCDEFGHIJKLMN\xc3\xa9</Cntxt></DvcRspn>"), record),
            CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Cntxt), "ABCDEFGHIJKLMN");
}

// --- Fields the host needs whole, and clear card numbers ---------------------------------------

std::string PaymentWith(const std::string& txDetails, const std::string& more = "") {
  // The extra part goes ahead of the fixed PmtRspn, so its values come first in document order. It
  // may hold a PmtRspn of its own, because lookups go on into later branches of the same name.
  return Reply("<Hdr><XchgId>5f0c3a9e1b7d4c28a6e2f1d09b8c7a65</XchgId></Hdr><SvcRspn>" + more +
               "<PmtRspn><RtlrPmtRslt><ReqdTx><TxDtls>" + txDetails +
               "</TxDtls></ReqdTx></RtlrPmtRslt></PmtRspn><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn>");
}

// Amounts lose their leading zeros and must then fit; a currency, a transaction reference, an
// authorisation code and a received message fit whole or are left empty and named: a field is
// never handed on cut.
TEST(CaspWhole, AmountsAreNormalisedAndWholeFieldsAreNeverCut) {
  // A fault is named by the path below the document's root element, followed by the reason.
  // Document and SaleToPOISvcRspn are not part of it.
  const std::string kTtl = "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/TtlAmt";
  // Leading zeros go before the length is checked: the first amount is too long as written, yet
  // "12.50" fits. One zero stays ahead of a decimal point or when nothing else is left, so "0.50"
  // is unchanged and "000" becomes "0". The sign stays too. Fifteen characters fit and sixteen
  // don't; the last amount still has 18 characters without its zeros (13, the point and 4), so the
  // field is empty.
  struct Case {
    std::string reply;
    std::string expected;  // the field's text
    std::string fault;     // the fault named, empty for none
  } cases[] = {
      {PaymentWith("<TtlAmt>0000000000000012.50</TtlAmt>"), "12.50", ""},
      {PaymentWith("<TtlAmt>000</TtlAmt>"), "0", ""},
      {PaymentWith("<TtlAmt>0.50</TtlAmt>"), "0.50", ""},
      {PaymentWith("<TtlAmt>-0012.5</TtlAmt>"), "-12.5", ""},
      {PaymentWith("<TtlAmt>00a1</TtlAmt>"), "00a1", ""},  // not an amount: kept as it came
      {PaymentWith("<TtlAmt>123456789012345</TtlAmt>"), "123456789012345", ""},
      {PaymentWith("<TtlAmt>1234567890123456</TtlAmt>"), "", kTtl + " is longer than its field"},
      {PaymentWith("<TtlAmt>00001234567890123.4567</TtlAmt>"), "", kTtl + " is longer than its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ST_SvcRspn record;
    CaspReplyShape shape;
    // A value that doesn't fit leaves the status at kReply. Only the shape tells an empty field
    // whose value was too long from one whose element was absent, so a caller that needs the
    // difference must pass one.
    ASSERT_EQ(ReadCaspReply(c.reply, record, nullptr, &shape), CaspReplyStatus::kReply);
    EXPECT_EQ(FieldView(record.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.TtlAmt), c.expected);
    EXPECT_EQ(std::string(shape.fieldFault), c.fault);
  }

  // The texts are just over their fields where a fault is named. SvcCntt gets 14 ASCII characters
  // and a two-byte one, 16 bytes for 15 places, and is left empty, whereas the device's Cntxt is
  // cut before the same character. The last entry is the counterexample: its amount fits once the
  // zeros are gone, so no fault is named.
  struct Named {
    std::string reply;
    const char* fault;
  } named[] = {
      {PaymentWith("<AuthrsdAmt>1234567890123.4567</AuthrsdAmt>"),
       "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/AuthrsdAmt is longer than its field"},
      {PaymentWith("<Ccy>EURO-DOLLAR-YEN-XX</Ccy>"),
       "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/Ccy is longer than its field"},
      {PaymentWith("", "<PmtRspn><SaleTxId><TxRef>" + std::string(33, 'R') + "</TxRef></SaleTxId></PmtRspn>"),
       "SvcRspn/PmtRspn/SaleTxId/TxRef is longer than its field"},
      {PaymentWith("", "<PmtRspn><RtlrPmtRslt><TxRspn><AuthstnRslt><AuthstnCd>AUTH-CODE-1234567</AuthstnCd>"
                       "</AuthstnRslt></TxRspn></RtlrPmtRslt></PmtRspn>"),
       "SvcRspn/PmtRspn/RtlrPmtRslt/TxRspn/AuthstnRslt/AuthstnCd is longer than its field"},
      // Free texts, reasons and names too: every field reaches the host whole or not at all.
      {Reply("<SvcRspn><Rspn><Rspn>SUCC</Rspn><RspnRsn>1234567890123456</RspnRsn></Rspn></SvcRspn>"),
       "SvcRspn/Rspn/RspnRsn is longer than its field"},
      {Reply("<SvcRspn><Rspn><Rspn>SUCC</Rspn><AddtlRspnInf>" + std::string(64, 'i') +
             "</AddtlRspnInf></Rspn></SvcRspn>"),
       "SvcRspn/Rspn/AddtlRspnInf is longer than its field"},
      {Reply("<SvcRspn><SvcCntt>ABCDEFGHIJKLMN\xc3\xa9</SvcCntt></SvcRspn>"),
       "SvcRspn/SvcCntt is longer than its field"},
      {Reply("<SvcRspn><RvslRspn><RvsdAmt>000000000000000000001.00</RvsdAmt><Ccy>EUR</Ccy></RvslRspn></SvcRspn>"),
       ""},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.reply);
    ST_SvcRspn record;
    CaspReplyShape shape;
    ASSERT_EQ(ReadCaspReply(n.reply, record, nullptr, &shape), CaspReplyStatus::kReply);
    EXPECT_STREQ(shape.fieldFault, n.fault);
  }
  ST_SvcRspn reversal;
  // Takes the last entry of the table, which must remain the reversal with the padded amount. A
  // new entry has to go in above it.
  ReadCaspReply(named[std::size(named) - 1].reply, reversal);
  EXPECT_EQ(FieldView(reversal.RvslRspn.RvsdAmt), "1.00");
}

TEST(CaspWhole, AReceivedMessageMustBePaddedBase64ThatTheResultHolds) {
  std::string tooMuch;  // 344 characters decode to 258 bytes, more than the result's 255
  // Each "QUJD" is a complete group of four characters for three bytes, so the text needs no
  // padding and is valid Base64. Only its decoded size is too much.
  for (int i = 0; i < 86; ++i) tooMuch += "QUJD";
  // The field keeps the Base64 text itself, not the decoded bytes. An empty message is no fault,
  // while seven characters without the final "=" are. The 1500 characters would also decode to too
  // many bytes (1125), but the reported reason is the field's length, so that check comes first.
  struct Case {
    std::string message;
    std::string expected;
    const char* fault;
  } cases[] = {
      {"SGVsbG8=", "SGVsbG8=", ""},
      {"", "", ""},
      {"SGVsbG8", "", "DvcRspn/TrnsmssnRspn/RcvdMsg is not Base64 text"},
      {"@@@@", "", "DvcRspn/TrnsmssnRspn/RcvdMsg is not Base64 text"},
      {tooMuch, "", "DvcRspn/TrnsmssnRspn/RcvdMsg decodes to more than the result holds"},
      {std::string(1500, 'Q'), "", "DvcRspn/TrnsmssnRspn/RcvdMsg is longer than its field"},
  };
  for (const Case& c : cases) {
    // Shows only the start of the message, as some of them are hundreds of characters long.
    SCOPED_TRACE(c.message.substr(0, 12));
    ST_DvcRspn record;
    CaspReplyShape shape;
    ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIDvcRspn", "<DvcRspn><TrnsmssnRspn><RcvdMsg>" + c.message +
                                                        "</RcvdMsg></TrnsmssnRspn></DvcRspn>"),
                            record, nullptr, &shape),
              CaspReplyStatus::kReply);
    EXPECT_EQ(FieldView(record.TrnsmssnRspn.RcvdMsg), c.expected);
    EXPECT_STREQ(shape.fieldFault, c.fault);
  }
}

// 4761739001010119 passes the Luhn check; 4761739001010118 does not. A card number is masked in
// whatever field it stands and however the document writes it, once the reader has joined what
// markup splits; other digits stay.
TEST(CaspCardNumbers, AClearCardNumberIsMaskedInEveryFieldHoweverItIsWritten) {
  // Puts the number in a field of its own and inside longer texts, next to the one that fails the
  // check. In the Luhn sum the digits of 4761739001010119 add up to 50, a multiple of ten; with a
  // final 8 they give 49.
  const std::string reply = Doc(
      "SaleToPOISvcRspn",
      "<Rjct><AddtlInf>card 4761739001010119 refused, ref 4761739001010118</AddtlInf><RjctRsn>4761739001010119"
      "</RjctRsn></Rjct><SvcRspn><Envt><Card><MskdPAN>4761739001010119</MskdPAN></Card></Envt>"
      "<Rspn><AddtlRspnInf>PAN:4761739001010119.</AddtlRspnInf></Rspn></SvcRspn>");
  ST_SvcRspn record;
  CaspReplyShape shape;
  ASSERT_EQ(ReadCaspReply(reply, record, nullptr, &shape), CaspReplyStatus::kReply);
  // The mask has one star for each character, so the length of the value doesn't change and a
  // field that could hold the number can hold the mask.
  EXPECT_EQ(FieldView(record.Envt.Card.MskdPAN), "****************");
  EXPECT_EQ(FieldView(record.Rjct.AddtlInf), "card **************** refused, ref 4761739001010118");
  // Sixteen characters, masked or not, do not fit the reason's fifteen: never handed on cut.
  EXPECT_EQ(FieldView(record.Rjct.RjctRsn), "");
  EXPECT_STREQ(shape.fieldFault, "Rjct/RjctRsn is longer than its field");
  EXPECT_EQ(FieldView(record.Rspn.AddtlRspnInf), "PAN:****************.");

  // None of these may be touched. The first is masked already; the second and the last fail the
  // check, spaces or not. The twelve digits add up to 38. The seventeen begin with the number that
  // passes, but the run is judged as a whole and gives 55.
  for (const char* kept : {"476173******0119", "4761739001010118", "476173900101", "47617390010101190",
                           "4761 7390 0101 0118"}) {
    ASSERT_EQ(ReadCaspReply(Reply(std::string("<SvcRspn><Envt><Card><MskdPAN>") + kept +
                                  "</MskdPAN></Card></Envt></SvcRspn>"),
                            record),
              CaspReplyStatus::kReply);
    EXPECT_EQ(FieldView(record.Envt.Card.MskdPAN), kept);
  }

  // Spaces and hyphens between the groups are masked with the digits, so 16 digits and 3
  // separators become 19 stars, while spaces around the number stay. Text split by a comment or
  // CDATA is joined first, and the references &#52; and &#x37; are resolved to 4 and 7. In the
  // last form "12" is a group of its own: it stays readable and doesn't keep the number behind it
  // from being found.
  struct Written {
    std::string card;      // the masked card number's element as the document writes it
    std::string expected;  // what the field holds
  } forms[] = {
      {" 4761739001010119 ", " **************** "},
      {"4761 7390 0101 0119", "*******************"},
      {"4761-7390-0101-0119", "*******************"},
      {"<![CDATA[4761739001010119]]>", "****************"},
      {"4761<![CDATA[7390]]>01010119", "****************"},
      {"4761<!-- x -->739001010119", "****************"},
      {"&#52;&#x37;61739001010119", "****************"},
      {"12 4761 7390 0101 0119", "12 *******************"},
  };
  for (const Written& form : forms) {
    SCOPED_TRACE(form.card);
    ASSERT_EQ(ReadCaspReply(Reply("<SvcRspn><Envt><Card><MskdPAN>" + form.card + "</MskdPAN></Card></Envt></SvcRspn>"),
                            record),
              CaspReplyStatus::kReply);
    EXPECT_EQ(FieldView(record.Envt.Card.MskdPAN), form.expected);
  }

  // The exchange identification is compared with the request's, which the register wrote: a host
  // that names its requests with digits finds its reply.
  ASSERT_EQ(ReadCaspReply(Reply("<Hdr><XchgId>4761739001010119</XchgId></Hdr>"), record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Hdr.XchgId), "4761739001010119");
}

// The identifications and references the register matches to its own records (of a transaction, a
// sale, a reconciliation, a merchant, a terminal, the register) are read as the terminal sent them,
// also where their digits pass the card check, as about one numeric reference in ten of 13 to 19
// digits does; every other field is masked, names and issuer data included. The field decides,
// never what the value looks like.
TEST(CaspCardNumbers, TheRegistersReferencesAreReadWholeEveryOtherFieldMasked) {
  // Both numbers pass the Luhn check, with sums of 30 and 70. They would be masked in a field that
  // isn't exempt, so finding one unchanged shows that the field was the reason.
  const std::string n = "2026121400000121";      // passes the card check
  const std::string merchant = "123456789012347";  // fifteen digits, passes it too
  // Wraps a value in one element per step of the path: "PmtRspn/IssrRefData" gives an IssrRefData
  // inside a PmtRspn. The closing tags are put in front of those already collected, so that they
  // come out in reverse order.
  const auto leaf = [&](const std::string& path, const std::string& value) {
    std::string open, close;
    for (size_t at = 0; at <= path.size();) {
      // Without a further slash find() gives npos, and the minimum turns that into the end of the
      // path. The next start is then one past the size, which ends the loop.
      const size_t slash = std::min(path.find('/', at), path.size());
      const std::string name = path.substr(at, slash - at);
      open += "<" + name + ">";
      close = "</" + name + ">" + close;
      at = slash + 1;
    }
    return open + value + close;
  };
  // Each path gets a branch of its own, so the body has several PmtRspn, Envt and RvslRspn
  // elements in a row. That relies on the lookups searching all sibling branches and not just the
  // first.
  std::string body;
  for (const char* path : {"Cntxt/SaleCntxt/CshrId", "Envt/Acqrr/AcqrrId/Id", "Envt/Mrchnt/CmonNm",
                           "Envt/POI/Id/Id", "PmtRspn/IssrRefData", "PmtRspn/POIRcncltnId", "PmtRspn/POITxId/TxRef",
                           "PmtRspn/SaleTxId/TxRef", "RvslRspn/POIRcncltnId", "RvslRspn/SaleTxId/TxRef",
                           "RvslRspn/IssrRefData", "BalNqryRspn/POITxId/TxRef", "CardAcqstnRspn/POITxId/TxRef"})
    body += leaf(path, n);
  body += leaf("Cntxt/SaleCntxt/InvcNb", n) + leaf("Envt/Mrchnt/Id/ShrtNm", merchant);
  ST_SvcRspn r;
  ASSERT_EQ(ReadCaspReply(Reply("<Hdr><RcptPty><Id>" + n + "</Id></RcptPty></Hdr><SvcRspn>" + body + "</SvcRspn>"), r),
            CaspReplyStatus::kReply);
  const std::string stars(n.size(), '*');
  // The first eleven fields must come through unchanged and the last five masked. The element's
  // name alone doesn't decide: the Id of POI is kept while the Id of AcqrrId is masked, and the
  // merchant's ShrtNm is kept while its CmonNm is masked. The values are views into r, so r must
  // not be read into again before the loop has compared them.
  const struct {
    const char* field;
    std::string_view value;
    std::string expected;
  } fields[] = {
      {"Hdr/RcptPty/Id", FieldView(r.Hdr.RcptPty.Id), n},
      {"SaleCntxt/InvcNb", FieldView(r.Cntxt.InvcNb), n},
      {"Mrchnt/Id/ShrtNm", FieldView(r.Envt.Mrchnt.Id.ShrtNm), merchant},
      {"POI/Id/Id", FieldView(r.Envt.POI.Id.Id), n},
      {"PmtRspn/POIRcncltnId", FieldView(r.PmtRspn.POIRcncltnId), n},
      {"PmtRspn/POITxId/TxRef", FieldView(r.PmtRspn.POITxId.TxRef), n},
      {"PmtRspn/SaleTxId/TxRef", FieldView(r.PmtRspn.SaleTxId.TxRef), n},
      {"RvslRspn/POIRcncltnId", FieldView(r.RvslRspn.POIRcncltnId), n},
      {"RvslRspn/SaleTxId/TxRef", FieldView(r.RvslRspn.SaleTxId.TxRef), n},
      {"BalNqryRspn/POITxId/TxRef", FieldView(r.BalNqryRspn.POITxId.TxRef), n},
      {"CardAcqstnRspn/POITxId/TxRef", FieldView(r.CardAcqstnRspn.POITxId.TxRef), n},
      {"SaleCntxt/CshrId", FieldView(r.Cntxt.CshrId), stars},
      {"Acqrr/AcqrrId/Id", FieldView(r.Envt.Acqrr.AcqrrId.Id), stars},
      {"Mrchnt/CmonNm", FieldView(r.Envt.Mrchnt.CmonNm), stars},
      {"PmtRspn/IssrRefData", FieldView(r.PmtRspn.IssrRefData), stars},
      {"RvslRspn/IssrRefData", FieldView(r.RvslRspn.IssrRefData), stars},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.field;

  // A reconciliation names itself by its identification, which the host gets twice.
  ST_RcncltnRspn reconciliation;
  ASSERT_EQ(ReadCaspReply(Doc("SaleToPOIRcncltnRspn", "<RcncltnRspn>" + leaf("RcncltnRspnData/POIRcncltnId", n) +
                                                          "</RcncltnRspn>"),
                          reconciliation),
            CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(reconciliation.RcncltnRspnData.POIRcncltnId), n);
  // Taken whole, an identification longer than its field is never cut either.
  CaspReplyShape shape;
  // Reuses r, which is possible only because the table of views above is no longer needed. An
  // exempt field escapes the mask but not the length check.
  ASSERT_EQ(ReadCaspReply(Reply("<SvcRspn>" + leaf("PmtRspn/SaleTxId/TxRef", std::string(40, '7')) + "</SvcRspn>"), r,
                          nullptr, &shape),
            CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(r.PmtRspn.SaleTxId.TxRef), "");
  EXPECT_STREQ(shape.fieldFault, "SvcRspn/PmtRspn/SaleTxId/TxRef is longer than its field");
}

TEST(CaspReply, AnExchangeIdentificationLongerThanItsFieldIsSaidSo) {
  ST_SvcRspn record;
  CaspReplyShape shape;
  // Exactly as long as the field allows, so the first read must leave the flag unset; the second
  // has two characters more.
  const std::string id(32, 'a');
  ASSERT_EQ(ReadCaspReply(Reply("<Hdr><XchgId>" + id + "</XchgId></Hdr>"), record, nullptr, &shape),
            CaspReplyStatus::kReply);
  EXPECT_FALSE(shape.exchangeIdTooLong);
  ASSERT_EQ(ReadCaspReply(Reply("<Hdr><XchgId>" + id + "ZZ</XchgId></Hdr>"), record, nullptr, &shape),
            CaspReplyStatus::kReply);
  // The field alone would mislead here: after the cut it equals the 32-character identification.
  // Code that matches replies to requests has to look at this flag as well, or the longer one
  // passes for a match.
  EXPECT_TRUE(shape.exchangeIdTooLong);
  EXPECT_EQ(FieldView(record.Hdr.XchgId), id) << "the field holds what fits; the shape says there was more";
  // White space after the document is layout, not more.
  EXPECT_EQ(ReadCaspReply(kGoodPayment + " \r\n\t", record), CaspReplyStatus::kReply);
}

// --- The process-wide records ------------------------------------------------------------------

TEST(ParseCaspResponse, KindsOutsideTheKnownOnesReadAsServiceResponses) {
  // The record is shared by the whole process and may still hold what another test left, so it is
  // cleared before the first look at it.
  memset(static_cast<void*>(&g_svcRspn), 0, sizeof g_svcRspn);
  ParseCaspResponse(kGoodPayment.c_str(), 7);
  EXPECT_EQ(FieldView(g_svcRspn.Rspn.Rspn), "SUCC");
  // A null text with an unknown kind also goes to the service record and empties it. The earlier
  // "SUCC" must not outlive the call.
  ParseCaspResponse(nullptr, -1);
  EXPECT_EQ(FieldView(g_svcRspn.Rspn.Rspn), "");
}

TEST(ParseCaspResponse, EachKindFillsItsOwnRecord) {
  const std::string device = Doc("SaleToPOIDvcRspn", "<DvcRspn><Rspn><Rspn>SUCC</Rspn></Rspn></DvcRspn>");
  const std::string status = Doc("SaleToPOIMsgStsRspn", "<StsReq><Rspn><Rspn>PART</Rspn></Rspn></StsReq>");
  const std::string event = Doc("SaleToPOIEvtNtfctn", "<EvtNtfctn><EvtNtfctn><RtlrEvt><EvtToNtfy>X</EvtToNtfy>"
                                                      "</RtlrEvt></EvtNtfctn></EvtNtfctn>");
  const std::string reconciliation =
      Doc("SaleToPOIRcncltnRspn", "<RcncltnRspn><Rspn><Rspn>FAIL</Rspn></Rspn></RcncltnRspn>");
  // All four are parsed before anything is checked. A kind that wrote to another's record would
  // thus spoil a value that is looked at below, and the texts differ enough to show it.
  ParseCaspResponse(reconciliation.c_str(), kReconciliationResponse);
  ParseCaspResponse(device.c_str(), kDeviceResponse);
  ParseCaspResponse(status.c_str(), kMessageStatusResponse);
  ParseCaspResponse(event.c_str(), kEventNotification);
  EXPECT_EQ(FieldView(g_rcncltnRspn.Rspn.Rspn), "FAIL");
  EXPECT_EQ(FieldView(g_dvcRspn.Rspn.Rspn), "SUCC");
  EXPECT_EQ(FieldView(g_msgStsRspn.Rspn.Rspn), "PART");
  EXPECT_EQ(FieldView(g_evtNtfctn.EvtNtfctn.RtlrEvt.EvtToNtfy), "X");
}

// The stored replies of the fuzz corpus are pretty-printed the way terminals send them.
TEST(CaspReply, RealisticPaymentReplyReadsThroughItsLayout) {
  ST_SvcRspn record;
  // The directory comes from the build through TB_READER_CORPUS_DIR. The values expected below are
  // those of the stored file, so a change to that file has to be made here too.
  std::string text = tbtest::ReadFile(std::string(TB_READER_CORPUS_DIR) + "/service_payment.xml");
  ASSERT_EQ(ReadCaspReply(text, record), CaspReplyStatus::kReply);
  EXPECT_EQ(FieldView(record.Hdr.RcptPty.Id), "HKF511625376");
  EXPECT_EQ(FieldView(record.Rspn.Rspn), "SUCC");
  EXPECT_EQ(FieldView(record.PmtRspn.RtlrPmtRslt.ReqdTx.TxDtls.TtlAmt), "52.80");
  EXPECT_EQ(FieldView(record.PmtRspn.RtlrPmtRslt.TxRspn.AuthstnRslt.AuthstnCd), "0A7Q21");
  EXPECT_EQ(FieldView(record.PmtRspn.ValAddedTax.Labl), "VAT20");
  EXPECT_EQ(FieldView(record.Envt.Mrchnt.Id.ShrtNm), "TBGROC");
  EXPECT_EQ(FieldView(record.CnttTp), "DATA");
}

// --- The path primitive ------------------------------------------------------------------------

TEST(GetXmlNodeText, FindsFallsBackAndReportsAbsence) {
  CaspDocument document;
  // The creation time is left out, so the document loads as kReply and the rejection root can be
  // searched like any other.
  ASSERT_EQ(document.load(Rejection(false)), CaspReplyStatus::kReply);
  // Starts with old text, so that a call which finds nothing has to show that it clears the field.
  char field[16] = "stale";
  EXPECT_EQ(GetXmlNodeText(document, "/Document/SaleToPOIMsgRjctn/Hdr/MsgFctn", field, sizeof field), 0);
  EXPECT_STREQ(field, "RJCT");
  // The path names the service reply's root, which this document lacks. The value is found below
  // the rejection root instead, and the result is 0 as for a direct hit.
  EXPECT_EQ(GetXmlNodeText(document, "/Document/SaleToPOISvcRspn/Rjct/RjctRsn", field, sizeof field), 0);
  EXPECT_STREQ(field, "UNPR");
  // The fallback applies to the service root only. For the device root the result is -1, and the
  // field is emptied instead of keeping the "UNPR" from the call before.
  EXPECT_EQ(GetXmlNodeText(document, "/Document/SaleToPOIDvcRspn/Rjct/RjctRsn", field, sizeof field), -1);
  EXPECT_STREQ(field, "");
  // The size passed may be smaller than the buffer and counts the terminator. The joined text
  // starts with the protocol name and goes on with the time, of which nothing fits.
  EXPECT_EQ(GetXmlNodeText(document, "/Document/SaleToPOIMsgRjctn/Hdr/Tracblt", field, 5), 0);
  EXPECT_STREQ(field, "CASP") << "joined text of the trace block, cut to 4 bytes";
}

}  // namespace
