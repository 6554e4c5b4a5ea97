// Every field of every reply kind comes from its element and from nothing else. For each kind a
// document is built in which each listed element holds its own token; after reading, each field
// (reached by its member name, not through the reader's offset tables) must hold its token, and
// every byte of the record outside the listed fields must still be zero.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exchange/casp_reader.h"

namespace {

// The reply's card and cardholder part keeps the layout of the request's environment block.
constexpr size_t ReplyCardPart(size_t offset) { return offset - offsetof(ST_RspnEnvt, PAN); }
// ReplyCardPart counts from PAN, so PAN itself maps to 0 and a later member to its distance from
// PAN. Adding or resizing a member in only one of the two structs, ahead of a checked one, moves
// that distance and stops the build here instead of shifting values at run time.
static_assert(ReplyCardPart(offsetof(ST_RspnEnvt, Cvv2)) == offsetof(ST_Envt, Cvv2));
static_assert(ReplyCardPart(offsetof(ST_RspnEnvt, PstCd)) == offsetof(ST_Envt, PstCd));
static_assert(ReplyCardPart(offsetof(ST_RspnEnvt, MobDataCount)) == offsetof(ST_Envt, MobDataCount));
static_assert(ReplyCardPart(offsetof(ST_RspnEnvt, MSISDN)) == offsetof(ST_Envt, MSISDN));
// An ST_Envt laid over the reply at PAN also needs a suitable address, which equal offsets alone
// don't give. This holds the start of the part to a multiple of ST_Envt's alignment within
// ST_RspnEnvt.
static_assert(offsetof(ST_RspnEnvt, PAN) % alignof(ST_Envt) == 0);

// Points into the record under test and owns nothing. The width is the whole array with room for
// the terminator, so a field can show at most width - 1 bytes.
struct FieldRef {
  char* data;
  size_t width;
};

// The accessor takes an untyped record so that rows for blocks of different types fit in one
// vector. A row's position matters too: the test derives the element's token from its index, so
// adding a row renumbers the tokens after it.
struct Row {
  std::string path;  // below the document's root element
  std::function<FieldRef(void*)> field;
};
using Rows = std::vector<Row>;

// This is a macro because the member is a piece of a member path, such as InitgPty.Id or
// TxTtls[0].Brnd, which a function can't take as an argument. The member must be a char array:
// sizeof then gives its full width, while for a pointer it would give the pointer's size. The
// block accessor is captured by copy, since the row is used long after the helper that added it
// has returned.
#define TB_ROW(rows, path, Block, block, member)                                       \
  (rows).push_back(Row{path, [block](void* record) {                                    \
                       Block& rowBlock = block(record);                                 \
                       return FieldRef{rowBlock.member, sizeof rowBlock.member};        \
                     }})

// Leads from the start of a record to one block inside it. The row helpers take such an accessor,
// so one list of members serves the same block type wherever it stands in a record.
template <typename Block>
using BlockOf = std::function<Block&(void*)>;

// The accessor for members that sit directly in the record: the block is the record itself. The
// caller must pass a pointer to a Record, as the cast can't check it.
template <typename Record>
BlockOf<Record> Whole() {
  return [](void* record) -> Record& { return *static_cast<Record*>(record); };
}

// Serves the service, reconciliation, message status and event records. It lists no Tracblt, which
// is found in the device head only, but does list ServiceId, PkgName and ShrtNm of the receiving
// party.
void ServiceHeadRows(Rows& rows, BlockOf<ST_CaspHeader> h) {
  TB_ROW(rows, "Hdr/CreDtTm", ST_CaspHeader, h, CreDtTm);
  TB_ROW(rows, "Hdr/endFlag", ST_CaspHeader, h, endFlag);
  TB_ROW(rows, "Hdr/XchgId", ST_CaspHeader, h, XchgId);
  TB_ROW(rows, "Hdr/InitgPty/Id", ST_CaspHeader, h, InitgPty.Id);
  TB_ROW(rows, "Hdr/InitgPty/Tp", ST_CaspHeader, h, InitgPty.Tp);
  TB_ROW(rows, "Hdr/MsgFctn", ST_CaspHeader, h, MsgFctn);
  TB_ROW(rows, "Hdr/PrtcolVrsn", ST_CaspHeader, h, PrtcolVrsn);
  TB_ROW(rows, "Hdr/RcptPty/Id", ST_CaspHeader, h, RcptPty.Id);
  TB_ROW(rows, "Hdr/RcptPty/ServiceId", ST_CaspHeader, h, RcptPty.ServiceId);
  TB_ROW(rows, "Hdr/RcptPty/PkgName", ST_CaspHeader, h, RcptPty.PkgName);
  TB_ROW(rows, "Hdr/RcptPty/ShrtNm", ST_CaspHeader, h, RcptPty.ShrtNm);
  TB_ROW(rows, "Hdr/RcptPty/Tp", ST_CaspHeader, h, RcptPty.Tp);
  TB_ROW(rows, "Hdr/serviceType", ST_CaspHeader, h, serviceType);
}

// Differs from the service head in two ways: it has the Tracblt block, and it has no ServiceId,
// PkgName or ShrtNm under RcptPty. Those three return as decoys of the device case, so a reader
// that used the service head's table for a device reply would be noticed.
void DeviceHeadRows(Rows& rows, BlockOf<ST_CaspDeviceHeader> h) {
  TB_ROW(rows, "Hdr/CreDtTm", ST_CaspDeviceHeader, h, CreDtTm);
  TB_ROW(rows, "Hdr/endFlag", ST_CaspDeviceHeader, h, endFlag);
  TB_ROW(rows, "Hdr/XchgId", ST_CaspDeviceHeader, h, XchgId);
  TB_ROW(rows, "Hdr/InitgPty/Id", ST_CaspDeviceHeader, h, InitgPty.Id);
  TB_ROW(rows, "Hdr/InitgPty/Tp", ST_CaspDeviceHeader, h, InitgPty.Tp);
  TB_ROW(rows, "Hdr/MsgFctn", ST_CaspDeviceHeader, h, MsgFctn);
  TB_ROW(rows, "Hdr/PrtcolVrsn", ST_CaspDeviceHeader, h, PrtcolVrsn);
  TB_ROW(rows, "Hdr/RcptPty/Id", ST_CaspDeviceHeader, h, RcptPty.Id);
  TB_ROW(rows, "Hdr/RcptPty/Tp", ST_CaspDeviceHeader, h, RcptPty.Tp);
  TB_ROW(rows, "Hdr/serviceType", ST_CaspDeviceHeader, h, serviceType);
  TB_ROW(rows, "Hdr/Tracblt/PrtcolNm", ST_CaspDeviceHeader, h, Tracblt.PrtcolNm);
  TB_ROW(rows, "Hdr/Tracblt/PrtcolVrsn", ST_CaspDeviceHeader, h, Tracblt.PrtcolVrsn);
  TB_ROW(rows, "Hdr/Tracblt/RlayId/Id", ST_CaspDeviceHeader, h, Tracblt.RlayId.Id);
  TB_ROW(rows, "Hdr/Tracblt/TracDtTmIn", ST_CaspDeviceHeader, h, Tracblt.TracDtTmIn);
  TB_ROW(rows, "Hdr/Tracblt/TracDtTmOut", ST_CaspDeviceHeader, h, Tracblt.TracDtTmOut);
}

// The content type and the rejection block, which sit at the same names in every record.
template <typename Record>
void TrailerRows(Rows& rows, bool withRejection) {
  // Asks for CnttTp and Rjct by name in whatever Record is given, so a record without such members
  // fails to compile instead of reading a wrong place.
  auto r = Whole<Record>();
  TB_ROW(rows, "SctyTrlr/CnttTp", Record, r, CnttTp);
  // Only the reconciliation rows pass false. Its record does have an Rjct block, but without rows
  // the block's bytes stay uncovered and must be zero after a plain reply, even though the
  // document carries Rjct elements as decoys.
  if (!withRejection) return;
  TB_ROW(rows, "Rjct/AddtlInf", Record, r, Rjct.AddtlInf);
  TB_ROW(rows, "Rjct/RjctRsn", Record, r, Rjct.RjctRsn);
}

// The prefix p must end in a slash, because the paths are built by plain joining. In the document
// the values are grouped under PmtCntxt and SaleCntxt, while the record keeps them side by side in
// one block.
void CntxtRows(Rows& rows, const std::string& p, BlockOf<ST_Cntxt> c) {
  TB_ROW(rows, p + "PmtCntxt/CardDataNtryMd", ST_Cntxt, c, CardDataNtryMd);
  TB_ROW(rows, p + "SaleCntxt/CshrId", ST_Cntxt, c, CshrId);
  TB_ROW(rows, p + "SaleCntxt/AddtlSaleData", ST_Cntxt, c, AddtlSaleData);
  TB_ROW(rows, p + "SaleCntxt/InvcNb", ST_Cntxt, c, InvcNb);
  TB_ROW(rows, p + "SaleCntxt/ShftNb", ST_Cntxt, c, ShftNb);
}

// Acquirer, merchant and terminal members are nested like their elements. The card data and the
// billing address are flat members of the block, so for them the path and the member name have to
// be paired by hand.
void EnvtRows(Rows& rows, const std::string& p, BlockOf<ST_RspnEnvt> e) {
  TB_ROW(rows, p + "Acqrr/AcqrrId/Id", ST_RspnEnvt, e, Acqrr.AcqrrId.Id);
  TB_ROW(rows, p + "Acqrr/AcqrrId/ShrtNm", ST_RspnEnvt, e, Acqrr.AcqrrId.ShrtNm);
  TB_ROW(rows, p + "Card/CardBrnd", ST_RspnEnvt, e, Card.CardBrnd);
  TB_ROW(rows, p + "Card/MskdPAN", ST_RspnEnvt, e, Card.MskdPAN);
  TB_ROW(rows, p + "Card/PlainCardData/PAN", ST_RspnEnvt, e, PAN);
  TB_ROW(rows, p + "Card/PlainCardData/Trck1", ST_RspnEnvt, e, Trck1);
  TB_ROW(rows, p + "Card/PlainCardData/Trck2", ST_RspnEnvt, e, Trck2);
  TB_ROW(rows, p + "Card/PlainCardData/Trck3", ST_RspnEnvt, e, Trck3);
  TB_ROW(rows, p + "Card/PlainCardData/XpryDt", ST_RspnEnvt, e, XpryDt);
  TB_ROW(rows, p + "Card/PlainCardData/Cvv2", ST_RspnEnvt, e, Cvv2);
  TB_ROW(rows, p + "Crdhldr/BllgAdr/AdrLine", ST_RspnEnvt, e, AdrLine);
  TB_ROW(rows, p + "Crdhldr/BllgAdr/PstCd", ST_RspnEnvt, e, PstCd);
  TB_ROW(rows, p + "Mrchnt/CmonNm", ST_RspnEnvt, e, Mrchnt.CmonNm);
  TB_ROW(rows, p + "Mrchnt/Id/ShrtNm", ST_RspnEnvt, e, Mrchnt.Id.ShrtNm);
  TB_ROW(rows, p + "Mrchnt/Id/Id", ST_RspnEnvt, e, Mrchnt.Id.Id);
  TB_ROW(rows, p + "POI/Id/Id", ST_RspnEnvt, e, POI.Id.Id);
}

// The same two names occur under many parents. Each use of this helper gets its own row indexes
// and thus its own tokens, so a reader that swapped, say, POITxId and SaleTxId would put a visibly
// wrong token in the field.
void TxIdRows(Rows& rows, const std::string& p, BlockOf<ST_TxId> t) {
  TB_ROW(rows, p + "TxDtTm", ST_TxId, t, TxDtTm);
  TB_ROW(rows, p + "TxRef", ST_TxId, t, TxRef);
}

// The flags say which of the two optional children the kind reads. Where one is false the member
// still exists in ST_Rspn but gets no row, so the test demands that it stays zero.
void RspnRows(Rows& rows, const std::string& p, BlockOf<ST_Rspn> r, bool reason, bool text) {
  TB_ROW(rows, p + "Rspn", ST_Rspn, r, Rspn);
  // TB_ROW expands to a single expression without its own semicolon, which is why it can follow an
  // if without braces. Turning it into several statements would make all but the first
  // unconditional.
  if (reason) TB_ROW(rows, p + "RspnRsn", ST_Rspn, r, RspnRsn);
  if (text) TB_ROW(rows, p + "AddtlRspnInf", ST_Rspn, r, AddtlRspnInf);
}

// Used twice: for the payment reply of a service record and for the repeated payment reply inside
// a message status record. A member added here is therefore expected from the reader in both
// places.
void PmtRspnRows(Rows& rows, const std::string& p, BlockOf<ST_PmtRspn> b) {
  TB_ROW(rows, p + "AcctTp", ST_PmtRspn, b, AcctTp);
  TB_ROW(rows, p + "Grtty", ST_PmtRspn, b, Grtty);
  TB_ROW(rows, p + "IssrRefData", ST_PmtRspn, b, IssrRefData);
  TB_ROW(rows, p + "POIRcncltnId", ST_PmtRspn, b, POIRcncltnId);
  // Chains accessors: b leads to the payment block and the lambda takes one more step to its
  // POITxId. It must hold b by copy, because a reference to the parameter would dangle once this
  // function returns and the rows live on.
  TxIdRows(rows, p + "POITxId/", [b](void* r) -> ST_TxId& { return b(r).POITxId; });
  const std::string reqd = p + "RtlrPmtRslt/ReqdTx/";
  TB_ROW(rows, reqd + "SaleRefId", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.SaleRefId);
  // AcctTp also stands directly under the payment reply, as Grtty does, and TxTp is found both in
  // ReqdTx and one level above it. Their separate tokens show whether the reader follows the full
  // path or only the last name.
  TB_ROW(rows, reqd + "TxDtls/AcctTp", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.AcctTp);
  TB_ROW(rows, reqd + "TxDtls/AmtQlfr", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.AmtQlfr);
  TB_ROW(rows, reqd + "TxDtls/ReqdAmt", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.ReqdAmt);
  TB_ROW(rows, reqd + "TxDtls/AuthrsdAmt", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.AuthrsdAmt);
  TB_ROW(rows, reqd + "TxDtls/Ccy", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.Ccy);
  TB_ROW(rows, reqd + "TxDtls/TtlAmt", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.TtlAmt);
  TB_ROW(rows, reqd + "TxDtls/DtldAmt/CshBck", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.CshBck);
  TB_ROW(rows, reqd + "TxDtls/DtldAmt/Grtty", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.Grtty);
  TxIdRows(rows, reqd + "TxId/", [b](void* r) -> ST_TxId& { return b(r).RtlrPmtRslt.ReqdTx.TxId; });
  TB_ROW(rows, reqd + "TxTp", ST_PmtRspn, b, RtlrPmtRslt.ReqdTx.TxTp);
  const std::string auth = p + "RtlrPmtRslt/TxRspn/AuthstnRslt/";
  TB_ROW(rows, auth + "AuthstnCd", ST_PmtRspn, b, RtlrPmtRslt.TxRspn.AuthstnRslt.AuthstnCd);
  RspnRows(rows, auth + "RspnToAuthstn/",
           [b](void* r) -> ST_Rspn& { return b(r).RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn; },
           true, true);
  TB_ROW(rows, p + "RtlrPmtRslt/TxTp", ST_PmtRspn, b, RtlrPmtRslt.TxTp);
  TB_ROW(rows, p + "RtlrPmtRslt/SvcAttr", ST_PmtRspn, b, RtlrPmtRslt.SvcAttr);
  TxIdRows(rows, p + "SaleTxId/", [b](void* r) -> ST_TxId& { return b(r).SaleTxId; });
  TB_ROW(rows, p + "ValAddedTax/Amt", ST_PmtRspn, b, ValAddedTax.Amt);
  TB_ROW(rows, p + "ValAddedTax/Labl", ST_PmtRspn, b, ValAddedTax.Labl);
}

// Each row list pairs paths and members independently of the reader. A field added to the reader
// needs a row here as well, or its bytes count as written outside the listed fields once the
// document carries its element.
Rows ServiceRows() {
  Rows rows;
  using R = ST_SvcRspn;
  ServiceHeadRows(rows, [](void* r) -> ST_CaspHeader& { return static_cast<R*>(r)->Hdr; });
  TrailerRows<R>(rows, true);
  CntxtRows(rows, "SvcRspn/Cntxt/", [](void* r) -> ST_Cntxt& { return static_cast<R*>(r)->Cntxt; });
  EnvtRows(rows, "SvcRspn/Envt/", [](void* r) -> ST_RspnEnvt& { return static_cast<R*>(r)->Envt; });
  TxIdRows(rows, "SvcRspn/CardAcqstnRspn/POITxId/",
           [](void* r) -> ST_TxId& { return static_cast<R*>(r)->CardAcqstnRspn.POITxId; });
  TxIdRows(rows, "SvcRspn/CardAcqstnRspn/SaleTxId/",
           [](void* r) -> ST_TxId& { return static_cast<R*>(r)->CardAcqstnRspn.SaleTxId; });
  PmtRspnRows(rows, "SvcRspn/PmtRspn/", [](void* r) -> ST_PmtRspn& { return static_cast<R*>(r)->PmtRspn; });
  auto w = Whole<R>();
  // These blocks are used by this record alone, so their rows go through the whole record instead
  // of a shared helper.
  TB_ROW(rows, "SvcRspn/BalNqryRspn/PmtAcct/Ccy", R, w, BalNqryRspn.PmtAcct.Ccy);
  TB_ROW(rows, "SvcRspn/BalNqryRspn/PmtAcct/CurBal", R, w, BalNqryRspn.PmtAcct.CurBal);
  TxIdRows(rows, "SvcRspn/BalNqryRspn/POITxId/",
           [](void* r) -> ST_TxId& { return static_cast<R*>(r)->BalNqryRspn.POITxId; });
  const std::string rv = "SvcRspn/RvslRspn/";
  TB_ROW(rows, rv + "AcctTp", R, w, RvslRspn.AcctTp);
  TB_ROW(rows, rv + "AuthstnRslt/AuthstnCd", R, w, RvslRspn.AuthstnRslt.AuthstnCd);
  RspnRows(rows, rv + "AuthstnRslt/RspnToAuthstn/",
           [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->RvslRspn.AuthstnRslt.RspnToAuthstn; },
           true, true);
  TB_ROW(rows, rv + "Ccy", R, w, RvslRspn.Ccy);
  TB_ROW(rows, rv + "IssrRefData", R, w, RvslRspn.IssrRefData);
  TB_ROW(rows, rv + "POIRcncltnId", R, w, RvslRspn.POIRcncltnId);
  TxIdRows(rows, rv + "POITxId/", [](void* r) -> ST_TxId& { return static_cast<R*>(r)->RvslRspn.POITxId; });
  TB_ROW(rows, rv + "RvsdAmt", R, w, RvslRspn.RvsdAmt);
  TB_ROW(rows, rv + "SaleRefId", R, w, RvslRspn.SaleRefId);
  TxIdRows(rows, rv + "SaleTxId/", [](void* r) -> ST_TxId& { return static_cast<R*>(r)->RvslRspn.SaleTxId; });
  RspnRows(rows, "SvcRspn/Rspn/", [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->Rspn; }, true, true);
  TB_ROW(rows, "SvcRspn/SvcCntt", R, w, SvcCntt);
  return rows;
}

// Passes false for the rejection block and for the response's free text. Both appear among this
// kind's decoys.
Rows ReconciliationRows() {
  Rows rows;
  using R = ST_RcncltnRspn;
  ServiceHeadRows(rows, [](void* r) -> ST_CaspHeader& { return static_cast<R*>(r)->Hdr; });
  TrailerRows<R>(rows, false);
  CntxtRows(rows, "RcncltnRspn/Cntxt/", [](void* r) -> ST_Cntxt& { return static_cast<R*>(r)->Cntxt; });
  EnvtRows(rows, "RcncltnRspn/Envt/", [](void* r) -> ST_RspnEnvt& { return static_cast<R*>(r)->Envt; });
  auto w = Whole<R>();
  const std::string d = "RcncltnRspn/RcncltnRspnData/";
  TB_ROW(rows, d + "RcncltnTp", R, w, RcncltnRspnData.RcncltnTp);
  TB_ROW(rows, d + "POIRcncltnId", R, w, RcncltnRspnData.POIRcncltnId);
  // Rows exist only for the first entry of TxTtls and, within it, the first of TxTtl. The
  // remaining entries of both arrays stay uncovered, so a single byte written to one of them fails
  // the test.
  TB_ROW(rows, d + "TxTtls/PmtInstrmTp", R, w, RcncltnRspnData.TxTtls[0].PmtInstrmTp);
  TB_ROW(rows, d + "TxTtls/AcqrrId", R, w, RcncltnRspnData.TxTtls[0].AcqrrId);
  TB_ROW(rows, d + "TxTtls/RcncltnId", R, w, RcncltnRspnData.TxTtls[0].RcncltnId);
  TB_ROW(rows, d + "TxTtls/SaleRcncltnId", R, w, RcncltnRspnData.TxTtls[0].SaleRcncltnId);
  TB_ROW(rows, d + "TxTtls/Brnd", R, w, RcncltnRspnData.TxTtls[0].Brnd);
  TB_ROW(rows, d + "TxTtls/POIId", R, w, RcncltnRspnData.TxTtls[0].POIId);
  TB_ROW(rows, d + "TxTtls/SaleId", R, w, RcncltnRspnData.TxTtls[0].SaleId);
  TB_ROW(rows, d + "TxTtls/ShftNb", R, w, RcncltnRspnData.TxTtls[0].ShftNb);
  TB_ROW(rows, d + "TxTtls/TxTtl/Ccy", R, w, RcncltnRspnData.TxTtls[0].TxTtl[0].Ccy);
  TB_ROW(rows, d + "TxTtls/TxTtl/Tp", R, w, RcncltnRspnData.TxTtls[0].TxTtl[0].Tp);
  TB_ROW(rows, d + "TxTtls/TxTtl/TtlNb", R, w, RcncltnRspnData.TxTtls[0].TxTtl[0].TtlNb);
  TB_ROW(rows, d + "TxTtls/TxTtl/CmltvAmt", R, w, RcncltnRspnData.TxTtls[0].TxTtl[0].CmltvAmt);
  RspnRows(rows, "RcncltnRspn/Rspn/", [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->Rspn; }, true, false);
  return rows;
}

// The two Rspn blocks are read differently: the one under OutptRslt with a reason and no text, the
// reply's own with a text and no reason. The opposite child of each is a decoy.
Rows DeviceRows() {
  Rows rows;
  using R = ST_DvcRspn;
  DeviceHeadRows(rows, [](void* r) -> ST_CaspDeviceHeader& { return static_cast<R*>(r)->Hdr; });
  TrailerRows<R>(rows, true);
  auto w = Whole<R>();
  // In this record Cntxt and Envt are text fields, not blocks. No row lies below these elements,
  // so each holds just its own token.
  TB_ROW(rows, "DvcRspn/Cntxt", R, w, Cntxt);
  TB_ROW(rows, "DvcRspn/Envt", R, w, Envt);
  TB_ROW(rows, "DvcRspn/DispRspn/OutptRslt/DvcTp", R, w, DispRspn.OutptRslt.DvcTp);
  TB_ROW(rows, "DvcRspn/DispRspn/OutptRslt/InfQlfr", R, w, DispRspn.OutptRslt.InfQlfr);
  RspnRows(rows, "DvcRspn/DispRspn/OutptRslt/Rspn/",
           [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->DispRspn.OutptRslt.Rspn; }, true, false);
  RspnRows(rows, "DvcRspn/Rspn/", [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->Rspn; }, false, true);
  TB_ROW(rows, "DvcRspn/SvcCntt", R, w, SvcCntt);
  TB_ROW(rows, "DvcRspn/TrnsmssnRspn/RcvdMsg", R, w, TrnsmssnRspn.RcvdMsg);
  return rows;
}

// The body element is StsReq, although the root the case names is SaleToPOIMsgStsRspn. Only the Id
// of InitgPty is read in the body; its Tp is a decoy.
Rows MessageStatusRows() {
  Rows rows;
  using R = ST_MsgStsRspn;
  ServiceHeadRows(rows, [](void* r) -> ST_CaspHeader& { return static_cast<R*>(r)->Hdr; });
  TrailerRows<R>(rows, true);
  CntxtRows(rows, "StsReq/Cntxt/", [](void* r) -> ST_Cntxt& { return static_cast<R*>(r)->Cntxt; });
  EnvtRows(rows, "StsReq/Envt/", [](void* r) -> ST_RspnEnvt& { return static_cast<R*>(r)->Envt; });
  auto w = Whole<R>();
  TB_ROW(rows, "StsReq/MsgStsRspnData/XchgId", R, w, MsgStsRspnData.XchgId);
  TB_ROW(rows, "StsReq/MsgStsRspnData/InitgPty/Id", R, w, MsgStsRspnData.InitgPty.Id);
  PmtRspnRows(rows, "StsReq/MsgStsRspnData/RpeatdPmtRspn/",
              [](void* r) -> ST_PmtRspn& { return static_cast<R*>(r)->MsgStsRspnData.RpeatdPmtRspn; });
  RspnRows(rows, "StsReq/Rspn/", [](void* r) -> ST_Rspn& { return static_cast<R*>(r)->Rspn; }, true, true);
  return rows;
}

Rows EventRows() {
  Rows rows;
  using R = ST_EvtNtfctn;
  ServiceHeadRows(rows, [](void* r) -> ST_CaspHeader& { return static_cast<R*>(r)->Hdr; });
  TrailerRows<R>(rows, true);
  auto w = Whole<R>();
  // These two elements are read twice, as joined text here and field by field through the rows
  // below. Cntxt is row 16 and its children rows 18 to 22, so the joined text is
  // "v16v18v19v20v21v22", cut to what the field holds. The children must therefore follow the
  // element's own text in both the document and the expected value.
  TB_ROW(rows, "EvtNtfctn/Cntxt", R, w, CntxtText);
  TB_ROW(rows, "EvtNtfctn/Envt", R, w, EnvtText);
  CntxtRows(rows, "EvtNtfctn/Cntxt/", [](void* r) -> ST_Cntxt& { return static_cast<R*>(r)->Cntxt; });
  EnvtRows(rows, "EvtNtfctn/Envt/", [](void* r) -> ST_RspnEnvt& { return static_cast<R*>(r)->Envt; });
  TB_ROW(rows, "EvtNtfctn/EvtNtfctn/RtlrEvt/EvtTmStmp", R, w, EvtNtfctn.RtlrEvt.EvtTmStmp);
  TB_ROW(rows, "EvtNtfctn/EvtNtfctn/RtlrEvt/EvtToNtfy", R, w, EvtNtfctn.RtlrEvt.EvtToNtfy);
  return rows;
}

// A document tree built from the rows' paths; each path's element holds the token "v<row>".
struct Element {
  std::string name;
  std::string text;
  // The vector's element type is still incomplete at this point, which std::vector permits as long
  // as the type is complete before its members are used.
  std::vector<Element> children;

  // Returns the child of that name and adds it if there is none, so rows that share a prefix share
  // one branch and sibling names stay unique. The reference is good only until another child is
  // added to the same parent, as the vector may then move its elements.
  Element& child(const std::string& childName) {
    for (Element& c : children)
      if (c.name == childName) return c;
    children.push_back(Element{childName, "", {}});
    return children.back();
  }
  // Returns null if a step is missing. The scan of one level runs on after a hit, which makes no
  // difference here because child() keeps sibling names unique. An empty path gives the element
  // itself.
  Element* find(const std::string& path) {
    Element* at = this;
    size_t start = 0;
    while (start < path.size()) {
      size_t slash = path.find('/', start);
      // The last step has no slash behind it, so the end of the path stands in. For "Hdr/XchgId"
      // the steps are 0 to 3 and 4 to 10; start then becomes 11, past the size of 10, and the loop
      // ends.
      if (slash == std::string::npos) slash = path.size();
      Element* next = nullptr;
      for (Element& c : at->children)
        if (c.name == path.substr(start, slash - start)) next = &c;
      if (next == nullptr) return nullptr;
      at = next;
      start = slash + 1;
    }
    return at;
  }
  // Own text first, then the children in order, just as render() writes them. The two must agree,
  // because this is the value expected from a reader that joins text in document order.
  std::string joined() const {
    std::string all = text;
    for (const Element& c : children) all += c.joined();
    return all;
  }
  // Nothing is escaped, so names and texts must be free of markup characters. The tokens and
  // "decoy" are.
  std::string render() const {
    std::string out = "<" + name + ">" + text;
    for (const Element& c : children) out += c.render();
    return out + "</" + name + ">";
  }
};

// Hides the record type behind a byte size and a function on an untyped pointer, so that one
// parameterised test can run over five different structs.
struct KindCase {
  const char* name;
  const char* root;
  Rows (*rows)();
  std::vector<std::string> decoys;  // elements a reply may carry that fill no field of this kind
  std::function<CaspReplyStatus(std::string_view, void*)> read;
  size_t recordSize;
};

// Record fixes both the overload of ReadCaspReply and the size of the buffer. The row function
// names its record type itself and the compiler can't compare the two, so the caller must pass
// rows written for this same Record.
template <typename Record>
KindCase Kind(const char* name, const char* root, Rows (*rows)(), std::vector<std::string> decoys) {
  return KindCase{name, root, rows, std::move(decoys),
                  [](std::string_view text, void* record) {
                    return ReadCaspReply(text, *static_cast<Record*>(record));
                  },
                  sizeof(Record)};
}

// GoogleTest finds this by argument-dependent lookup and prints the kind's name; without it a
// failure would show the raw bytes of the parameter.
void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.name; }

class EveryFieldMapped : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryFieldMapped, EachFieldHoldsItsOwnElementAndNothingElseIsWritten) {
  const KindCase& kind = GetParam();
  Rows rows = kind.rows();
  Element document{"Document", "", {}};
  // The reference stays good although the tree grows, because no second child is added to the
  // document element.
  Element& root = document.child(kind.root);
  for (size_t i = 0; i < rows.size(); ++i) {
    Element* at = &root;
    size_t start = 0;
    const std::string& path = rows[i].path;
    while (start < path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      // Goes down one level at a time and adds what is missing. The reference is used at once for
      // the next step, and siblings are only added on a later walk that starts from the root
      // again.
      at = &at->child(path.substr(start, slash - start));
      start = slash + 1;
    }
    at->text = "v" + std::to_string(i);
    // A received message must be Base64 text to be taken: "v27" becomes "v27A".
    if (path.ends_with("RcvdMsg")) at->text.append((4 - at->text.size() % 4) % 4, 'A');
  }
  // Decoys go in after the tokens, into the same tree. One must not name a listed path: it would
  // replace the token there, and as the expected value is taken from the tree too, the row would
  // then only be checked against "decoy".
  for (const std::string& decoy : kind.decoys) {
    Element* at = &root;
    size_t start = 0;
    while (start < decoy.size()) {
      size_t slash = decoy.find('/', start);
      if (slash == std::string::npos) slash = decoy.size();
      at = &at->child(decoy.substr(start, slash - start));
      start = slash + 1;
    }
    at->text = "decoy";
  }

  std::vector<unsigned char> record(kind.recordSize, 0xEE);  // the reader must zero it first
  ASSERT_EQ(kind.read(document.render(), record.data()), CaspReplyStatus::kReply);

  // Counts bytes and not members, so padding and members without a row are part of the final
  // check.
  std::vector<bool> covered(kind.recordSize, false);
  for (const Row& row : rows) {
    FieldRef field = row.field(record.data());
    // The offset comes from the member's real address, which keeps this check independent of the
    // reader's tables. The whole width is marked, including the terminator and what follows it.
    size_t offset = static_cast<size_t>(reinterpret_cast<unsigned char*>(field.data) - record.data());
    for (size_t b = offset; b < offset + field.width; ++b) covered[b] = true;
    // An element with listed children yields the joined text of its descendants.
    std::string expected = root.find(row.path)->joined().substr(0, field.width - 1);
    // Must come before the comparison and must stop the test: building a string from a field
    // without a terminator would run on into the next member.
    ASSERT_NE(memchr(field.data, 0, field.width), nullptr) << row.path;
    EXPECT_EQ(std::string(field.data), expected) << row.path;
  }
  for (size_t b = 0; b < kind.recordSize; ++b)
    if (!covered[b]) {
      // Stops at the first stray byte, since one misplaced value would otherwise report each of
      // its bytes.
      ASSERT_EQ(record[b], 0) << kind.name << ": byte " << b << " written or not zeroed";
    }
}

// The decoys are near misses: a child that another kind reads, a sibling of a listed element, or a
// listed name under a different parent. The name of each kind becomes the suffix of its test, so
// it may hold only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    ReplyKinds, EveryFieldMapped,
    ::testing::Values(
        Kind<ST_SvcRspn>("service", "SaleToPOISvcRspn", ServiceRows,
                         {"SvcRspn/PmtRspn/OrgnlTx/IssrRefData", "SvcRspn/PmtRspn/OrgnlTx/TxId/TxRef",
                          "Hdr/RcptPty/RmotAccs/Adr/AdrVal", "Hdr/RcptPty/OrgServiceId",
                          "SvcRspn/Envt/Crdhldr/Id/EmailAdr", "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/SaleItm/PdctCd"}),
        Kind<ST_RcncltnRspn>("reconciliation", "SaleToPOIRcncltnRspn", ReconciliationRows,
                             {"Rjct/AddtlInf", "Rjct/RjctRsn", "RcncltnRspn/Rspn/AddtlRspnInf"}),
        Kind<ST_DvcRspn>("device", "SaleToPOIDvcRspn", DeviceRows,
                         {"Hdr/RcptPty/ServiceId", "Hdr/RcptPty/PkgName", "Hdr/RcptPty/ShrtNm",
                          "DvcRspn/DispRspn/OutptRslt/Rspn/AddtlRspnInf", "DvcRspn/Rspn/RspnRsn"}),
        Kind<ST_MsgStsRspn>("message_status", "SaleToPOIMsgStsRspn", MessageStatusRows,
                            {"StsReq/MsgStsRspnData/InitgPty/Tp", "StsReq/MsgStsRspnData/RpeatdPmtRspn/OrgnlTx/SaleRefId"}),
        Kind<ST_EvtNtfctn>("event", "SaleToPOIEvtNtfctn", EventRows, {"EvtNtfctn/Rspn/Rspn"})),
    [](const ::testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

}  // namespace
