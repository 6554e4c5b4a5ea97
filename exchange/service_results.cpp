// The result records of the financial service requests (payment, pre-authorisation and its
// completion, authorisation adjustment, refund, reversal, balance inquiry, card authentication),
// built from the service response a reply was read into. The records differ in which fields they
// have; the payment-style ones share their sources.
#include <string_view>

#include "exchange/dispatch_results.h"
#include "exchange/result_fields.h"

namespace {

using tb::results::InformationOf;
using tb::results::Put;
using tb::results::ReasonOf;

// The fields that every service result opens with.
template <typename Result>
void PutHead(const ST_SvcRspn& r, Result* out) {
  Put(out->recipientPartyIdentification, r.Hdr.RcptPty.Id);
  Put(out->response, r.Rspn.Rspn);
  Put(out->responseReason, ReasonOf(r, r.Rspn));
  Put(out->exchangeIdentification, r.Hdr.XchgId);
}

// Merchant, point of interaction, card and sale context, as far as the record has them. The
// merchant identification is the merchant's short name as the reply reader keeps it.
template <typename Result>
void PutSaleEnvironment(const ST_SvcRspn& r, Result* out) {
  Put(out->merchantIdentification, r.Envt.Mrchnt.Id.ShrtNm);
  Put(out->merchantCommonName, r.Envt.Mrchnt.CmonNm);
  Put(out->poiIdentification, r.Envt.POI.Id.Id);
  Put(out->maskedPan, r.Envt.Card.MskdPAN);
  Put(out->cardBrand, r.Envt.Card.CardBrnd);
  if constexpr (requires { out->cardDataEntryMode; }) Put(out->cardDataEntryMode, r.Cntxt.CardDataNtryMd);
  if constexpr (requires { out->cashierIdentification; }) Put(out->cashierIdentification, r.Cntxt.CshrId);
  if constexpr (requires { out->invoiceNumber; }) Put(out->invoiceNumber, r.Cntxt.InvcNb);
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
  Put(out->transactionReference, pmt.SaleTxId.TxRef);
  if constexpr (requires { out->transactionType; }) Put(out->transactionType, pmt.RtlrPmtRslt.TxTp);
  Put(out->additionalInformation,
      InformationOf(r, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf));
  Put(out->totalAmount, tx.TtlAmt);
  Put(out->transactionDateTime, pmt.SaleTxId.TxDtTm);
  Put(out->currency, tx.Ccy);
  if (accountAndGratuity == AmountsFrom::kPaymentResponse) {
    Put(out->accountType, pmt.AcctTp);
    Put(out->gratuity, pmt.Grtty);
  } else {
    Put(out->accountType, tx.AcctTp);
    Put(out->gratuity, tx.DtldAmt.Grtty);
  }
  if constexpr (requires { out->authorizationCode; }) {
    Put(out->authorizationCode, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.AuthstnCd);
    Put(out->requestedAmount, tx.ReqdAmt);
    Put(out->authorizedAmount, tx.AuthrsdAmt);
  }
  if constexpr (requires { out->cashback; }) Put(out->cashback, tx.DtldAmt.CshBck);
  PutSaleEnvironment(r, out);
  Put(out->issuerReferenceData, pmt.IssrRefData);
  if constexpr (requires { out->acquirerShortName; }) Put(out->acquirerShortName, r.Envt.Acqrr.AcqrrId.ShrtNm);
  Put(out->poiReconciliationIdentification, pmt.POIRcncltnId);
  if constexpr (requires { out->saleTransactionReference; }) Put(out->saleTransactionReference, pmt.SaleTxId.TxRef);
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
// The refund's poiReconciliationIdentification holds the reconciliation identification; its
// transaction reference is in transactionReference already.
void BuildResult(const ST_SvcRspn& r, ST_Refund_Result* out) {
  PutPaymentFamily(r, out, AmountsFrom::kRequestedTransaction);
}

// Without the request at hand (a serial or streamed reply) the transaction reference is the
// payment response's, as for every other service result; the reversal's own sale transaction
// reference is saleTransactionReference.
void BuildResult(const ST_SvcRspn& r, ST_Reversal_Result* out) {
  *out = ST_Reversal_Result{};
  const auto& rv = r.RvslRspn;
  PutHead(r, out);
  Put(out->transactionReference, r.PmtRspn.SaleTxId.TxRef);
  Put(out->transactionType, r.PmtRspn.RtlrPmtRslt.TxTp);
  Put(out->additionalInformation, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->totalAmount, rv.RvsdAmt);
  Put(out->transactionDateTime, rv.SaleTxId.TxDtTm);
  Put(out->currency, rv.Ccy);
  Put(out->accountType, rv.AcctTp);
  PutSaleEnvironment(r, out);
  Put(out->issuerReferenceData, rv.IssrRefData);
  Put(out->poiReconciliationIdentification, rv.POIRcncltnId);
  Put(out->saleTransactionReference, rv.SaleTxId.TxRef);
  Put(out->reversedAmount, rv.RvsdAmt);
}

void BuildResult(const ST_SvcRspn& r, ST_BalanceInquiry_Result* out) {
  *out = ST_BalanceInquiry_Result{};
  const auto& pmt = r.PmtRspn;
  const auto& tx = pmt.RtlrPmtRslt.ReqdTx.TxDtls;
  PutHead(r, out);
  Put(out->transactionReference, pmt.SaleTxId.TxRef);
  Put(out->transactionType, pmt.RtlrPmtRslt.TxTp);
  Put(out->additionalInformation,
      InformationOf(r, pmt.RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf));
  Put(out->totalAmount, tx.TtlAmt);
  Put(out->transactionDateTime, pmt.SaleTxId.TxDtTm);
  Put(out->currency, r.BalNqryRspn.PmtAcct.Ccy);
  Put(out->accountType, tx.AcctTp);
  PutSaleEnvironment(r, out);
  Put(out->issuerReferenceData, pmt.IssrRefData);
  Put(out->poiTransactionReference, r.BalNqryRspn.POITxId.TxRef);
  Put(out->currentBalance, r.BalNqryRspn.PmtAcct.CurBal);
}

void BuildResult(const ST_SvcRspn& r, ST_CardAuthentication_Result* out) {
  *out = ST_CardAuthentication_Result{};
  PutHead(r, out);
  Put(out->transactionReference, r.PmtRspn.SaleTxId.TxRef);
  Put(out->additionalInformation, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->transactionDateTime, r.CardAcqstnRspn.SaleTxId.TxDtTm);
  Put(out->cardBrand, r.Envt.Card.CardBrnd);
  Put(out->cashierIdentification, r.Cntxt.CshrId);
  Put(out->poiTransactionReference, r.CardAcqstnRspn.POITxId.TxRef);
}
