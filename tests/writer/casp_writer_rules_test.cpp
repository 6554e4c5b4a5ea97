// The rules the golden documents do not show on their own: defaults a header supplies, elements
// left out whatever the record holds, the shared display content, the print log line, and the
// refusal of what would not fit.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "casp_fixtures.h"
#include "exchange/casp_writer.h"
#include "exchange/casp_writer_blocks.h"
#include "exchange/service_types.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "test_support.h"

namespace {

using tb::CopyText;

// A message buffer of the workers' size, pre-filled with junk so a writer that leaves text
// behind shows it.
struct Buffer {
  Buffer() { std::memset(data.get(), 'J', kCaspMessageBufferSize); }
  std::unique_ptr<char[]> data = std::make_unique<char[]>(kCaspMessageBufferSize);
  char* get() { return data.get(); }
  std::string text() { return std::string(data.get(), strnlen(data.get(), kCaspMessageBufferSize)); }
};

template <class Record, class Writer>
std::string Written(Writer writer, Record record) {
  Buffer out;
  EXPECT_TRUE(writer(record, out.get(), kCaspMessageBufferSize));
  return out.text();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A digit where the shape has '#', a lowercase hexadecimal digit where it has '%', '+' or '-'
// where it has '~';
// every other character as it stands.
bool MatchesShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (shape[i]) {
      case '#': if (c < '0' || c > '9') return false; break;
      case '%': if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false; break;
      case '~': if (c != '+' && c != '-') return false; break;
      default: if (c != shape[i]) return false;
    }
  }
  return true;
}

TEST(CaspHeader, AnEmptyServiceHeaderGetsTimeEndFlagAndIdentificationAndBothPartyTags) {
  ST_BalNqryReq record{};
  std::string text = Written(PackBalanceInquiry, record);
  std::string shape =
      "<?xml version=\"1.0\"?>\r\n<Document><SaleToPOISvcReq><Hdr>"
      "<CreDtTm>####-##-##T##:##:##.###~####</CreDtTm><endFlag>true</endFlag>"
      "<XchgId>%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%</XchgId>"
      "<InitgPty></InitgPty><RcptPty></RcptPty></Hdr><SctyTrlr></SctyTrlr><SvcReq>";
  EXPECT_TRUE(MatchesShape(text.substr(0, shape.size()), shape)) << text;
  EXPECT_EQ(text.substr(text.size() - 31), "</SaleToPOISvcReq></Document>\r\n");
}

TEST(CaspHeader, KeepsAGivenEndFlagAndDropsAnAddressWithoutValue) {
  ST_BalNqryReq record = writertest::BalanceInquiryRecord();
  CopyText(record.Hdr.endFlag, "false");
  CopyText(record.Hdr.RcptPty.RmotAccs.NtwkTp, "IPNW");
  CopyText(record.Hdr.RcptPty.RmotDvcAccs.AccsDvcTp, "USB_DEVICE");
  std::string text = Written(PackBalanceInquiry, record);
  EXPECT_TRUE(Contains(text, "<endFlag>false</endFlag>"));
  EXPECT_FALSE(Contains(text, "RmotAccs"));
  EXPECT_FALSE(Contains(text, "RmotDvcAccs"));
}

TEST(CaspHeader, TraceBlockNeedsATraceTimeAndAlwaysCarriesRelayTags) {
  ST_NfcTagReq record = writertest::NFCTagRecord();
  record.Hdr.Tracblt.TracDtTmIn[0] = '\0';
  record.Hdr.Tracblt.TracDtTmOut[0] = '\0';
  EXPECT_FALSE(Contains(Written(PackNFCTag, record), "Tracblt"));

  record = writertest::NFCTagRecord();
  record.Hdr.Tracblt.RlayId.Id[0] = '\0';
  record.Hdr.Tracblt.TracDtTmOut[0] = '\0';
  EXPECT_TRUE(Contains(Written(PackNFCTag, record),
                       "<Tracblt><PrtcolVrsn>5.0</PrtcolVrsn><RlayId></RlayId>"
                       "<TracDtTmIn>2024-03-05T14:07:09.046+0800</TracDtTmIn></Tracblt></Hdr>"));
}

TEST(CaspHeader, DeviceDeclarationNamesTheEncodingAndServiceDeclarationsDoNot) {
  for (const auto& kind : writertest::kAllKinds) {
    std::string text = kind.pack();
    bool device = Contains(text, "<SaleToPOIDvcReq>") || Contains(text, "<SaleToPOIAbrt>");
    std::string declaration = device ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Document>"
                                     : "<?xml version=\"1.0\"?>\r\n<Document>";
    EXPECT_EQ(text.rfind(declaration, 0), 0u) << kind.name;
    EXPECT_EQ(Contains(text, "<serviceType>"), !device) << kind.name;
  }
}

TEST(PaymentFamily, CompletesTheRecordItWasGiven) {
  ST_PmtReq record = writertest::PaymentRecord();
  record.Hdr.CreDtTm[0] = record.Hdr.XchgId[0] = record.PmtTx.TxId.TxDtTm[0] = '\0';
  Buffer out;
  ASSERT_TRUE(PackPayment(record, out.get(), kCaspMessageBufferSize));
  std::string text = out.text();
  EXPECT_EQ(strlen(record.Hdr.XchgId), 32u);
  EXPECT_EQ(strlen(record.Hdr.CreDtTm), 28u);
  EXPECT_EQ(strlen(record.PmtTx.TxId.TxDtTm), 28u);
  EXPECT_TRUE(Contains(text, std::string("<XchgId>") + record.Hdr.XchgId + "</XchgId>"));
  EXPECT_TRUE(Contains(text, std::string("<TxId><TxDtTm>") + record.PmtTx.TxId.TxDtTm + "</TxDtTm>"));
}

TEST(PaymentFamily, WritesThePaymentTokenOnlyWhenPresent) {
  ST_PmtReq record = writertest::PaymentRecord();
  record.PmtTx.Tkn[0] = '\0';
  EXPECT_FALSE(Contains(Written(PackPayment, record), "CstmrTkn"));
  record = writertest::PreauthCompletionRecord();
  record.PmtTx.Tkn[0] = '\0';
  EXPECT_TRUE(Contains(Written(PackPreauthCompletion, record), "<PmtTx><CstmrTkn></CstmrTkn><OrgnlTx>"));
}

// Values a terminal's parser reads back exactly as the host gave them.
TEST(PaymentFamily, EscapedValuesReadBackAsGiven) {
  std::string text = writertest::kAllKinds[0].pack();
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  auto read = [&](const char* path) {
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context);
    std::string value;
    if (found && found->nodesetval && found->nodesetval->nodeNr == 1) {
      xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
      value = reinterpret_cast<const char*>(content);
      xmlFree(content);
    }
    xmlXPathFreeObject(found);
    return value;
  };
  EXPECT_EQ(read("//SaleCntxt/CshrId"), "Ann & <Bob>");
  EXPECT_EQ(read("//RcptPty/ShrtNm"), "Pay & Go <Main>");
  EXPECT_EQ(read("//ValAddedTax/Labl"), "VAT<20%>");
  EXPECT_EQ(read("//SaleItm/PdctDesc"), "Fish & Chips");
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
}

TEST(DeviceRequests, EmptyFieldsLeaveTheirFixedTagsStanding) {
  ST_AbrtReq abort{};
  std::string text = Written(PackAbort, abort);
  EXPECT_TRUE(Contains(text, "<SctyTrlr></SctyTrlr><Abrt><Cntxt /><Envt /><SysAbrt></SysAbrt></Abrt></SaleToPOIAbrt>"));
  EXPECT_FALSE(Contains(text, "Tracblt"));
  ST_TrnsmssnReq transmission{};
  EXPECT_TRUE(Contains(Written(PackTransmission, transmission),
                       "<DvcReq><Cntxt /><Envt /><TrnsmssnReq><DstnAdr><Adr></Adr></DstnAdr></TrnsmssnReq></DvcReq>"));
}

TEST(InquiryRequests, EmptyFieldsLeaveTheirFixedTagsStanding) {
  ST_RcncltnReq reconciliation{};
  EXPECT_TRUE(Contains(Written(PackReconciliation, reconciliation), "<RcncltnReq><Cntxt /><Envt /><RcncltnReqData /></RcncltnReq>"));
  CopyText(reconciliation.RcncltnTp, "SAME");
  EXPECT_TRUE(Contains(Written(PackReconciliation, reconciliation), "<RcncltnReqData><RcncltnTp>SAME</RcncltnTp></RcncltnReqData>"));
  ST_CardAcqstnReq card{};
  EXPECT_TRUE(Contains(Written(PackCardAuthentication, card), "<SvcReq><CardAcqstnReq><SaleTxId></SaleTxId></CardAcqstnReq><Cntxt /><Envt /></SvcReq>"));
  ST_MsgStsReq status{};
  EXPECT_TRUE(Contains(Written(PackMessageStatus, status), "<StsReq><Cntxt /><Envt /><MsgStsReqData><InitgPty></InitgPty></MsgStsReqData></StsReq>"));
}

class SharedContent : public ::testing::Test {
 protected:
  void TearDown() override { writertest::SetDisplayContent(""); }
};

TEST_F(SharedContent, DisplayAndPrintSendTheSharedContentElseTheirOwnElseNone) {
  ST_DispReq display = writertest::DisplayRecord();
  EXPECT_TRUE(Contains(Written(PackDisplay, display), "<InfQlfr>DISP</InfQlfr><MsgCntt>never-sent</MsgCntt>"));
  display.OutptCntt.MsgCntt[0] = '\0';
  EXPECT_TRUE(Contains(Written(PackDisplay, display), "<InfQlfr>DISP</InfQlfr><MsgDstn>"));

  writertest::SetDisplayContent("shared");
  ST_PrtReq print = writertest::PrintRecord();
  EXPECT_TRUE(Contains(Written(PackPrint, print), "<MsgCntt>shared</MsgCntt>"));
  // Reading leaves the content for the next request.
  EXPECT_TRUE(Contains(Written(PackDisplay, display), "<MsgCntt>shared</MsgCntt>"));
}

class PrintLog : public SharedContent {
 protected:
  void SetUp() override { SetLogEnabled(true); }
  void TearDown() override {
    SetLogEnabled(false);
    SharedContent::TearDown();
  }
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_{dir_.path()};
};

// The text is logged up to 4096 characters; a longer print message only by its length.
TEST_F(PrintLog, LongPrintMessagesAreLoggedByLengthOnly) {
  ST_PrtReq print = writertest::PrintRecord();
  print.OutptCntt.MsgCntt[0] = '\0';
  size_t frame = Written(PackPrint, print).size();
  for (size_t length : {size_t{4096}, size_t{4097}}) {
    writertest::SetDisplayContent(std::string(length - frame - std::strlen("<MsgCntt></MsgCntt>"), 'x').c_str());
    tbtest::DebugOutputCapture capture;
    Buffer out;
    ASSERT_TRUE(PackPrint(print, out.get(), kCaspMessageBufferSize));
    ASSERT_EQ(out.text().size(), length);
    std::string logged = capture.joined();
    if (length == 4096) {
      EXPECT_EQ(logged.rfind("PackPrint(4096):\n<?xml", 0), 0u) << logged.substr(0, 40);
    } else {
      EXPECT_EQ(logged, "PackPrint(4097)");
    }
  }
}

// ---- refusals: nothing past the buffer, nothing cut ----

TEST(Refusal, ADocumentFitsExactlyOrIsRefusedWhole) {
  std::string full = writertest::kAllKinds[0].pack();
  for (size_t size : {full.size() + 1, full.size(), full.size() / 2, size_t{1}}) {
    ST_PmtReq record = writertest::PaymentRecord();
    std::vector<char> out(size, 'J');
    bool written = PackPayment(record, out.data(), out.size());
    EXPECT_EQ(written, size > full.size()) << size;
    EXPECT_EQ(std::string(out.data()), written ? full : std::string()) << size;
  }
}

TEST_F(SharedContent, DisplayContentOfAmpersandsThatCannotFitIsRefused) {
  {
    std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
    std::memset(g_displayContent, '&', kDisplayContentSize - 1);
    g_displayContent[kDisplayContentSize - 1] = '\0';
  }
  Buffer out;
  EXPECT_FALSE(PackDisplay(writertest::DisplayRecord(), out.get(), kCaspMessageBufferSize));
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(PackPrint(writertest::PrintRecord(), out.get(), kCaspMessageBufferSize));
  EXPECT_EQ(out.text(), "");

  // Shared content with no terminator at all is refused too, not read past.
  {
    std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
    std::memset(g_displayContent, 'a', kDisplayContentSize);
  }
  EXPECT_FALSE(PackDisplay(writertest::DisplayRecord(), out.get(), kCaspMessageBufferSize));
  EXPECT_EQ(out.text(), "");
}

// Each written text field at its full width (no terminator inside) is refused; one character
// less is written.
template <size_t N>
void Fill(char (&field)[N], bool terminated) {
  std::memset(field, 'w', N);
  if (terminated) field[N - 1] = '\0';
}

TEST(Refusal, EveryTextFieldAtItsFullWidthIsRefusedAndOneLessIsWritten) {
  using Setter = void (*)(ST_PmtReq&, bool);
#define FIELD(path) {#path, [](ST_PmtReq& r, bool t) { Fill(r.path, t); }}
  const std::pair<const char*, Setter> fields[] = {
      FIELD(Hdr.CreDtTm), FIELD(Hdr.endFlag), FIELD(Hdr.XchgId), FIELD(Hdr.InitgPty.Id), FIELD(Hdr.InitgPty.Tp),
      FIELD(Hdr.MsgFctn), FIELD(Hdr.PrtcolVrsn), FIELD(Hdr.RcptPty.Id), FIELD(Hdr.RcptPty.RmotAccs.AdrVal),
      FIELD(Hdr.RcptPty.RmotAccs.NtwkTp), FIELD(Hdr.RcptPty.OrgServiceId), FIELD(Hdr.RcptPty.OrgPkgName),
      FIELD(Hdr.RcptPty.ServiceId), FIELD(Hdr.RcptPty.PkgName), FIELD(Hdr.RcptPty.ShrtNm), FIELD(Hdr.RcptPty.Tp),
      FIELD(Hdr.serviceType), FIELD(CnttTp), FIELD(Cntxt.CardDataNtryMd), FIELD(Cntxt.CshrId),
      FIELD(Cntxt.AddtlSaleData), FIELD(Cntxt.InvcNb), FIELD(Cntxt.ShftNb), FIELD(Envt.PAN), FIELD(Envt.Trck1),
      FIELD(Envt.Trck2), FIELD(Envt.Trck3), FIELD(Envt.XpryDt), FIELD(Envt.Cvv2), FIELD(Envt.AdrLine),
      FIELD(Envt.PstCd), FIELD(Envt.EmailAdr), FIELD(Envt.MSISDN[0]), FIELD(Envt.Cpblties[0].AvlblFrmt),
      FIELD(Envt.Cpblties[0].Dstn), FIELD(PmtTx.Tkn), FIELD(PmtTx.SaleRefId), FIELD(PmtTx.TxDtls.AcctTp),
      FIELD(PmtTx.TxDtls.AmtQlfr), FIELD(PmtTx.TxDtls.ReqdAmt), FIELD(PmtTx.TxDtls.AuthrsdAmt),
      FIELD(PmtTx.TxDtls.Ccy), FIELD(PmtTx.TxDtls.TtlAmt), FIELD(PmtTx.TxDtls.DtldAmt.CshBck),
      FIELD(PmtTx.TxDtls.DtldAmt.Grtty), FIELD(PmtTx.TxDtls.DtldAmt.ValAddedTax[0].Amt),
      FIELD(PmtTx.TxDtls.DtldAmt.ValAddedTax[0].Labl), FIELD(PmtTx.TxDtls.DtldAmt.Fees[0].Amt),
      FIELD(PmtTx.TxDtls.SaleItm[0].PdctAmt), FIELD(PmtTx.TxDtls.SaleItm[0].PdctCd),
      FIELD(PmtTx.TxDtls.SaleItm[0].PdctDesc), FIELD(PmtTx.TxDtls.SaleItm[0].PdctQty),
      FIELD(PmtTx.TxDtls.SaleItm[0].UnitOfMeasr), FIELD(PmtTx.TxDtls.SaleItm[0].UnitPric),
      FIELD(PmtTx.TxDtls.SaleItm[0].ValAddedTax), FIELD(PmtTx.TxId.TxDtTm), FIELD(PmtTx.TxId.TxRef),
      FIELD(PmtTx.TxTp), FIELD(SvcCntt),
  };
#undef FIELD
  for (const auto& [name, set] : fields) {
    for (bool terminated : {true, false}) {
      ST_PmtReq record = writertest::PaymentRecord();
      set(record, terminated);
      Buffer out;
      EXPECT_EQ(PackPayment(record, out.get(), kCaspMessageBufferSize), terminated) << name;
      if (!terminated) {
        EXPECT_EQ(out.text(), "") << name;
      }
    }
  }
}

TEST(Refusal, ACountAboveItsBlockIsRefusedAndANegativeOneWritesNothing) {
  ST_PmtReq record = writertest::PaymentRecord();
  record.PmtTx.TxDtls.SaleItmCount = kMaxSaleItems + 1;
  Buffer out;
  EXPECT_FALSE(PackPayment(record, out.get(), kCaspMessageBufferSize));
  EXPECT_EQ(out.text(), "");

  record = writertest::PaymentRecord();
  record.Envt.MobDataCount = -3;
  record.PmtTx.TxDtls.DtldAmt.FeesCount = -1;
  std::string text = Written(PackPayment, record);
  EXPECT_FALSE(Contains(text, "MobData"));
  EXPECT_FALSE(Contains(text, "Fees"));

  ST_MsgStsReq status = writertest::MessageStatusRecord();
  status.SplmtryDataCount = kMaxSupplementaryEntries + 1;
  EXPECT_FALSE(PackMessageStatus(status, out.get(), kCaspMessageBufferSize));
}

}  // namespace
