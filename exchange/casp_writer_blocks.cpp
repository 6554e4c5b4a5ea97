/*
 * Builds casp request messages as XML text, block by block, into an XmlAppender that the caller
 * passes through the whole sequence. A header function comes first, because it resets the appender
 * and opens the document; the body blocks follow in the order they are to appear, then
 * CloseDocument with the same root name, then FinishMessage. The blocks return no status: a
 * refusal, such as too large an entry count, is kept in the appender, and FinishMessage turns it
 * into the result and the log line. Header defaults are filled into a local copy of the header, so
 * they reach the document but not the record.
 */
#include "exchange/casp_writer_blocks.h"

#include <string>

#include "exchange/card_mask.h"
#include "exchange/exchange_id.h"
#include "platform/text.h"
#include "runtime/log.h"

namespace {

// XML without an encoding attribute is read as UTF-8 by default, so the two declarations name the
// same encoding although their text differs.
constexpr const char* kServiceDeclaration = "<?xml version=\"1.0\"?>\r\n";
constexpr const char* kDeviceDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The defaults a header writer supplies for the text; the caller's record is left alone.
void CompleteHeader(ST_CaspHeader& header) {
  // A value already present is kept. A caller that needs to know the exchange identification sent,
  // to match the reply, must therefore set it before the header is written; one created here is
  // seen in the document alone.
  if (!Present(header.CreDtTm)) GetIsoDateTime(header.CreDtTm);
  if (!Present(header.endFlag)) tb::CopyText(header.endFlag, "true");
  if (!Present(header.XchgId)) CreateExchangeId(header.XchgId);
}

// Leaves Document, the root and Hdr open. The header function that called it closes Hdr, and
// CloseDocument closes the other two. The reset drops whatever the appender held, so nothing may
// be written before the header.
void StartDocument(const char* declaration, const char* root, XmlAppender& out) {
  out.Reset();
  out.Append(declaration);
  out.Append("<Document>");
  out.Open(root);
  out.Append("<Hdr>");
}

// The part of Hdr both header styles share: from CreDtTm to the recipient party.
void PackHeaderHead(const ST_CaspHeader& header, XmlAppender& out) {
  AppendXmlElement("CreDtTm", header.CreDtTm, out);
  AppendXmlElement("endFlag", header.endFlag, out);
  AppendXmlElement("XchgId", header.XchgId, out);
  PackInitgPty(header.InitgPty, out);
  AppendXmlElement("MsgFctn", header.MsgFctn, out);
  AppendXmlElement("PrtcolVrsn", header.PrtcolVrsn, out);
  PackRcptPty(header.RcptPty, out);
}

void PackDeviceStyleHeader(const char* root, const ST_CaspDeviceHeader& header, XmlAppender& out) {
  // The copy has the device header's full type, so Tracblt comes along with the part that
  // CompleteHeader fills.
  ST_CaspDeviceHeader completed = header;
  CompleteHeader(completed);
  StartDocument(kDeviceDeclaration, root, out);
  PackHeaderHead(completed, out);
  PackTracblt(completed.Tracblt, out);
  out.Append("</Hdr>");
}

// An address block of the recipient party; written only when the address is present.
template <class Address>
void PackAddress(const char* element, const Address& address, const char (&type)[16], const char* typeName,
                 XmlAppender& out) {
  // The type goes out just with an address: a record with NtwkTp set and AdrVal empty yields no
  // RmotAccs at all. The type and its element name are passed separately because the two address
  // blocks name that field differently.
  if (!Present(address.AdrVal)) return;
  out.Open(element);
  out.Append("<Adr>");
  AppendXmlElement("AdrVal", address.AdrVal, out);
  AppendXmlElement(typeName, type, out);
  out.Append("</Adr>");
  out.Close(element);
}

// An amount-and-label entry of DtldAmt; an entry with neither writes nothing.
void PackAmtLabl(const char* element, const ST_AmtLabl& entry, XmlAppender& out) {
  // One of the two is enough, so an amount without a label still goes out.
  if (!Present(entry.Amt) && !Present(entry.Labl)) return;
  out.Open(element);
  AppendXmlElement("Amt", entry.Amt, out);
  AppendXmlElement("Labl", entry.Labl, out);
  out.Close(element);
}

}  // namespace

// Whatever root is given here must be given again to CloseDocument, or the document's tags will
// not match. Unlike the device style, this header ends with serviceType and carries no Tracblt.
void PackNamedReqHeader(const char* root, const ST_CaspHeader& header, XmlAppender& out) {
  ST_CaspHeader completed = header;
  CompleteHeader(completed);
  StartDocument(kServiceDeclaration, root, out);
  PackHeaderHead(completed, out);
  AppendXmlElement("serviceType", completed.serviceType, out);
  out.Append("</Hdr>");
}

void PackSvcReqHeader(const ST_CaspHeader& header, XmlAppender& out) {
  PackNamedReqHeader("SaleToPOISvcReq", header, out);
}

void PackDvcReqHeader(const ST_CaspDeviceHeader& header, XmlAppender& out) {
  PackDeviceStyleHeader("SaleToPOIDvcReq", header, out);
}

void PackAbortHeader(const ST_CaspDeviceHeader& header, XmlAppender& out) {
  PackDeviceStyleHeader("SaleToPOIAbrt", header, out);
}

void PackInitgPty(const ST_InitgPty& party, XmlAppender& out) {
  out.Append("<InitgPty>");
  AppendXmlElement("Id", party.Id, out);
  AppendXmlElement("Tp", party.Tp, out);
  out.Append("</InitgPty>");
}

void PackRcptPty(const ST_RcptPty& party, XmlAppender& out) {
  out.Append("<RcptPty>");
  AppendXmlElement("Id", party.Id, out);
  PackAddress("RmotAccs", party.RmotAccs, party.RmotAccs.NtwkTp, "NtwkTp", out);
  PackAddress("RmotDvcAccs", party.RmotDvcAccs, party.RmotDvcAccs.AccsDvcTp, "AccsDvcTp", out);
  AppendXmlElement("OrgServiceId", party.OrgServiceId, out);
  AppendXmlElement("OrgPkgName", party.OrgPkgName, out);
  AppendXmlElement("ServiceId", party.ServiceId, out);
  AppendXmlElement("PkgName", party.PkgName, out);
  AppendXmlElement("ShrtNm", party.ShrtNm, out);
  AppendXmlElement("Tp", party.Tp, out);
  out.Append("</RcptPty>");
}

void PackTracblt(const ST_Tracblt& trace, XmlAppender& out) {
  // Either time is enough to write the block. A protocol version or relay Id alone is not, and
  // then no Tracblt element appears, not even an empty one.
  if (!Present(trace.TracDtTmIn) && !Present(trace.TracDtTmOut)) return;
  out.Append("<Tracblt>");
  AppendXmlElement("PrtcolVrsn", trace.PrtcolVrsn, out);
  out.Append("<RlayId>");
  AppendXmlElement("Id", trace.RlayId.Id, out);
  out.Append("</RlayId>");
  AppendXmlElement("TracDtTmIn", trace.TracDtTmIn, out);
  AppendXmlElement("TracDtTmOut", trace.TracDtTmOut, out);
  out.Append("</Tracblt>");
}

// Taking the array by reference keeps its width of 16 in the type; a plain pointer would lose it.
void PackSctyTrlr(const char (&cnttTp)[16], XmlAppender& out) {
  out.Append("<SctyTrlr>");
  AppendXmlElement("CnttTp", cnttTp, out);
  out.Append("</SctyTrlr>");
}

void PackCntxt(const ST_Cntxt& context, XmlAppender& out) {
  // These two fields decide the whole block. AddtlSaleData, InvcNb and ShftNb depend on CshrId:
  // with an invoice number but no cashier, the number is not written. The element itself is always
  // there, empty if need be.
  if (!Present(context.CardDataNtryMd) && !Present(context.CshrId)) {
    out.Append("<Cntxt />");
    return;
  }
  out.Append("<Cntxt>");
  if (Present(context.CardDataNtryMd)) {
    out.Append("<PmtCntxt>");
    AppendXmlElement("CardDataNtryMd", context.CardDataNtryMd, out);
    out.Append("</PmtCntxt>");
  }
  if (Present(context.CshrId)) {
    out.Append("<SaleCntxt>");
    AppendXmlElement("CshrId", context.CshrId, out);
    AppendXmlElement("AddtlSaleData", context.AddtlSaleData, out);
    AppendXmlElement("InvcNb", context.InvcNb, out);
    AppendXmlElement("ShftNb", context.ShftNb, out);
    out.Append("</SaleCntxt>");
  }
  out.Append("</Cntxt>");
}

void PackEnvt(const ST_Envt& environment, XmlAppender& out) {
  const ST_Envt& e = environment;
  // The card number or a track decides the whole block: without any of the four, the address,
  // e-mail, mobile numbers and capabilities are left out as well, and an empty Envt stands in
  // their place.
  if (!Present(e.PAN) && !Present(e.Trck1) && !Present(e.Trck2) && !Present(e.Trck3)) {
    out.Append("<Envt />");
    return;
  }
  out.Append("<Envt><Card><PlainCardData>");
  AppendXmlElement("PAN", e.PAN, out);
  AppendXmlElement("Trck1", e.Trck1, out);
  AppendXmlElement("Trck2", e.Trck2, out);
  AppendXmlElement("Trck3", e.Trck3, out);
  AppendXmlElement("XpryDt", e.XpryDt, out);
  AppendXmlElement("Cvv2", e.Cvv2, out);
  out.Append("</PlainCardData></Card>");

  out.Append("<Crdhldr><BllgAdr>");
  AppendXmlElement("AdrLine", e.AdrLine, out);
  AppendXmlElement("PstCd", e.PstCd, out);
  out.Append("</BllgAdr>");
  if (Present(e.EmailAdr)) {
    out.Append("<Id>");
    AppendXmlElement("EmailAdr", e.EmailAdr, out);
    out.Append("</Id>");
  }
  // A count of 2 writes two MobData blocks, one number in each. Entries are not checked for being
  // present, so the count must cover filled ones.
  int mobiles = EntriesToWrite(e.MobDataCount, kMaxMobileNumbers, "MobData", out);
  for (int i = 0; i < mobiles; ++i) {
    out.Append("<MobData><SnstvMobData>");
    AppendXmlElement("MSISDN", e.MSISDN[i], out);
    out.Append("</SnstvMobData></MobData>");
  }
  out.Append("</Crdhldr>");

  int capabilities = EntriesToWrite(e.CpbltieCount, kMaxCapabilities, "Cpblties", out);
  // The POI wrapper depends on the count, so a request without capabilities has no empty POI
  // element.
  if (capabilities > 0) {
    out.Append("<POI><Cpblties>");
    for (int i = 0; i < capabilities; ++i) {
      out.Append("<MsgCpbltie>");
      AppendXmlElement("AvlblFrmt", e.Cpblties[i].AvlblFrmt, out);
      AppendXmlElement("Dstn", e.Cpblties[i].Dstn, out);
      out.Append("</MsgCpbltie>");
    }
    out.Append("</Cpblties></POI>");
  }
  out.Append("</Envt>");
}

void PackTxId(const ST_TxId& id, XmlAppender& out) {
  out.Append("<TxId>");
  AppendXmlElement("TxDtTm", id.TxDtTm, out);
  AppendXmlElement("TxRef", id.TxRef, out);
  out.Append("</TxId>");
}

void PackOrgnlTx(const ST_OrgnlTx& original, XmlAppender& out) {
  out.Append("<OrgnlTx>");
  AppendXmlElement("AuthstnCd", original.AuthstnCd, out);
  AppendXmlElement("IssrRefData", original.IssrRefData, out);
  AppendXmlElement("SaleRefId", original.SaleRefId, out);
  out.Append("<POIId>");
  AppendXmlElement("Id", original.POIId.Id, out);
  out.Append("</POIId>");
  PackTxId(original.TxId, out);
  out.Append("</OrgnlTx>");
}

void PackTxDtls(const ST_TxDtls& details, XmlAppender& out) {
  out.Append("<TxDtls>");
  AppendXmlElement("AcctTp", details.AcctTp, out);
  AppendXmlElement("AmtQlfr", details.AmtQlfr, out);
  AppendXmlElement("ReqdAmt", details.ReqdAmt, out);
  AppendXmlElement("AuthrsdAmt", details.AuthrsdAmt, out);
  AppendXmlElement("Ccy", details.Ccy, out);
  AppendXmlElement("TtlAmt", details.TtlAmt, out);
  PackDtldAmt(details.DtldAmt, out);
  // The items follow DtldAmt directly as repeated SaleItm elements, with no element around the
  // list.
  PackSaleItems(details.SaleItmCount, details.SaleItm, out);
  out.Append("</TxDtls>");
}

void PackDtldAmt(const ST_DtldAmt& amounts, XmlAppender& out) {
  out.Append("<DtldAmt>");
  AppendXmlElement("CshBck", amounts.CshBck, out);
  AppendXmlElement("Grtty", amounts.Grtty, out);
  int taxes = EntriesToWrite(amounts.ValAddedTaxCount, kMaxAmountEntries, "ValAddedTax", out);
  for (int i = 0; i < taxes; ++i) PackAmtLabl("ValAddedTax", amounts.ValAddedTax[i], out);
  int fees = EntriesToWrite(amounts.FeesCount, kMaxAmountEntries, "Fees", out);
  for (int i = 0; i < fees; ++i) PackAmtLabl("Fees", amounts.Fees[i], out);
  out.Append("</DtldAmt>");
}

void PackSaleItems(int32_t count, const ST_SaleItm (&items)[kMaxSaleItems], XmlAppender& out) {
  int entries = EntriesToWrite(count, kMaxSaleItems, "SaleItm", out);
  for (int i = 0; i < entries; ++i) {
    const ST_SaleItm& item = items[i];
    // An item without a product code is skipped and the loop goes on, so gaps are allowed: with a
    // count of 3 and no code in the second, the first and third are written.
    if (!Present(item.PdctCd)) continue;
    out.Append("<SaleItm>");
    AppendXmlElement("PdctCd", item.PdctCd, out);
    AppendXmlElement("PdctAmt", item.PdctAmt, out);
    AppendXmlElement("PdctDesc", item.PdctDesc, out);
    AppendXmlElement("PdctQty", item.PdctQty, out);
    AppendXmlElement("UnitOfMeasr", item.UnitOfMeasr, out);
    AppendXmlElement("UnitPric", item.UnitPric, out);
    AppendXmlElement("ValAddedTax", item.ValAddedTax, out);
    out.Append("</SaleItm>");
  }
}

int EntriesToWrite(int32_t count, int capacity, const char* block, XmlAppender& out) {
  if (count <= 0) return 0;
  // With a capacity of 11, a count of 11 passes and 12 refuses the document. Returning 0 then
  // keeps the caller's loop from reading past the array while the remaining blocks run on to
  // FinishMessage.
  if (count > capacity) {
    out.Refuse("an entry count exceeds its block's capacity:", block);
    return 0;
  }
  return count;
}

void CloseDocument(const char* root, XmlAppender& out) {
  out.Close(root);
  out.Append("</Document>\r\n");
}

bool FinishMessage(const char* operation, XmlAppender& out, size_t textLogLimit) {
  // Tested before the log switch, so a refused message returns false whether or not logging is on.
  if (!out.ok()) {
    LogPrintf("%s refused: %s\n", operation, out.reason());
    return false;
  }
  if (!g_logEnabled.load()) return true;
  int length = static_cast<int>(out.length());
  // A limit of 0 means none. With a limit of 1000, a text of 1000 bytes is logged whole and one of
  // 1001 by operation name and length alone.
  if (textLogLimit != 0 && out.length() > textLogLimit) {
    LogPrintf("%s(%d)", operation, length);
  } else {
    // Masking works on a copy for the log; the text in the appender, which is what gets sent,
    // keeps its card data.
    std::string masked = MaskCardData(out.text());
    LogPrintf("%s(%d):\n%s", operation, length, masked.c_str());
  }
  return true;
}
