#include "casp_fixtures.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "exchange/casp_writer.h"
#include "exchange/service_types.h"
#include "platform/text.h"
#include "runtime/process_objects.h"

using tb::CopyText;

namespace writertest {

void FillHeader(ST_CaspHeader& header, const char* messageFunction, const char* serviceType) {
  CopyText(header.CreDtTm, "2024-03-05T14:07:09.045+0800");
  CopyText(header.XchgId, "3f2a9c1e0b7d4e5fa1c2d3e4f5061728");
  CopyText(header.InitgPty.Id, "HKF511625376");
  CopyText(header.InitgPty.Tp, "MERC");
  CopyText(header.MsgFctn, messageFunction);
  CopyText(header.PrtcolVrsn, "5.0");
  CopyText(header.RcptPty.Id, "PX7-00042");
  CopyText(header.RcptPty.ServiceId, "svc-01");
  CopyText(header.RcptPty.PkgName, "com.example.pay");
  CopyText(header.RcptPty.ShrtNm, "Pay & Go <Main>");
  CopyText(header.serviceType, serviceType);
}

void FillTrace(ST_Tracblt& trace) {
  CopyText(trace.PrtcolNm, "never-sent");
  CopyText(trace.PrtcolVrsn, "5.0");
  CopyText(trace.RlayId.Id, "HKF511625376");
  CopyText(trace.TracDtTmIn, "2024-03-05T14:07:09.046+0800");
  CopyText(trace.TracDtTmOut, "2024-03-05T14:07:09.047+0800");
}

namespace {

void FillCard(ST_Envt& envt) {
  CopyText(envt.PAN, kPan);
  CopyText(envt.Trck1, kTrack1);
  CopyText(envt.Trck2, kTrack2);
  CopyText(envt.Trck3, kTrack3);
  CopyText(envt.XpryDt, kExpiry);
  CopyText(envt.Cvv2, kCvv2);
}

// The fields every payment-family class fills the same way.
ST_PmtReq PmtReqBase(const char* serviceType) {
  ST_PmtReq r{};
  FillHeader(r.Hdr, "SFSQ", serviceType);
  CopyText(r.CnttTp, "DATA");
  CopyText(r.Cntxt.CshrId, "Ann & <Bob>");
  CopyText(r.PmtTx.SaleRefId, "SALE-0001");
  CopyText(r.PmtTx.TxDtls.AcctTp, "CRDT");
  CopyText(r.PmtTx.TxDtls.Ccy, "EUR");
  CopyText(r.PmtTx.TxDtls.TtlAmt, "12.50");
  CopyText(r.PmtTx.TxDtls.DtldAmt.Grtty, "1.00");
  CopyText(r.PmtTx.TxId.TxDtTm, "2024-03-05T14:07:09.045+0800");
  CopyText(r.PmtTx.TxId.TxRef, "SALE-0001");
  CopyText(r.PmtTx.TxTp, "CRDP");
  CopyText(r.SvcCntt, "FSPQ");
  return r;
}

void FillOriginal(ST_OrgnlTx& original) {
  CopyText(original.IssrRefData, "ISS-77");
  CopyText(original.SaleRefId, "SALE-0000");
  CopyText(original.TxId.TxDtTm, "2024-03-04T09:00:00.000+0800");
  CopyText(original.TxId.TxRef, "SALE-0000");
}


template <class Record>
std::string PackWith(bool (*writer)(Record&, char*, size_t), Record record) {
  auto buffer = std::make_unique<char[]>(kCaspMessageBufferSize);
  if (!writer(record, buffer.get(), kCaspMessageBufferSize)) return {};
  return std::string(buffer.get());
}

template <class Record>
std::string PackWith(bool (*writer)(const Record&, char*, size_t), const Record& record) {
  auto buffer = std::make_unique<char[]>(kCaspMessageBufferSize);
  if (!writer(record, buffer.get(), kCaspMessageBufferSize)) return {};
  return std::string(buffer.get());
}

}  // namespace

// Payment: full card data, a customer token, the remembered LAN route, and one entry in every
// repeated block (sale item elements go out PdctCd first).
ST_PmtReq PaymentRecord() {
  ST_PmtReq r = PmtReqBase("Purchase");
  CopyText(r.Hdr.RcptPty.RmotAccs.AdrVal, "192.168.1.20");
  CopyText(r.Hdr.RcptPty.RmotAccs.NtwkTp, "IPNW");
  CopyText(r.Cntxt.CardDataNtryMd, "MGST");
  CopyText(r.Cntxt.InvcNb, "INV-9");
  FillCard(r.Envt);
  CopyText(r.Envt.AdrLine, "1 High St");
  CopyText(r.Envt.PstCd, "AB1 2CD");
  CopyText(r.Envt.EmailAdr, "a@example.com");
  r.Envt.MobDataCount = 1;
  CopyText(r.Envt.MSISDN[0], "+15550100");
  r.Envt.CpbltieCount = 1;
  CopyText(r.Envt.Cpblties[0].AvlblFrmt, "TEXT");
  CopyText(r.Envt.Cpblties[0].Dstn, "CDSP");
  CopyText(r.PmtTx.Tkn, "TOK-1");
  CopyText(r.PmtTx.IssrRefData, "never-sent");
  CopyText(r.PmtTx.SvcAttr, "IRES");
  CopyText(r.PmtTx.OrgnlTx.AuthstnCd, "never-sent");
  CopyText(r.PmtTx.TxDtls.DtldAmt.CshBck, "5.00");
  r.PmtTx.TxDtls.DtldAmt.ValAddedTaxCount = 2;
  CopyText(r.PmtTx.TxDtls.DtldAmt.ValAddedTax[0].Amt, "2.00");
  CopyText(r.PmtTx.TxDtls.DtldAmt.ValAddedTax[0].Labl, "VAT<20%>");
  r.PmtTx.TxDtls.DtldAmt.FeesCount = 1;
  CopyText(r.PmtTx.TxDtls.DtldAmt.Fees[0].Amt, "0.30");
  r.PmtTx.TxDtls.SaleItmCount = 2;
  ST_SaleItm& item = r.PmtTx.TxDtls.SaleItm[0];
  CopyText(item.PdctAmt, "12.50");
  CopyText(item.PdctCd, "SKU-1");
  CopyText(item.PdctDesc, "Fish & Chips");
  CopyText(item.PdctQty, "1");
  CopyText(item.UnitOfMeasr, "PIEC");
  CopyText(item.UnitPric, "12.50");
  CopyText(item.ValAddedTax, "2.00");
  CopyText(r.PmtTx.TxDtls.SaleItm[1].PdctAmt, "no code, not sent");
  return r;
}

// Pre-authorisation: no card data beyond expiry and CVV2 (so "<Envt />"), no token (the
// CstmrTkn tags still go out), an invoice number without a cashier ("<Cntxt />").
ST_PmtReq PreauthRecord() {
  ST_PmtReq r = PmtReqBase("PreAuth");
  std::memset(&r.Cntxt, 0, sizeof r.Cntxt);
  CopyText(r.Cntxt.InvcNb, "INV-10");
  CopyText(r.Envt.XpryDt, kExpiry);
  CopyText(r.Envt.Cvv2, kCvv2);
  CopyText(r.PmtTx.SvcAttr, "IRES");
  CopyText(r.PmtTx.TxDtls.AmtQlfr, "INCR");
  CopyText(r.PmtTx.TxDtls.DtldAmt.CshBck, "2.00");
  CopyText(r.PmtTx.TxTp, "RESA");
  return r;
}

// Completion: the original transaction, the USB route, track 2 only.
ST_PmtReq PreauthCompletionRecord() {
  ST_PmtReq r = PmtReqBase("PreAuth Completion");
  CopyText(r.Hdr.RcptPty.RmotDvcAccs.AdrVal, "ttyUSB0");
  CopyText(r.Hdr.RcptPty.RmotDvcAccs.AccsDvcTp, "USB_DEVICE");
  CopyText(r.Cntxt.InvcNb, "INV-11");
  CopyText(r.Envt.Trck2, kTrack2);
  CopyText(r.PmtTx.Tkn, "TOK-2");
  CopyText(r.PmtTx.IssrRefData, "ISS-77");
  CopyText(r.PmtTx.SvcAttr, "PRES");
  FillOriginal(r.PmtTx.OrgnlTx);
  return r;
}

// Refund: original-transaction fields all absent (OrgnlTx with empty POIId and TxId), a token
// and a service attribute the refund never sends.
ST_PmtReq RefundRecord() {
  ST_PmtReq r = PmtReqBase("Refund");
  CopyText(r.Cntxt.InvcNb, "INV-12");
  CopyText(r.PmtTx.Tkn, "never-sent");
  CopyText(r.PmtTx.SvcAttr, "never-sent");
  CopyText(r.PmtTx.TxDtls.AmtQlfr, "MAXI");
  CopyText(r.PmtTx.TxTp, "RFND");
  return r;
}

// Authorisation adjustment: a replacement amount, the Bluetooth route.
ST_PmtReq AuthorizationAdjustmentRecord() {
  ST_PmtReq r = PmtReqBase("Auth Adjustment");
  CopyText(r.Hdr.RcptPty.RmotDvcAccs.AdrVal, "00:1A:7D:DA:71:13");
  CopyText(r.Hdr.RcptPty.RmotDvcAccs.AccsDvcTp, "BLUETOOTH_MAC");
  CopyText(r.Cntxt.InvcNb, "INV-13");
  CopyText(r.PmtTx.Tkn, "TOK-3");
  CopyText(r.PmtTx.IssrRefData, "ISS-77");
  CopyText(r.PmtTx.SvcAttr, "URES");
  FillOriginal(r.PmtTx.OrgnlTx);
  CopyText(r.PmtTx.OrgnlTx.AuthstnCd, "A1B2C3");
  CopyText(r.PmtTx.OrgnlTx.POIId.Id, "POI-5");
  CopyText(r.PmtTx.TxDtls.AmtQlfr, "RPLT");
  CopyText(r.PmtTx.TxDtls.ReqdAmt, "15.00");
  return r;
}

// Reversal: RvsdAmt goes out before RvslTx; the record's TxDtls never does.
ST_RvslReq ReversalRecord() {
  ST_RvslReq r{};
  FillHeader(r.Hdr, "SFSQ", "Reversal");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.Cntxt.CshrId, "Ann & <Bob>");
  CopyText(r.Cntxt.InvcNb, "INV-14");
  CopyText(r.RvslRsn, "CUSC");
  CopyText(r.RvslTx.IssrRefData, "ISS-77");
  FillOriginal(r.RvslTx.OrgnlTx);
  CopyText(r.RvslTx.TxDtls.TtlAmt, "never-sent");
  CopyText(r.RvslTx.TxId.TxDtTm, "2024-03-05T14:07:09.050+0800");
  CopyText(r.RvslTx.TxId.TxRef, "SALE-0002");
  CopyText(r.RvslTx.TxTp, "RESA");
  CopyText(r.RvsdAmt, "12.50");
  CopyText(r.SvcCntt, "FSRQ");
  return r;
}

// Card authentication: Cntxt and Envt follow CardAcqstnReq.
ST_CardAcqstnReq CardAuthenticationRecord() {
  ST_CardAcqstnReq r{};
  FillHeader(r.Hdr, "SFSQ", "Card Auth");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.Cntxt.CshrId, "C-7");
  CopyText(r.Envt.PAN, kPan);
  CopyText(r.Envt.XpryDt, kExpiry);
  CopyText(r.Envt.Cvv2, kCvv2);
  CopyText(r.SaleTxId.TxDtTm, "2024-03-05T14:07:09.048+0800");
  CopyText(r.SaleTxId.TxRef, "CA-1");
  CopyText(r.SvcCntt, "FSAQ");
  return r;
}

// Balance inquiry without account fields: the BalNqryReq and PmtAcctReq tags still go out.
ST_BalNqryReq BalanceInquiryRecord() {
  ST_BalNqryReq r{};
  FillHeader(r.Hdr, "SFSQ", "BalanceInquiry");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.Cntxt.CshrId, "C-8");
  CopyText(r.SvcCntt, "FSIQ");
  return r;
}

// Reconciliation: the data elements go out as AcqrrId, POIRcncltnId, RcncltnTp.
ST_RcncltnReq ReconciliationRecord() {
  ST_RcncltnReq r{};
  FillHeader(r.Hdr, "SFSQ", "Reconciliation");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.RcncltnTp, "SAME");
  CopyText(r.AcqrrId, "ACQ-1");
  CopyText(r.POIRcncltnId, "R-20");
  CopyText(r.SvcCntt, "FSIP");
  return r;
}

// Message status as its class fills it: no SvcCntt; one supplementary entry.
ST_MsgStsReq MessageStatusRecord() {
  ST_MsgStsReq r{};
  FillHeader(r.Hdr, "SSMQ", "Message Status");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.MsgStsReqData.DocQlfr, "CRCP");
  CopyText(r.MsgStsReqData.XchgId, "00112233445566778899aabbccddeeff");
  CopyText(r.MsgStsReqData.InitgPty.Id, "HKF511625376");
  CopyText(r.MsgStsReqData.RctRprntFlg, "true");
  r.SplmtryDataCount = 1;
  CopyText(r.PlcAndNm[0], "a<b>");
  return r;
}

// Display: the shared content wins over the record's MsgCntt; RspnReqrdFlg, RspnMd and DocQlfr
// are never sent; the header carries a trace block and no serviceType.
ST_DispReq DisplayRecord() {
  ST_DispReq r{};
  FillHeader(r.Hdr, "SDDR", "Display");
  FillTrace(r.Hdr.Tracblt);
  CopyText(r.CnttTp, "DATA");
  CopyText(r.OutptCntt.Frmt, "HTML");
  CopyText(r.OutptCntt.InfQlfr, "DISP");
  CopyText(r.OutptCntt.MsgDstn, "CDSP");
  CopyText(r.OutptCntt.RspnReqrdFlg, "never-sent");
  CopyText(r.OutptCntt.MsgCntt, "never-sent");
  CopyText(r.RspnMd, "never-sent");
  CopyText(r.DocQlfr, "never-sent");
  CopyText(r.SvcCntt, "DDYQ");
  return r;
}

// Print: no shared content, so the record's MsgCntt goes out; no trace block.
ST_PrtReq PrintRecord() {
  ST_PrtReq r{};
  FillHeader(r.Hdr, "SFSQ", "Printer");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.OutptCntt.Frmt, "html");
  CopyText(r.OutptCntt.InfQlfr, "RCPT");
  CopyText(r.OutptCntt.MsgDstn, "CRCP");
  CopyText(r.OutptCntt.RspnReqrdFlg, "true");
  CopyText(r.OutptCntt.MsgCntt, "<p>Receipt & copy</p>");
  CopyText(r.RspnMd, "PEND");
  CopyText(r.DocQlfr, "CRCP");
  CopyText(r.SvcCntt, "DPRQ");
  return r;
}

// Transmission without destination address: the DstnAdr and Adr tags still go out.
ST_TrnsmssnReq TransmissionRecord() {
  ST_TrnsmssnReq r{};
  FillHeader(r.Hdr, "SFSQ", "Transmit Message");
  CopyText(r.CnttTp, "DATA");
  CopyText(r.MaxTrnsmssnTm, "30");
  CopyText(r.MsgToSnd, "SGVsbG8gJiA8d29ybGQ+");
  CopyText(r.SvcCntt, "DCOQ");
  return r;
}

// NFC tag: SvcCntt goes out after NfcTagReq.
ST_NfcTagReq NFCTagRecord() {
  ST_NfcTagReq r{};
  FillHeader(r.Hdr, "SDDR", "NFCTag");
  FillTrace(r.Hdr.Tracblt);
  CopyText(r.CnttTp, "DATA");
  CopyText(r.SvcCntt, "DNTQ");
  CopyText(r.MaxWtgTm, "60");
  CopyText(r.MsgCntt, "Tap <card> & wait");
  CopyText(r.ReadCount, "1");
  return r;
}

// Abort: no SvcCntt; the recipient comes from the aborted exchange (no ShrtNm), the header's
// serviceType is never sent.
ST_AbrtReq AbortRecord() {
  ST_AbrtReq r{};
  FillHeader(r.Hdr, "SSAB", "never-sent");
  std::memset(r.Hdr.RcptPty.ShrtNm, 0, sizeof r.Hdr.RcptPty.ShrtNm);
  CopyText(r.Hdr.RcptPty.OrgServiceId, "svc-00");
  CopyText(r.Hdr.RcptPty.OrgPkgName, "com.example.old");
  FillTrace(r.Hdr.Tracblt);
  CopyText(r.CnttTp, "DATA");
  CopyText(r.AbrtRsn, "Cashier <cancel>");
  CopyText(r.XchgId, "3f2a9c1e0b7d4e5fa1c2d3e4f5061727");
  CopyText(r.TxSucss, "true");
  return r;
}

void SetDisplayContent(const char* text) {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  CopyText(g_displayContent, text);
}

const PackedKind kAllKinds[15] = {
    {"payment", [] { return PackWith(PackPayment, PaymentRecord()); }},
    {"preauth", [] { return PackWith(PackPreauth, PreauthRecord()); }},
    {"preauth_completion", [] { return PackWith(PackPreauthCompletion, PreauthCompletionRecord()); }},
    {"refund", [] { return PackWith(PackRefund, RefundRecord()); }},
    {"authorization_adjustment", [] { return PackWith(PackAuthorizationAdjustment, AuthorizationAdjustmentRecord()); }},
    {"reversal", [] { return PackWith(PackReversal, ReversalRecord()); }},
    {"card_authentication", [] { return PackWith(PackCardAuthentication, CardAuthenticationRecord()); }},
    {"balance_inquiry", [] { return PackWith(PackBalanceInquiry, BalanceInquiryRecord()); }},
    {"reconciliation", [] { return PackWith(PackReconciliation, ReconciliationRecord()); }},
    {"message_status", [] { return PackWith(PackMessageStatus, MessageStatusRecord()); }},
    {"display", [] {
       SetDisplayContent(kDisplayContent);
       std::string text = PackWith(PackDisplay, DisplayRecord());
       SetDisplayContent("");
       return text;
     }},
    {"print", [] { return PackWith(PackPrint, PrintRecord()); }},
    {"transmission", [] { return PackWith(PackTransmission, TransmissionRecord()); }},
    {"nfc_tag", [] { return PackWith(PackNFCTag, NFCTagRecord()); }},
    {"abort", [] { return PackWith(PackAbort, AbortRecord()); }},
};

}  // namespace writertest
