// Payment, pre-authorisation, pre-authorisation completion, refund, authorisation adjustment and
// reversal: service requests whose SvcReq carries a PmtReq (or, for the reversal, an RvslReq).
#include "exchange/casp_writer.h"
#include "exchange/casp_writer_blocks.h"
#include "exchange/exchange_id.h"

namespace {

constexpr const char* kRoot = "SaleToPOISvcReq";

enum class TokenRule { Never, WhenPresent, Always };

// What the five ST_PmtReq kinds write of PmtTx. They all follow one element order (CstmrTkn,
// OrgnlTx, IssrRefData, SaleRefId, SvcAttr, TxDtls, TxId, TxTp) and differ in which they leave
// out, whatever the record holds.
struct PmtTxShape {
  const char* operation;
  TokenRule token;
  bool orgnlTx;
  bool issrRefData;
  bool svcAttr;
};

constexpr PmtTxShape kPayment{"PackPayment", TokenRule::WhenPresent, false, false, false};
constexpr PmtTxShape kPreauth{"PackPreauth", TokenRule::Always, false, false, true};
constexpr PmtTxShape kPreauthCompletion{"PackPreauthCompletion", TokenRule::Always, true, true, true};
constexpr PmtTxShape kAuthorizationAdjustment{"PackAuthorizationAdjustment", TokenRule::Always, true, true, true};
constexpr PmtTxShape kRefund{"PackRefund", TokenRule::Never, true, true, false};

// The completion every payment-family kind makes to its record before writing it.
void CompleteRecord(ST_CaspHeader& header, ST_TxId& txId) {
  if (!Present(header.CreDtTm)) GetIsoDateTime(header.CreDtTm);
  if (!Present(header.XchgId)) CreateExchangeId(header.XchgId);
  if (!Present(txId.TxDtTm)) GetIsoDateTime(txId.TxDtTm);
}

void PackPmtTx(const PmtTxShape& shape, const ST_PmtTx& tx, XmlAppender& out) {
  if (shape.token == TokenRule::Always || (shape.token == TokenRule::WhenPresent && Present(tx.Tkn))) {
    out.Append("<CstmrTkn>");
    AppendXmlElement("Tkn", tx.Tkn, out);
    out.Append("</CstmrTkn>");
  }
  if (shape.orgnlTx) PackOrgnlTx(tx.OrgnlTx, out);
  if (shape.issrRefData) AppendXmlElement("IssrRefData", tx.IssrRefData, out);
  AppendXmlElement("SaleRefId", tx.SaleRefId, out);
  if (shape.svcAttr) AppendXmlElement("SvcAttr", tx.SvcAttr, out);
  PackTxDtls(tx.TxDtls, out);
  PackTxId(tx.TxId, out);
  AppendXmlElement("TxTp", tx.TxTp, out);
}

void PackPmtReqBody(const PmtTxShape& shape, const ST_PmtReq& record, XmlAppender& out) {
  out.Append("<SvcReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  out.Append("<PmtReq><PmtTx>");
  PackPmtTx(shape, record.PmtTx, out);
  out.Append("</PmtTx></PmtReq>");
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</SvcReq>");
  CloseDocument(kRoot, out);
}

bool PackPmtReq(const PmtTxShape& shape, ST_PmtReq& record, char* out, size_t outSize) {
  CompleteRecord(record.Hdr, record.PmtTx.TxId);
  auto body = [&shape](const ST_PmtReq& completed, XmlAppender& xml) { PackPmtReqBody(shape, completed, xml); };
  return PackMessage(shape.operation, record, PackSvcReqHeader, body, out, outSize);
}

// RvsdAmt stands before RvslTx in the message although the record holds it after; the record's
// TxDtls is not sent.
void PackReversalBody(const ST_RvslReq& record, XmlAppender& out) {
  out.Append("<SvcReq>");
  PackCntxt(record.Cntxt, out);
  PackEnvt(record.Envt, out);
  out.Append("<RvslReq>");
  AppendXmlElement("RvslRsn", record.RvslRsn, out);
  AppendXmlElement("RvsdAmt", record.RvsdAmt, out);
  out.Append("<RvslTx>");
  AppendXmlElement("IssrRefData", record.RvslTx.IssrRefData, out);
  PackOrgnlTx(record.RvslTx.OrgnlTx, out);
  PackTxId(record.RvslTx.TxId, out);
  AppendXmlElement("TxTp", record.RvslTx.TxTp, out);
  out.Append("</RvslTx></RvslReq>");
  AppendXmlElement("SvcCntt", record.SvcCntt, out);
  out.Append("</SvcReq>");
  CloseDocument(kRoot, out);
}

}  // namespace

bool PackPayment(ST_PmtReq& record, char* out, size_t outSize) { return PackPmtReq(kPayment, record, out, outSize); }

bool PackPreauth(ST_PmtReq& record, char* out, size_t outSize) { return PackPmtReq(kPreauth, record, out, outSize); }

bool PackPreauthCompletion(ST_PmtReq& record, char* out, size_t outSize) {
  return PackPmtReq(kPreauthCompletion, record, out, outSize);
}

bool PackRefund(ST_PmtReq& record, char* out, size_t outSize) { return PackPmtReq(kRefund, record, out, outSize); }

bool PackAuthorizationAdjustment(ST_PmtReq& record, char* out, size_t outSize) {
  return PackPmtReq(kAuthorizationAdjustment, record, out, outSize);
}

bool PackReversal(ST_RvslReq& record, char* out, size_t outSize) {
  CompleteRecord(record.Hdr, record.RvslTx.TxId);
  return PackMessage("PackReversal", record, PackSvcReqHeader, PackReversalBody, out, outSize);
}
