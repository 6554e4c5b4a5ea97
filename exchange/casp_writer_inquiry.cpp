// Card authentication, balance inquiry, reconciliation and message status: service-style
// requests that ask the terminal for something other than a payment.
#include "exchange/casp_writer.h"
#include "exchange/casp_writer_blocks.h"

namespace {

// The header writer opens the root element and the body closes it, so the two names must agree.
// PackSvcReqHeader takes no root name, so this constant has to match the one it writes.
constexpr const char* kServiceRoot = "SaleToPOISvcReq";
constexpr const char* kReconciliationRoot = "SaleToPOIRcncltnReq";
constexpr const char* kMessageStatusRoot = "SaleToPOIMsgStsReq";

// Here Cntxt and Envt follow the card-acquisition request.
void PackCardAuthenticationBody(const ST_CardAcqstnReq& record, XmlAppender& out) {
  // The record is const and TxDtTm is not filled in here, unlike the payment requests, which
  // complete their record first; the caller has to supply the time.
  out.Append("<SvcReq><CardAcqstnReq><SaleTxId>");
  AppendXmlElement("TxDtTm", record.SaleTxId.TxDtTm, out);
  AppendXmlElement("TxRef", record.SaleTxId.TxRef, out);
  out.Append("</SaleTxId></CardAcqstnReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</SvcReq>");
  CloseDocument(kServiceRoot, out);
}

// Cntxt and Envt stand before the request block here, and SvcCntt comes last inside SvcReq.
void PackBalanceInquiryBody(const ST_BalNqryReq& record, XmlAppender& out) {
  out.Append("<SvcReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  out.Append("<BalNqryReq><PmtAcctReq>");
  AppendXmlElement("AcctRef", record.AcctRef, out);
  AppendXmlElement("AcctTp", record.AcctTp, out);
  out.Append("</PmtAcctReq></BalNqryReq>");
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</SvcReq>");
  CloseDocument(kServiceRoot, out);
}

// The element order (AcqrrId, POIRcncltnId, RcncltnTp) differs from the record's.
void PackRcncltnReqData(const ST_RcncltnReq& record, XmlAppender& out) {
  // The block itself is sent even when it has no content: with all three fields absent it becomes
  // one empty element. A single present field, say RcncltnTp, is enough to take the long form
  // below.
  if (!Present(record.AcqrrId) && !Present(record.POIRcncltnId) && !Present(record.RcncltnTp)) {
    out.Append("<RcncltnReqData />");
    return;
  }
  out.Append("<RcncltnReqData>");
  AppendXmlElement("AcqrrId", record.AcqrrId, out);
  AppendXmlElement("POIRcncltnId", record.POIRcncltnId, out);
  AppendXmlElement("RcncltnTp", record.RcncltnTp, out);
  out.Append("</RcncltnReqData>");
}

// RcncltnReq takes the place of SvcReq, and the root closed at the end is the one
// PackReconciliationHeader opened.
void PackReconciliationBody(const ST_RcncltnReq& record, XmlAppender& out) {
  out.Append("<RcncltnReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  PackRcncltnReqData(record, out);
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</RcncltnReq>");
  CloseDocument(kReconciliationRoot, out);
}

// XchgId and InitgPty come from the status data, separate from the exchange identification in the
// message's own header.
void PackMsgStsReqData(const ST_MsgStsReqData& data, XmlAppender& out) {
  out.Append("<MsgStsReqData>");
  AppendXmlElement("DocQlfr", data.DocQlfr, out);
  AppendXmlElement("XchgId", data.XchgId, out);
  PackInitgPty(data.InitgPty, out);
  AppendXmlElement("RctRprntFlg", data.RctRprntFlg, out);
  out.Append("</MsgStsReqData>");
}

void PackMessageStatusBody(const ST_MsgStsReq& record, XmlAppender& out) {
  out.Append("<StsReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  PackMsgStsReqData(record.MsgStsReqData, out);
  // Loop on the checked number, not on the record's count: a count of 2 writes two SplmtryData
  // elements with one PlcAndNm each, 0 or a negative count writes none, and a count above the
  // capacity refuses the whole document.
  int entries = EntriesToWrite(record.SplmtryDataCount, kMaxSupplementaryEntries, "SplmtryData", out);
  for (int i = 0; i < entries; ++i) {
    out.Append("<SplmtryData>");
    AppendXmlElement("PlcAndNm", record.PlcAndNm[i], out);
    out.Append("</SplmtryData>");
  }
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</StsReq>");
  CloseDocument(kMessageStatusRoot, out);
}

// PackMessage calls its header writer with just the header and the appender, so this wrapper binds
// the root name.
void PackReconciliationHeader(const ST_CaspHeader& header, XmlAppender& out) {
  PackNamedReqHeader(kReconciliationRoot, header, out);
}

void PackMessageStatusHeader(const ST_CaspHeader& header, XmlAppender& out) {
  PackNamedReqHeader(kMessageStatusRoot, header, out);
}

}  // namespace

bool PackCardAuthentication(const ST_CardAcqstnReq& record, char* out, size_t outSize) {
  return PackMessage("PackCardAuthentication", record, PackSvcReqHeader, PackCardAuthenticationBody, out, outSize);
}

bool PackBalanceInquiry(const ST_BalNqryReq& record, char* out, size_t outSize) {
  return PackMessage("PackBalanceInquiry", record, PackSvcReqHeader, PackBalanceInquiryBody, out, outSize);
}

bool PackReconciliation(const ST_RcncltnReq& record, char* out, size_t outSize) {
  // The operation name goes to the log, not into the XML.
  return PackMessage("PackReconciliation-szXmlBuf", record, PackReconciliationHeader, PackReconciliationBody, out,
                     outSize);
}

bool PackMessageStatus(const ST_MsgStsReq& record, char* out, size_t outSize) {
  return PackMessage("PackMessageStatus-szXmlBuf", record, PackMessageStatusHeader, PackMessageStatusBody, out,
                     outSize);
}
