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
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->RspnRsn, ReasonOf(r, r.DispRspn.OutptRslt.Rspn));
  Put(out->XchgId, r.Hdr.XchgId);
}

}  // namespace

void BuildResult(const ST_SvcRspn& r, ST_Abort_Result* out) {
  *out = ST_Abort_Result{};
  Put(out->RcptPtyId, r.Hdr.RcptPty.Id);
  Put(out->Rspn, r.Rspn.Rspn);
  Put(out->RspnRsn, ReasonOf(r, r.Rspn));
  Put(out->XchgId, r.Hdr.XchgId);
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
