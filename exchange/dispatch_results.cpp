#include "exchange/dispatch_results.h"

#include <cstring>
#include <string_view>

#include "runtime/base64.h"

namespace {

// Copies a response field into a result field, cut to the result's width.
template <size_t N, size_t M>
void Put(char (&to)[N], const char (&from)[M]) {
  tb::CopyText(to, tb::FieldView(from));
}

// The first non-empty of two fields.
template <size_t N, size_t M>
std::string_view Either(const char (&first)[N], const char (&second)[M]) {
  return first[0] != '\0' ? tb::FieldView(first) : tb::FieldView(second);
}

template <size_t N>
void Put(char (&to)[N], std::string_view from) {
  tb::CopyText(to, from);
}

// The response reason: the response's own, else the rejection's.
template <typename Reply>
std::string_view ReasonOf(const Reply& reply, const ST_Rspn& response) {
  return Either(response.RspnRsn, reply.Rjct.RjctRsn);
}

// The additional information: the rejection's, else the given one.
template <typename Reply, size_t N>
std::string_view InformationOf(const Reply& reply, const char (&otherwise)[N]) {
  return Either(reply.Rjct.AddtlInf, otherwise);
}

// The fields that every service result opens with.
template <typename Result>
void PutHead(const ST_SvcRspn& r, Result* out) {
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->Rspn, r.Rspn.Rspn);
  Put(out->RspnRsn, ReasonOf(r, r.Rspn));
  Put(out->XchgId, r.Hdr.XchgId);
}

// Merchant, point of interaction, card and sale context, as far as the record has them.
template <typename Result>
void PutSaleEnvironment(const ST_SvcRspn& r, Result* out) {
  Put(out->MrchntId, r.Envt.Mrchnt.Id.ShrtNm);
  Put(out->CmonNm, r.Envt.Mrchnt.CmonNm);
  Put(out->POIId, r.Envt.POI.Id.Id);
  Put(out->MskdPAN, r.Envt.Card.MskdPAN);
  Put(out->CardBrnd, r.Envt.Card.CardBrnd);
  if constexpr (requires { out->CardDataNtryMd; }) Put(out->CardDataNtryMd, r.Cntxt.CardDataNtryMd);
  if constexpr (requires { out->CshrId; }) Put(out->CshrId, r.Cntxt.CshrId);
  if constexpr (requires { out->InvcNb; }) Put(out->InvcNb, r.Cntxt.InvcNb);
}

enum class AmountsFrom { kRequestedTransaction, kPaymentResponse };

// The payment family: payment, pre-authorisation, its completion, authorisation adjustment and
// refund share their sources; each record has its own subset of the fields.
template <typename Result>
void PutPaymentFamily(const ST_SvcRspn& r, Result* out, AmountsFrom accountAndGratuity) {
  *out = Result{};
  const auto& pmt = r.PmtRspn;
  const auto& tx = pmt.RtlrPmtRslt.ReqdTx.TxDtls;
  PutHead(r, out);
  Put(out->TxRef, pmt.SaleTxId.TxRef);
  if constexpr (requires { out->TxTp; }) Put(out->TxTp, pmt.RtlrPmtRslt.TxTp);
  Put(out->AddtlInf, InformationOf(r, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf));
  Put(out->TtlAmt, tx.TtlAmt);
  Put(out->TxDtTm, pmt.SaleTxId.TxDtTm);
  Put(out->Ccy, tx.Ccy);
  if (accountAndGratuity == AmountsFrom::kPaymentResponse) {
    Put(out->AcctTp, pmt.AcctTp);
    Put(out->Grtty, pmt.Grtty);
  } else {
    Put(out->AcctTp, tx.AcctTp);
    Put(out->Grtty, tx.DtldAmt.Grtty);
  }
  if constexpr (requires { out->AuthstnCd; }) {
    Put(out->AuthstnCd, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.AuthstnCd);
    Put(out->ReqdAmt, tx.ReqdAmt);
    Put(out->AuthrsdAmt, tx.AuthrsdAmt);
  }
  if constexpr (requires { out->CshBck; }) Put(out->CshBck, tx.DtldAmt.CshBck);
  PutSaleEnvironment(r, out);
  Put(out->IssrRefData, pmt.IssrRefData);
  if constexpr (requires { out->AcqrrShrtNm; }) Put(out->AcqrrShrtNm, r.Envt.Acqrr.AcqrrId.ShrtNm);
  Put(out->POIRcncltnId, pmt.POIRcncltnId);
  if constexpr (requires { out->TxRef2; }) Put(out->TxRef2, pmt.SaleTxId.TxRef);
}

// The fields every device result carries.
template <typename Result>
void PutDeviceHead(const ST_DvcRspn& r, Result* out) {
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->RspnRsn, ReasonOf(r, r.DispRspn.OutptRslt.Rspn));
  Put(out->XchgId, r.Hdr.XchgId);
}

}  // namespace

void BuildResult(const ST_SvcRspn& r, ST_Payment_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kRequestedTransaction);
}
void BuildResult(const ST_SvcRspn& r, ST_PreAuth_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kRequestedTransaction);
}
void BuildResult(const ST_SvcRspn& r, ST_PreAuthCompletion_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kPaymentResponse);
}
void BuildResult(const ST_SvcRspn& r, ST_AuthorizationAdjustment_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kRequestedTransaction);
}
// The refund record's POIRcncltnId holds the reconciliation identification; its transaction
// reference is in TxRef already.
void BuildResult(const ST_SvcRspn& r, ST_Refund_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kRequestedTransaction);
}

void BuildResult(const ST_SvcRspn& r, ST_Reversal_Result* out) {
  *out = ST_Reversal_Result{};
  const auto& rv = r.RvslRspn;
  PutHead(r, out);
  Put(out->TxRef, rv.SaleTxId.TxRef);
  Put(out->TxTp, r.PmtRspn.RtlrPmtRslt.TxTp);
  Put(out->AddtlInf, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->RvsdAmt, rv.RvsdAmt);
  Put(out->TxDtTm, rv.SaleTxId.TxDtTm);
  Put(out->Ccy, rv.Ccy);
  Put(out->AcctTp, rv.AcctTp);
  PutSaleEnvironment(r, out);
  Put(out->IssrRefData, rv.IssrRefData);
  Put(out->POIRcncltnId, rv.POIRcncltnId);
  Put(out->TxRef2, rv.SaleTxId.TxRef);
  Put(out->RvsdAmt2, rv.RvsdAmt);
}

void BuildResult(const ST_SvcRspn& r, ST_BalanceInquiry_Result* out) {
  *out = ST_BalanceInquiry_Result{};
  const auto& pmt = r.PmtRspn;
  const auto& tx = pmt.RtlrPmtRslt.ReqdTx.TxDtls;
  PutHead(r, out);
  Put(out->TxRef, pmt.SaleTxId.TxRef);
  Put(out->TxTp, pmt.RtlrPmtRslt.TxTp);
  Put(out->AddtlInf, InformationOf(r, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf));
  Put(out->TtlAmt, tx.TtlAmt);
  Put(out->TxDtTm, pmt.SaleTxId.TxDtTm);
  Put(out->Ccy, r.BalNqryRspn.PmtAcct.Ccy);
  Put(out->AcctTp, tx.AcctTp);
  PutSaleEnvironment(r, out);
  Put(out->IssrRefData, pmt.IssrRefData);
  Put(out->POITxRef, r.BalNqryRspn.POITxId.TxRef);
  Put(out->CurBal, r.BalNqryRspn.PmtAcct.CurBal);
}

void BuildResult(const ST_SvcRspn& r, ST_CardAuthentication_Result* out) {
  *out = ST_CardAuthentication_Result{};
  PutHead(r, out);
  Put(out->TxRef, r.PmtRspn.SaleTxId.TxRef);
  Put(out->AddtlInf, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->TxDtTm, r.CardAcqstnRspn.SaleTxId.TxDtTm);
  Put(out->CardBrnd, r.Envt.Card.CardBrnd);
  Put(out->CshrId, r.Cntxt.CshrId);
  Put(out->POITxRef, r.CardAcqstnRspn.POITxId.TxRef);
}

void BuildResult(const ST_SvcRspn& r, ST_Abort_Result* out) {
  *out = ST_Abort_Result{};
  PutHead(r, out);
  Put(out->AddtlInf, r.Rjct.AddtlInf);
}

void BuildResult(const ST_DvcRspn& r, ST_Display_Result* out) {
  *out = ST_Display_Result{};
  PutDeviceHead(r, out);
  Put(out->Rspn, Either(r.DispRspn.OutptRslt.Rspn.Rspn, r.Rspn.Rspn));
  Put(out->AddtlInf, r.Rjct.AddtlInf);
}

void BuildResult(const ST_DvcRspn& r, ST_NFCTag_Result* out) {
  *out = ST_NFCTag_Result{};
  PutDeviceHead(r, out);
  Put(out->Rspn, r.Rspn.Rspn);
  Put(out->RspnRsn, r.Rjct.RjctRsn);
  Put(out->AddtlInf, InformationOf(r, r.Rspn.AddtlRspnInf));
}

void BuildResult(const ST_DvcRspn& r, ST_Transmission_Result* out) {
  *out = ST_Transmission_Result{};
  PutDeviceHead(r, out);
  Put(out->Rspn, Either(r.DispRspn.OutptRslt.Rspn.Rspn, r.Rspn.Rspn));
  Put(out->AddtlInf, r.Rjct.AddtlInf);
  // Up to 1023 Base64 characters decode to at most 767 bytes: decode into room for all of them,
  // then keep what the field holds.
  const char* text = r.TrnsmssnRspn.RcvdMsg;
  const int length = static_cast<int>(tb::FieldLength(r.TrnsmssnRspn.RcvdMsg));
  if (length == 0) return;
  unsigned char decoded[sizeof r.TrnsmssnRspn.RcvdMsg];
  const int count = Base64Decode(text, length, decoded);
  if (count <= 0) return;
  const size_t kept = std::min(static_cast<size_t>(count), sizeof out->RcvdMsg - 1);
  memcpy(out->RcvdMsg, decoded, kept);
  out->RcvdMsg[kept] = '\0';
}

void BuildResult(const ST_DvcRspn& r, ST_Print_Result* out) {
  *out = ST_Print_Result{};
  PutDeviceHead(r, out);
  Put(out->Rspn, Either(r.Rspn.Rspn, r.DispRspn.OutptRslt.Rspn.Rspn));
  Put(out->AddtlInf, InformationOf(r, r.Rspn.AddtlRspnInf));
}

void BuildResult(const ST_MsgStsRspn& r, ST_MessageStatus_Result* out) {
  *out = ST_MessageStatus_Result{};
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->Rspn, r.Rspn.Rspn);
  Put(out->RspnRsn, ReasonOf(r, r.Rspn));
  Put(out->AddtlInf, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->XchgId, r.Hdr.XchgId);
}

void BuildResult(const ST_RcncltnRspn& r, ST_Reconciliation_Result* out) {
  *out = ST_Reconciliation_Result{};
  const auto& data = r.RcncltnRspnData;
  const auto& totals = data.TxTtls[0].TxTtl[0];
  Put(out->POIRcncltnId, data.POIRcncltnId);
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->Rspn, r.Rspn.Rspn);
  Put(out->RspnRsn, ReasonOf(r, r.Rspn));
  Put(out->AddtlInf, r.Rjct.AddtlInf);
  Put(out->XchgId, r.Hdr.XchgId);
  Put(out->TtlTp, totals.Tp);
  Put(out->TtlNb, totals.TtlNb);
  Put(out->TtlCcy, totals.Ccy);
  Put(out->MrchntId, r.Envt.Mrchnt.Id.ShrtNm);
  Put(out->CmonNm, r.Envt.Mrchnt.CmonNm);
  Put(out->POIId, r.Envt.POI.Id.Id);
  Put(out->CshrId, r.Cntxt.CshrId);
  Put(out->POIRcncltnId2, data.POIRcncltnId);
  Put(out->RcncltnTp, data.RcncltnTp);
  Put(out->ShftNb, r.Cntxt.ShftNb);
  Put(out->InvcNb, r.Cntxt.InvcNb);
}

void BuildResult(const ST_EvtNtfctn& n, stEventToNotifyParam* out) {
  *out = stEventToNotifyParam{};
  Put(out->EvtToNtfy, n.EvtNtfctn.RtlrEvt.EvtToNtfy);
  Put(out->EvtTmStmp, n.EvtNtfctn.RtlrEvt.EvtTmStmp);
  Put(out->XchgId, n.Hdr.XchgId);
}
