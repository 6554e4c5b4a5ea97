// Display, print, message transmission and NFC tag (device requests, root SaleToPOIDvcReq) and
// the abort (root SaleToPOIAbrt).
#include <mutex>

#include "exchange/casp_writer.h"
#include "exchange/casp_writer_blocks.h"
#include "exchange/service_types.h"
#include "runtime/process_objects.h"

namespace {

constexpr const char* kDeviceRoot = "SaleToPOIDvcReq";
constexpr const char* kAbortRoot = "SaleToPOIAbrt";
constexpr size_t kPrintTextLogLimit = 4096;  // a longer print message is logged by its length only

void OpenDeviceBody(XmlAppender& out) { out.Append("<DvcReq><Cntxt /><Envt />"); }

void CloseDeviceBody(const char (&svcCntt)[16], XmlAppender& out) {
  AppendXmlElement("SvcCntt", svcCntt, out);
  out.Append("</DvcReq>");
  CloseDocument(kDeviceRoot, out);
}

// The content of a display or print: the shared content when it holds text, else the record's.
// Written straight from the shared buffer while its lock is held, so a host thread filling the
// next request's content never mixes into this one.
void PackSharedContent(const char (&recordContent)[2048], XmlAppender& out) {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  if (Present(g_displayContent)) {
    AppendXmlElement("MsgCntt", g_displayContent, out);
  } else {
    AppendXmlElement("MsgCntt", recordContent, out);
  }
}

// RspnReqrdFlg, RspnMd and DocQlfr are not part of a display.
void PackDispOutpt(const ST_OutptCntt& output, XmlAppender& out) {
  out.Append("<DispOutpt>");
  AppendXmlElement("Frmt", output.Frmt, out);
  AppendXmlElement("InfQlfr", output.InfQlfr, out);
  PackSharedContent(output.MsgCntt, out);
  AppendXmlElement("MsgDstn", output.MsgDstn, out);
  out.Append("</DispOutpt>");
}

void PackDisplayBody(const ST_DispReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<DispReq>");
  PackDispOutpt(record.OutptCntt, out);
  out.Append("</DispReq>");
  CloseDeviceBody(record.SvcCntt, out);
}

void PackOutptCntt(const ST_OutptCntt& output, XmlAppender& out) {
  out.Append("<OutptCntt>");
  AppendXmlElement("Frmt", output.Frmt, out);
  AppendXmlElement("InfQlfr", output.InfQlfr, out);
  PackSharedContent(output.MsgCntt, out);
  AppendXmlElement("MsgDstn", output.MsgDstn, out);
  AppendXmlElement("RspnReqrdFlg", output.RspnReqrdFlg, out);
  out.Append("</OutptCntt>");
}

void PackPrintBody(const ST_PrtReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<PrtReq>");
  AppendXmlElement("DocQlfr", record.DocQlfr, out);
  PackOutptCntt(record.OutptCntt, out);
  AppendXmlElement("RspnMd", record.RspnMd, out);
  out.Append("</PrtReq>");
  CloseDeviceBody(record.SvcCntt, out);
}

void PackDstnAdr(const ST_Adr& address, XmlAppender& out) {
  out.Append("<DstnAdr><Adr>");
  AppendXmlElement("AdrVal", address.AdrVal, out);
  AppendXmlElement("NtwkTp", address.NtwkTp, out);
  out.Append("</Adr></DstnAdr>");
}

void PackTransmissionBody(const ST_TrnsmssnReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<TrnsmssnReq>");
  AppendXmlElement("MaxTrnsmssnTm", record.MaxTrnsmssnTm, out);
  AppendXmlElement("MsgToSnd", record.MsgToSnd, out);
  PackDstnAdr(record.DstnAdr, out);
  out.Append("</TrnsmssnReq>");
  CloseDeviceBody(record.SvcCntt, out);
}

// SvcCntt follows NfcTagReq although the record holds it first.
void PackNFCTagBody(const ST_NfcTagReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<NfcTagReq>");
  AppendXmlElement("MaxWtgTm", record.MaxWtgTm, out);
  AppendXmlElement("MsgCntt", record.MsgCntt, out);
  AppendXmlElement("ReadCount", record.ReadCount, out);
  out.Append("</NfcTagReq>");
  CloseDeviceBody(record.SvcCntt, out);
}

// The abort carries no SvcCntt.
void PackAbortBody(const ST_AbrtReq& record, XmlAppender& out) {
  out.Append("<Abrt><Cntxt /><Envt /><SysAbrt>");
  AppendXmlElement("AbrtRsn", record.AbrtRsn, out);
  AppendXmlElement("XchgId", record.XchgId, out);
  AppendXmlElement("TxSucss", record.TxSucss, out);
  out.Append("</SysAbrt></Abrt>");
  CloseDocument(kAbortRoot, out);
}

}  // namespace

bool PackDisplay(const ST_DispReq& record, char* out, size_t outSize) {
  XmlAppender xml(out, outSize);
  PackDvcReqHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  PackDisplayBody(record, xml);
  return FinishMessage("PackDisplay", xml);
}

bool PackPrint(const ST_PrtReq& record, char* out, size_t outSize) {
  XmlAppender xml(out, outSize);
  PackDvcReqHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  PackPrintBody(record, xml);
  return FinishMessage("PackPrint", xml, kPrintTextLogLimit);
}

bool PackTransmission(const ST_TrnsmssnReq& record, char* out, size_t outSize) {
  XmlAppender xml(out, outSize);
  PackDvcReqHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  PackTransmissionBody(record, xml);
  return FinishMessage("PackTransmission", xml);
}

bool PackNFCTag(const ST_NfcTagReq& record, char* out, size_t outSize) {
  XmlAppender xml(out, outSize);
  PackDvcReqHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  PackNFCTagBody(record, xml);
  return FinishMessage("PackNFCTag", xml);
}

bool PackAbort(const ST_AbrtReq& record, char* out, size_t outSize) {
  XmlAppender xml(out, outSize);
  PackAbortHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  PackAbortBody(record, xml);
  return FinishMessage("PackAbort", xml);
}
