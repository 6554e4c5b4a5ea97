// The body of the payment-style requests (payment, pre-authorisation and its completion, refund,
// authorisation adjustment): one ST_PmtReq filled from a class's own fields. A class's fields
// decide what it can send (a class without a token field sends no token); its shape adds the fixed
// codes and whether the request points at an earlier transaction. Every text is copied only when
// non-empty; the items a class keeps are never sent.
#pragma once

#include <cstddef>

#include "exchange/casp_request_records.h"
#include "exchange/exchange_id.h"
#include "platform/text.h"

struct PaymentStyleShape {
  const char* amountQualifier = nullptr;   // TxDtls/AmtQlfr, whatever the host set
  const char* serviceAttribute = nullptr;  // PmtTx/SvcAttr
  bool sendsOriginalTransaction = false;   // OrgnlTx from the org* fields
  bool transactionTimeIsCreation = true;   // TxId/TxDtTm: the header's CreDtTm, else the time now
};

template <class Fields>
void FillPaymentStyleBody(const Fields& f, const PaymentStyleShape& shape, ST_PmtReq& record) {
  auto& tx = record.PmtTx;
  auto& details = tx.TxDtls;
  tb::CopyIfSet(record.Cntxt.CshrId, f.m_cashierIdentification);
  if constexpr (requires { f.m_invoiceNumber; }) tb::CopyIfSet(record.Cntxt.InvcNb, f.m_invoiceNumber);
  if constexpr (requires { f.m_pan; }) {
    tb::CopyIfSet(record.Envt.PAN, f.m_pan);
    tb::CopyIfSet(record.Envt.Trck1, f.m_track1);
    tb::CopyIfSet(record.Envt.Trck2, f.m_track2);
    tb::CopyIfSet(record.Envt.Trck3, f.m_track3);
    tb::CopyIfSet(record.Envt.XpryDt, f.m_expiredDateTime);
    tb::CopyIfSet(record.Envt.Cvv2, f.m_cvv2);
  }
  if constexpr (requires { f.m_tokenIdentification; }) tb::CopyIfSet(tx.Tkn, f.m_tokenIdentification);
  if constexpr (requires { f.m_orgIssuerReferenceData; }) {
    tb::CopyIfSet(tx.IssrRefData, f.m_orgIssuerReferenceData);
    tb::CopyIfSet(tx.OrgnlTx.IssrRefData, f.m_orgIssuerReferenceData);
  }
  if (shape.sendsOriginalTransaction) {
    tb::CopyIfSet(tx.OrgnlTx.TxId.TxDtTm, f.m_orgTransactionDateTime);
    tb::CopyIfSet(tx.OrgnlTx.TxId.TxRef, f.m_orgTransactionReference);
    tb::CopyIfSet(tx.OrgnlTx.SaleRefId, f.m_orgTransactionReference);
  }
  tb::CopyIfSet(tx.SaleRefId, f.m_transactionReference);
  if (shape.serviceAttribute != nullptr) tb::CopyText(tx.SvcAttr, shape.serviceAttribute);
  tb::CopyIfSet(details.AcctTp, f.m_accountType);
  if (shape.amountQualifier != nullptr) tb::CopyText(details.AmtQlfr, shape.amountQualifier);
  if constexpr (requires { f.m_requestedAmount; }) tb::CopyIfSet(details.ReqdAmt, f.m_requestedAmount);
  tb::CopyIfSet(details.Ccy, f.m_currency);
  tb::CopyIfSet(details.TtlAmt, f.m_totalAmount);
  if constexpr (requires { f.m_cashback; }) tb::CopyIfSet(details.DtldAmt.CshBck, f.m_cashback);
  tb::CopyIfSet(details.DtldAmt.Grtty, f.m_gratuity);
  details.DtldAmt.ValAddedTaxCount = 0;
  details.DtldAmt.FeesCount = 0;
  details.SaleItmCount = 0;
  if (shape.transactionTimeIsCreation) {
    tb::CopyText(tx.TxId.TxDtTm, tb::FieldView(record.Hdr.CreDtTm));
  } else {
    GetIsoDateTime(tx.TxId.TxDtTm);
  }
  tb::CopyIfSet(tx.TxId.TxRef, f.m_transactionReference);
  tb::CopyIfSet(tx.TxTp, f.m_transactionType);
}

// The body and the packer of a payment-style class, from its traits' kShape and kPack.
template <class Traits>
struct PaymentStyleHooks {
  template <class Fields>
  static void Fill(const Fields& fields, ST_PmtReq& record) {
    FillPaymentStyleBody(fields, Traits::kShape, record);
  }
  static bool Pack(ST_PmtReq& record, char* xml, size_t capacity) { return Traits::kPack(record, xml, capacity); }
};
