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

// The output block of a display (DispOutpt) or a print (OutptCntt); only the print asks for a
// response flag. RspnMd and DocQlfr stand outside it, and a display never sends them.
void PackOutput(const char* element, const ST_OutptCntt& output, bool withResponseFlag, XmlAppender& out) {
  out.Open(element);
  AppendXmlElement("Frmt", output.Frmt, out);
  AppendXmlElement("InfQlfr", output.InfQlfr, out);
  PackSharedContent(output.MsgCntt, out);
  AppendXmlElement("MsgDstn", output.MsgDstn, out);
  if (withResponseFlag) AppendXmlElement("RspnReqrdFlg", output.RspnReqrdFlg, out);
  out.Close(element);
}

void PackDisplayBody(const ST_DispReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<DispReq>");
  PackOutput("DispOutpt", record.OutptCntt, false, out);
  out.Append("</DispReq>");
  CloseDeviceBody(record.SvcCntt, out);
}

void PackPrintBody(const ST_PrtReq& record, XmlAppender& out) {
  OpenDeviceBody(out);
  out.Append("<PrtReq>");
  AppendXmlElement("DocQlfr", record.DocQlfr, out);
  PackOutput("OutptCntt", record.OutptCntt, true, out);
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
  return PackMessage("PackDisplay", record, PackDvcReqHeader, PackDisplayBody, out, outSize);
}

bool PackPrint(const ST_PrtReq& record, char* out, size_t outSize) {
  return PackMessage("PackPrint", record, PackDvcReqHeader, PackPrintBody, out, outSize, kPrintTextLogLimit);
}

bool PackTransmission(const ST_TrnsmssnReq& record, char* out, size_t outSize) {
  return PackMessage("PackTransmission", record, PackDvcReqHeader, PackTransmissionBody, out, outSize);
}

bool PackNFCTag(const ST_NfcTagReq& record, char* out, size_t outSize) {
  return PackMessage("PackNFCTag", record, PackDvcReqHeader, PackNFCTagBody, out, outSize);
}

bool PackAbort(const ST_AbrtReq& record, char* out, size_t outSize) {
  return PackMessage("PackAbort", record, PackAbortHeader, PackAbortBody, out, outSize);
}
