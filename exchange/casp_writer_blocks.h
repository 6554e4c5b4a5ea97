// The pieces every casp request is made of: the headers, the recipient party, the trace block,
// the security trailer and the body blocks the service requests share. Each appends to out.
#pragma once

#include <cstddef>

#include "exchange/casp_request_records.h"
#include "exchange/xml_appender.h"

// Header writers: discard any text in out and start the document (declaration, Document, root,
// Hdr). An absent creation time, end flag or exchange identification is supplied in the text.
void PackNamedReqHeader(const char* root, const ST_CaspHeader& header, XmlAppender& out);
void PackSvcReqHeader(const ST_CaspHeader& header, XmlAppender& out);
void PackDvcReqHeader(const ST_CaspDeviceHeader& header, XmlAppender& out);
void PackAbortHeader(const ST_CaspDeviceHeader& header, XmlAppender& out);

void PackInitgPty(const ST_InitgPty& party, XmlAppender& out);
void PackRcptPty(const ST_RcptPty& party, XmlAppender& out);
void PackTracblt(const ST_Tracblt& trace, XmlAppender& out);
void PackSctyTrlr(const char (&cnttTp)[16], XmlAppender& out);

void PackCntxt(const ST_Cntxt& context, XmlAppender& out);
void PackEnvt(const ST_Envt& environment, XmlAppender& out);
void PackTxId(const ST_TxId& id, XmlAppender& out);
void PackOrgnlTx(const ST_OrgnlTx& original, XmlAppender& out);
void PackTxDtls(const ST_TxDtls& details, XmlAppender& out);
void PackDtldAmt(const ST_DtldAmt& amounts, XmlAppender& out);
void PackSaleItems(int32_t count, const ST_SaleItm (&items)[kMaxSaleItems], XmlAppender& out);

// How many entries of a repeated block to write: 0 for a count of 0 or less; a count above the
// block's capacity refuses the document.
int EntriesToWrite(int32_t count, int capacity, const char* block, XmlAppender& out);

// The last step of every Pack operation: logs the finished message under its operation name
// ("PackPayment(%d):\n%s", card data masked; only "name(%d)" when the text is longer than
// textLogLimit, 0 meaning no limit), or logs the refusal. True when the message is complete.
bool FinishMessage(const char* operation, XmlAppender& out, size_t textLogLimit = 0);

// The frame every message kind shares: the header writer starts the text, the security trailer
// follows the header, the body writer appends the rest up to the end of the document, and the
// message is logged (or its refusal).
template <class Record, class HeaderWriter, class BodyWriter>
bool PackMessage(const char* operation, const Record& record, HeaderWriter writeHeader, BodyWriter writeBody,
                 char* out, size_t outSize, size_t textLogLimit = 0) {
  XmlAppender xml(out, outSize);
  writeHeader(record.Hdr, xml);
  PackSctyTrlr(record.CnttTp, xml);
  writeBody(record, xml);
  return FinishMessage(operation, xml, textLogLimit);
}

// Closes the root and the document: "</root></Document>" and CR LF.
void CloseDocument(const char* root, XmlAppender& out);
