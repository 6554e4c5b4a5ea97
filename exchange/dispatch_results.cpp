// The result records of the device, administrative and abort requests and the event record.
#include "exchange/dispatch_results.h"

#include <cstring>
#include <string_view>

#include "exchange/result_fields.h"
#include "runtime/base64.h"

namespace {

using tb::results::Either;
using tb::results::InformationOf;
using tb::results::Put;
using tb::results::ReasonOf;

// The fields every device result carries.
template <typename Result>
void PutDeviceHead(const ST_DvcRspn& r, Result* out) {
  Put(out->recipientPartyIdentification, r.Hdr.RcptPty.Id);
  Put(out->responseReason, ReasonOf(r, r.DispRspn.OutptRslt.Rspn));
  Put(out->exchangeIdentification, r.Hdr.XchgId);
}

}  // namespace

void BuildResult(const ST_SvcRspn& r, ST_Abort_Result* out) {
  *out = ST_Abort_Result{};
  Put(out->recipientPartyIdentification, r.Hdr.RcptPty.Id);
  Put(out->response, r.Rspn.Rspn);
  Put(out->responseReason, ReasonOf(r, r.Rspn));
  Put(out->additionalInformation, r.Rjct.AddtlInf);
  Put(out->exchangeIdentification, r.Hdr.XchgId);
}

void BuildResult(const ST_DvcRspn& r, ST_Display_Result* out) {
  *out = ST_Display_Result{};
  PutDeviceHead(r, out);
  Put(out->response, Either(r.DispRspn.OutptRslt.Rspn.Rspn, r.Rspn.Rspn));
  Put(out->additionalInformation, r.Rjct.AddtlInf);
}

void BuildResult(const ST_DvcRspn& r, ST_NFCTag_Result* out) {
  *out = ST_NFCTag_Result{};
  PutDeviceHead(r, out);
  Put(out->response, r.Rspn.Rspn);
  Put(out->responseReason, r.Rjct.RjctRsn);
  Put(out->additionalInformation, InformationOf(r, r.Rspn.AddtlRspnInf));
}

void BuildResult(const ST_DvcRspn& r, ST_Transmission_Result* out) {
  *out = ST_Transmission_Result{};
  PutDeviceHead(r, out);
  Put(out->response, Either(r.DispRspn.OutptRslt.Rspn.Rspn, r.Rspn.Rspn));
  Put(out->additionalInformation, r.Rjct.AddtlInf);
  // Up to 1023 Base64 characters decode to at most 767 bytes: decode into room for all of them,
  // then keep what the field holds.
  const char* text = r.TrnsmssnRspn.RcvdMsg;
  const int length = static_cast<int>(tb::FieldLength(r.TrnsmssnRspn.RcvdMsg));
  if (length == 0) return;
  unsigned char decoded[sizeof r.TrnsmssnRspn.RcvdMsg];
  const int count = Base64Decode(text, length, decoded);
  if (count <= 0) return;
  const size_t kept = std::min(static_cast<size_t>(count), sizeof out->receivedMessage - 1);
  memcpy(out->receivedMessage, decoded, kept);
  out->receivedMessage[kept] = '\0';
}

void BuildResult(const ST_DvcRspn& r, ST_Print_Result* out) {
  *out = ST_Print_Result{};
  PutDeviceHead(r, out);
  Put(out->response, Either(r.Rspn.Rspn, r.DispRspn.OutptRslt.Rspn.Rspn));
  Put(out->additionalInformation, InformationOf(r, r.Rspn.AddtlRspnInf));
}

void BuildResult(const ST_MsgStsRspn& r, ST_MessageStatus_Result* out) {
  *out = ST_MessageStatus_Result{};
  Put(out->recipientPartyIdentification, r.Hdr.RcptPty.Id);
  Put(out->response, r.Rspn.Rspn);
  Put(out->responseReason, ReasonOf(r, r.Rspn));
  Put(out->additionalInformation, InformationOf(r, r.Rspn.AddtlRspnInf));
  Put(out->exchangeIdentification, r.Hdr.XchgId);
}

void BuildResult(const ST_RcncltnRspn& r, ST_Reconciliation_Result* out) {
  *out = ST_Reconciliation_Result{};
  const auto& data = r.RcncltnRspnData;
  const auto& totals = data.TxTtls[0].TxTtl[0];
  Put(out->transactionReference, data.POIRcncltnId);
  Put(out->recipientPartyIdentification, r.Hdr.RcptPty.Id);
  Put(out->response, r.Rspn.Rspn);
  Put(out->responseReason, ReasonOf(r, r.Rspn));
  Put(out->additionalInformation, r.Rjct.AddtlInf);
  Put(out->exchangeIdentification, r.Hdr.XchgId);
  Put(out->totalType, totals.Tp);
  Put(out->totalNumber, totals.TtlNb);
  Put(out->currency, totals.Ccy);
  Put(out->merchantIdentification, r.Envt.Mrchnt.Id.ShrtNm);
  Put(out->merchantCommonName, r.Envt.Mrchnt.CmonNm);
  Put(out->poiIdentification, r.Envt.POI.Id.Id);
  Put(out->cashierIdentification, r.Cntxt.CshrId);
  Put(out->poiReconciliationIdentification, data.POIRcncltnId);
  Put(out->reconciliationType, data.RcncltnTp);
  Put(out->shiftNumber, tb::FieldView(r.Cntxt.ShftNb));  // read no longer than the result holds
  Put(out->invoiceNumber, r.Cntxt.InvcNb);
}

bool BuildResult(const ST_EvtNtfctn& n, std::string_view exchangeId, stEventToNotifyParam* out) {
  *out = stEventToNotifyParam{};
  Put(out->EventToNotify2Code, n.EvtNtfctn.RtlrEvt.EvtToNtfy);
  Put(out->eventTime, n.EvtNtfctn.RtlrEvt.EvtTmStmp);
  // As the terminal sent it, whole: the event's own name, which the register may match to its
  // records. Never cut: two names that differ past the cut would reach it as one.
  if (exchangeId.size() >= sizeof out->exchangeIdentification) return false;
  Put(out->exchangeIdentification, exchangeId);
  return true;
}
