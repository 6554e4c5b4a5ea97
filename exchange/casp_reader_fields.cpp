// Which element fills which field, for every reply kind. Paths are below "/Document/<root>/".
#include <cstddef>

#include "exchange/casp_reader.h"
#include "exchange/casp_reader_schema.h"
#include "exchange/casp_response_records.h"
#include "tallybrook/tallybrook_results.h"

// The device head extends the service head by inheritance, which makes the device records
// non-standard-layout; offsetof on them is well defined on the compilers we build with (single,
// non-virtual inheritance), and the mapping tests check every offset against the members.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace tb::casp_reader {
namespace {

#define TB_FIELD(Block, member, path) \
  FieldDef { path, offsetof(Block, member), sizeof(static_cast<Block*>(nullptr)->member) }
// A field read as a kind other than plain text (FieldKind).
#define TB_FIELD_AS(Block, member, path, kind) \
  FieldDef { path, offsetof(Block, member), sizeof(static_cast<Block*>(nullptr)->member), FieldKind::kind }
// An identification or a reference the register matches to its own records: a transaction's, a
// sale's, a reconciliation's, a merchant's, a terminal's or the register's. Taken as the terminal sent
// it, card check aside; every other field is masked where its digits pass the card check.
#define TB_ID(Block, member, path) TB_FIELD_AS(Block, member, path, kIdentifier)

// The head fields both styles read, relative to ST_CaspHeader (the device head begins with it).
constexpr FieldDef kHead[] = {
    TB_FIELD(ST_CaspHeader, CreDtTm, "CreDtTm"),
    TB_FIELD(ST_CaspHeader, endFlag, "endFlag"),
    TB_FIELD_AS(ST_CaspHeader, XchgId, "XchgId", kExchangeId),
    TB_ID(ST_CaspHeader, InitgPty.Id, "InitgPty/Id"),
    TB_FIELD(ST_CaspHeader, InitgPty.Tp, "InitgPty/Tp"),
    TB_FIELD(ST_CaspHeader, MsgFctn, "MsgFctn"),
    TB_FIELD(ST_CaspHeader, PrtcolVrsn, "PrtcolVrsn"),
    TB_ID(ST_CaspHeader, RcptPty.Id, "RcptPty/Id"),
    TB_FIELD(ST_CaspHeader, RcptPty.Tp, "RcptPty/Tp"),
    TB_FIELD(ST_CaspHeader, serviceType, "serviceType"),
};

// The recipient's service names, which only the service-style head reads.
constexpr FieldDef kRecipientService[] = {
    TB_FIELD(ST_CaspHeader, RcptPty.ServiceId, "RcptPty/ServiceId"),
    TB_FIELD(ST_CaspHeader, RcptPty.PkgName, "RcptPty/PkgName"),
    TB_FIELD(ST_CaspHeader, RcptPty.ShrtNm, "RcptPty/ShrtNm"),
};

// The trace block, which only the device-style head reads.
constexpr FieldDef kTracblt[] = {
    TB_FIELD(ST_Tracblt, PrtcolNm, "PrtcolNm"),
    TB_FIELD(ST_Tracblt, PrtcolVrsn, "PrtcolVrsn"),
    TB_ID(ST_Tracblt, RlayId.Id, "RlayId/Id"),
    TB_FIELD(ST_Tracblt, TracDtTmIn, "TracDtTmIn"),
    TB_FIELD(ST_Tracblt, TracDtTmOut, "TracDtTmOut"),
};

// One field whose element the group's prefix names.
template <size_t Width, FieldKind Kind = FieldKind::kText>
constexpr FieldDef kLeaf[] = {{"", 0, Width, Kind}};

constexpr FieldDef kRjct[] = {
    TB_FIELD(ST_Rjct, AddtlInf, "AddtlInf"),
    TB_FIELD(ST_Rjct, RjctRsn, "RjctRsn"),
};

template <size_t ShiftNumberWidth>
constexpr FieldDef kCntxtWith[] = {
    TB_FIELD(ST_Cntxt, CardDataNtryMd, "PmtCntxt/CardDataNtryMd"),
    TB_FIELD(ST_Cntxt, CshrId, "SaleCntxt/CshrId"),
    TB_FIELD(ST_Cntxt, AddtlSaleData, "SaleCntxt/AddtlSaleData"),
    TB_ID(ST_Cntxt, InvcNb, "SaleCntxt/InvcNb"),
    FieldDef{"SaleCntxt/ShftNb", offsetof(ST_Cntxt, ShftNb), ShiftNumberWidth},
};
constexpr auto& kCntxt = kCntxtWith<sizeof(ST_Cntxt::ShftNb)>;
// The reconciliation result holds a shorter shift number than the context block: one longer than
// the result's is read as too long, never handed on cut.
constexpr auto& kReconciliationCntxt = kCntxtWith<sizeof(ST_Reconciliation_Result::shiftNumber)>;

constexpr FieldDef kRspnEnvt[] = {
    TB_FIELD(ST_RspnEnvt, Card.CardBrnd, "Card/CardBrnd"),
    TB_FIELD(ST_RspnEnvt, Card.MskdPAN, "Card/MskdPAN"),
    TB_FIELD(ST_RspnEnvt, PAN, "Card/PlainCardData/PAN"),
    TB_FIELD(ST_RspnEnvt, Trck1, "Card/PlainCardData/Trck1"),
    TB_FIELD(ST_RspnEnvt, Trck2, "Card/PlainCardData/Trck2"),
    TB_FIELD(ST_RspnEnvt, Trck3, "Card/PlainCardData/Trck3"),
    TB_FIELD(ST_RspnEnvt, XpryDt, "Card/PlainCardData/XpryDt"),
    TB_FIELD(ST_RspnEnvt, Cvv2, "Card/PlainCardData/Cvv2"),
    TB_FIELD(ST_RspnEnvt, AdrLine, "Crdhldr/BllgAdr/AdrLine"),
    TB_FIELD(ST_RspnEnvt, PstCd, "Crdhldr/BllgAdr/PstCd"),
    TB_FIELD(ST_RspnEnvt, Acqrr.AcqrrId.Id, "Acqrr/AcqrrId/Id"),
    TB_FIELD(ST_RspnEnvt, Acqrr.AcqrrId.ShrtNm, "Acqrr/AcqrrId/ShrtNm"),
    TB_FIELD(ST_RspnEnvt, Mrchnt.CmonNm, "Mrchnt/CmonNm"),
    TB_ID(ST_RspnEnvt, Mrchnt.Id.ShrtNm, "Mrchnt/Id/ShrtNm"),
    TB_ID(ST_RspnEnvt, Mrchnt.Id.Id, "Mrchnt/Id/Id"),
    TB_ID(ST_RspnEnvt, POI.Id.Id, "POI/Id/Id"),
};

constexpr FieldDef kCardAcqstnRspn[] = {
    TB_FIELD(ST_CardAcqstnRspn, POITxId.TxDtTm, "POITxId/TxDtTm"),
    TB_ID(ST_CardAcqstnRspn, POITxId.TxRef, "POITxId/TxRef"),
    TB_FIELD(ST_CardAcqstnRspn, SaleTxId.TxDtTm, "SaleTxId/TxDtTm"),
    TB_ID(ST_CardAcqstnRspn, SaleTxId.TxRef, "SaleTxId/TxRef"),
};

// The original-transaction block is in no reply and is left empty.
constexpr FieldDef kPmtRspn[] = {
    TB_FIELD(ST_PmtRspn, AcctTp, "AcctTp"),
    TB_FIELD_AS(ST_PmtRspn, Grtty, "Grtty", kAmount),
    TB_FIELD(ST_PmtRspn, IssrRefData, "IssrRefData"),
    TB_ID(ST_PmtRspn, POIRcncltnId, "POIRcncltnId"),
    TB_FIELD(ST_PmtRspn, POITxId.TxDtTm, "POITxId/TxDtTm"),
    TB_ID(ST_PmtRspn, POITxId.TxRef, "POITxId/TxRef"),
    TB_ID(ST_PmtRspn, RtlrPmtRslt.ReqdTx.SaleRefId, "RtlrPmtRslt/ReqdTx/SaleRefId"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.AcctTp, "RtlrPmtRslt/ReqdTx/TxDtls/AcctTp"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.AmtQlfr, "RtlrPmtRslt/ReqdTx/TxDtls/AmtQlfr"),
    TB_FIELD_AS(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.ReqdAmt, "RtlrPmtRslt/ReqdTx/TxDtls/ReqdAmt", kAmount),
    TB_FIELD_AS(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.AuthrsdAmt, "RtlrPmtRslt/ReqdTx/TxDtls/AuthrsdAmt", kAmount),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.Ccy, "RtlrPmtRslt/ReqdTx/TxDtls/Ccy"),
    TB_FIELD_AS(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.TtlAmt, "RtlrPmtRslt/ReqdTx/TxDtls/TtlAmt", kAmount),
    TB_FIELD_AS(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.CshBck,
             "RtlrPmtRslt/ReqdTx/TxDtls/DtldAmt/CshBck", kAmount),
    TB_FIELD_AS(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxDtls.DtldAmt.Grtty,
             "RtlrPmtRslt/ReqdTx/TxDtls/DtldAmt/Grtty", kAmount),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxId.TxDtTm, "RtlrPmtRslt/ReqdTx/TxId/TxDtTm"),
    TB_ID(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxId.TxRef, "RtlrPmtRslt/ReqdTx/TxId/TxRef"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.ReqdTx.TxTp, "RtlrPmtRslt/ReqdTx/TxTp"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.TxRspn.AuthstnRslt.AuthstnCd,
             "RtlrPmtRslt/TxRspn/AuthstnRslt/AuthstnCd"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.Rspn,
             "RtlrPmtRslt/TxRspn/AuthstnRslt/RspnToAuthstn/Rspn"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.RspnRsn,
             "RtlrPmtRslt/TxRspn/AuthstnRslt/RspnToAuthstn/RspnRsn"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.TxRspn.AuthstnRslt.RspnToAuthstn.AddtlRspnInf,
             "RtlrPmtRslt/TxRspn/AuthstnRslt/RspnToAuthstn/AddtlRspnInf"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.TxTp, "RtlrPmtRslt/TxTp"),
    TB_FIELD(ST_PmtRspn, RtlrPmtRslt.SvcAttr, "RtlrPmtRslt/SvcAttr"),
    TB_FIELD(ST_PmtRspn, SaleTxId.TxDtTm, "SaleTxId/TxDtTm"),
    TB_ID(ST_PmtRspn, SaleTxId.TxRef, "SaleTxId/TxRef"),
    TB_FIELD_AS(ST_PmtRspn, ValAddedTax.Amt, "ValAddedTax/Amt", kAmount),
    TB_FIELD(ST_PmtRspn, ValAddedTax.Labl, "ValAddedTax/Labl"),
};

constexpr FieldDef kBalNqryRspn[] = {
    TB_FIELD(ST_BalNqryRspn, PmtAcct.Ccy, "PmtAcct/Ccy"),
    TB_FIELD_AS(ST_BalNqryRspn, PmtAcct.CurBal, "PmtAcct/CurBal", kAmount),
    TB_FIELD(ST_BalNqryRspn, POITxId.TxDtTm, "POITxId/TxDtTm"),
    TB_ID(ST_BalNqryRspn, POITxId.TxRef, "POITxId/TxRef"),
};

constexpr FieldDef kRvslRspn[] = {
    TB_FIELD(ST_RvslRspn, AcctTp, "AcctTp"),
    TB_FIELD(ST_RvslRspn, AuthstnRslt.AuthstnCd, "AuthstnRslt/AuthstnCd"),
    TB_FIELD(ST_RvslRspn, AuthstnRslt.RspnToAuthstn.Rspn, "AuthstnRslt/RspnToAuthstn/Rspn"),
    TB_FIELD(ST_RvslRspn, AuthstnRslt.RspnToAuthstn.RspnRsn, "AuthstnRslt/RspnToAuthstn/RspnRsn"),
    TB_FIELD(ST_RvslRspn, AuthstnRslt.RspnToAuthstn.AddtlRspnInf,
             "AuthstnRslt/RspnToAuthstn/AddtlRspnInf"),
    TB_FIELD(ST_RvslRspn, Ccy, "Ccy"),
    TB_FIELD(ST_RvslRspn, IssrRefData, "IssrRefData"),
    TB_ID(ST_RvslRspn, POIRcncltnId, "POIRcncltnId"),
    TB_FIELD(ST_RvslRspn, POITxId.TxDtTm, "POITxId/TxDtTm"),
    TB_ID(ST_RvslRspn, POITxId.TxRef, "POITxId/TxRef"),
    TB_FIELD_AS(ST_RvslRspn, RvsdAmt, "RvsdAmt", kAmount),
    TB_ID(ST_RvslRspn, SaleRefId, "SaleRefId"),
    TB_FIELD(ST_RvslRspn, SaleTxId.TxDtTm, "SaleTxId/TxDtTm"),
    TB_ID(ST_RvslRspn, SaleTxId.TxRef, "SaleTxId/TxRef"),
};

constexpr FieldDef kRspn[] = {
    TB_FIELD(ST_Rspn, Rspn, "Rspn"),
    TB_FIELD(ST_Rspn, RspnRsn, "RspnRsn"),
    TB_FIELD(ST_Rspn, AddtlRspnInf, "AddtlRspnInf"),
};
// The reconciliation reply carries no free text beside its result; the device reply no reason.
constexpr FieldDef kRspnWithoutText[] = {
    TB_FIELD(ST_Rspn, Rspn, "Rspn"),
    TB_FIELD(ST_Rspn, RspnRsn, "RspnRsn"),
};
constexpr FieldDef kRspnWithoutReason[] = {
    TB_FIELD(ST_Rspn, Rspn, "Rspn"),
    TB_FIELD(ST_Rspn, AddtlRspnInf, "AddtlRspnInf"),
};
// The output result's free text is not read.
constexpr FieldDef kOutptRslt[] = {
    TB_FIELD(ST_DvcRspn, DispRspn.OutptRslt.DvcTp, "DvcTp"),
    TB_FIELD(ST_DvcRspn, DispRspn.OutptRslt.InfQlfr, "InfQlfr"),
    TB_FIELD(ST_DvcRspn, DispRspn.OutptRslt.Rspn.Rspn, "Rspn/Rspn"),
    TB_FIELD(ST_DvcRspn, DispRspn.OutptRslt.Rspn.RspnRsn, "Rspn/RspnRsn"),
};

// Only the first transaction-totals entry, and within it only the first total, is read.
constexpr FieldDef kFirstTxTtls[] = {
    TB_FIELD(ST_TxTtls, PmtInstrmTp, "PmtInstrmTp"),
    TB_FIELD(ST_TxTtls, AcqrrId, "AcqrrId"),
    TB_ID(ST_TxTtls, RcncltnId, "RcncltnId"),
    TB_ID(ST_TxTtls, SaleRcncltnId, "SaleRcncltnId"),
    TB_FIELD(ST_TxTtls, Brnd, "Brnd"),
    TB_ID(ST_TxTtls, POIId, "POIId"),
    TB_ID(ST_TxTtls, SaleId, "SaleId"),
    TB_FIELD(ST_TxTtls, ShftNb, "ShftNb"),
    TB_FIELD(ST_TxTtls, TxTtl[0].Ccy, "TxTtl/Ccy"),
    TB_FIELD(ST_TxTtls, TxTtl[0].Tp, "TxTtl/Tp"),
    TB_FIELD(ST_TxTtls, TxTtl[0].TtlNb, "TxTtl/TtlNb"),
    TB_FIELD_AS(ST_TxTtls, TxTtl[0].CmltvAmt, "TxTtl/CmltvAmt", kAmount),
};

constexpr FieldDef kRtlrEvt[] = {
    TB_FIELD(ST_EvtNtfctn, EvtNtfctn.RtlrEvt.EvtTmStmp, "EvtTmStmp"),
    TB_FIELD(ST_EvtNtfctn, EvtNtfctn.RtlrEvt.EvtToNtfy, "EvtToNtfy"),
};

constexpr FieldDef kMsgStsRspnData[] = {
    TB_ID(ST_MsgStsRspn, MsgStsRspnData.XchgId, "XchgId"),
    TB_ID(ST_MsgStsRspn, MsgStsRspnData.InitgPty.Id, "InitgPty/Id"),
};

constexpr FieldDef kRcncltnRspnData[] = {
    TB_FIELD(ST_RcncltnRspn, RcncltnRspnData.RcncltnTp, "RcncltnTp"),
    TB_ID(ST_RcncltnRspn, RcncltnRspnData.POIRcncltnId, "POIRcncltnId"),
};

#undef TB_ID
#undef TB_FIELD_AS
#undef TB_FIELD

// The head (service or device style), the content type and the rejection block, which every
// record starts with.
#define TB_SERVICE_HEAD(Record)                                      \
  FieldGroup{"Hdr/", kHead, offsetof(Record, Hdr)},                  \
      FieldGroup{"Hdr/", kRecipientService, offsetof(Record, Hdr)}
#define TB_DEVICE_HEAD(Record)                                       \
  FieldGroup{"Hdr/", kHead, offsetof(Record, Hdr)},                  \
      FieldGroup{"Hdr/Tracblt/", kTracblt, offsetof(Record, Hdr.Tracblt)}
#define TB_TRAILER(Record) FieldGroup{"SctyTrlr/CnttTp", kLeaf<16>, offsetof(Record, CnttTp)}
#define TB_REJECTION_BLOCK(Record) FieldGroup{"Rjct/", kRjct, offsetof(Record, Rjct)}

constexpr FieldGroup kServiceReply[] = {
    TB_SERVICE_HEAD(ST_SvcRspn),
    TB_TRAILER(ST_SvcRspn),
    TB_REJECTION_BLOCK(ST_SvcRspn),
    {"SvcRspn/Cntxt/", kCntxt, offsetof(ST_SvcRspn, Cntxt)},
    {"SvcRspn/Envt/", kRspnEnvt, offsetof(ST_SvcRspn, Envt)},
    {"SvcRspn/CardAcqstnRspn/", kCardAcqstnRspn, offsetof(ST_SvcRspn, CardAcqstnRspn)},
    {"SvcRspn/PmtRspn/", kPmtRspn, offsetof(ST_SvcRspn, PmtRspn)},
    {"SvcRspn/BalNqryRspn/", kBalNqryRspn, offsetof(ST_SvcRspn, BalNqryRspn)},
    {"SvcRspn/RvslRspn/", kRvslRspn, offsetof(ST_SvcRspn, RvslRspn)},
    {"SvcRspn/Rspn/", kRspn, offsetof(ST_SvcRspn, Rspn)},
    {"SvcRspn/SvcCntt", kLeaf<16>, offsetof(ST_SvcRspn, SvcCntt)},
};

// A reconciliation reply has no rejection block of its own; only a message rejection fills it.
constexpr FieldGroup kReconciliationReply[] = {
    TB_SERVICE_HEAD(ST_RcncltnRspn),
    TB_TRAILER(ST_RcncltnRspn),
    {"RcncltnRspn/Cntxt/", kReconciliationCntxt, offsetof(ST_RcncltnRspn, Cntxt)},
    {"RcncltnRspn/Envt/", kRspnEnvt, offsetof(ST_RcncltnRspn, Envt)},
    {"RcncltnRspn/RcncltnRspnData/", kRcncltnRspnData, 0},
    {"RcncltnRspn/RcncltnRspnData/TxTtls/", kFirstTxTtls,
     offsetof(ST_RcncltnRspn, RcncltnRspnData.TxTtls[0])},
    {"RcncltnRspn/Rspn/", kRspnWithoutText, offsetof(ST_RcncltnRspn, Rspn)},
};

constexpr FieldGroup kDeviceReply[] = {
    TB_DEVICE_HEAD(ST_DvcRspn),
    TB_TRAILER(ST_DvcRspn),
    TB_REJECTION_BLOCK(ST_DvcRspn),
    {"DvcRspn/Cntxt", kLeaf<16, FieldKind::kBlockText>, offsetof(ST_DvcRspn, Cntxt)},
    {"DvcRspn/Envt", kLeaf<16, FieldKind::kBlockText>, offsetof(ST_DvcRspn, Envt)},
    {"DvcRspn/DispRspn/OutptRslt/", kOutptRslt, 0},
    {"DvcRspn/Rspn/", kRspnWithoutReason, offsetof(ST_DvcRspn, Rspn)},
    {"DvcRspn/SvcCntt", kLeaf<16>, offsetof(ST_DvcRspn, SvcCntt)},
    {"DvcRspn/TrnsmssnRspn/RcvdMsg", kLeaf<1024, FieldKind::kBase64>,
     offsetof(ST_DvcRspn, TrnsmssnRspn.RcvdMsg)},
};

constexpr FieldGroup kMessageStatusReply[] = {
    TB_SERVICE_HEAD(ST_MsgStsRspn),
    TB_TRAILER(ST_MsgStsRspn),
    TB_REJECTION_BLOCK(ST_MsgStsRspn),
    {"StsReq/Cntxt/", kCntxt, offsetof(ST_MsgStsRspn, Cntxt)},
    {"StsReq/Envt/", kRspnEnvt, offsetof(ST_MsgStsRspn, Envt)},
    {"StsReq/MsgStsRspnData/", kMsgStsRspnData, 0},
    {"StsReq/MsgStsRspnData/RpeatdPmtRspn/", kPmtRspn,
     offsetof(ST_MsgStsRspn, MsgStsRspnData.RpeatdPmtRspn)},
    {"StsReq/Rspn/", kRspn, offsetof(ST_MsgStsRspn, Rspn)},
};

constexpr FieldGroup kEventReply[] = {
    TB_SERVICE_HEAD(ST_EvtNtfctn),
    TB_TRAILER(ST_EvtNtfctn),
    TB_REJECTION_BLOCK(ST_EvtNtfctn),
    {"EvtNtfctn/Cntxt", kLeaf<16, FieldKind::kBlockText>, offsetof(ST_EvtNtfctn, CntxtText)},
    {"EvtNtfctn/Envt", kLeaf<16, FieldKind::kBlockText>, offsetof(ST_EvtNtfctn, EnvtText)},
    {"EvtNtfctn/Cntxt/", kCntxt, offsetof(ST_EvtNtfctn, Cntxt)},
    {"EvtNtfctn/Envt/", kRspnEnvt, offsetof(ST_EvtNtfctn, Envt)},
    {"EvtNtfctn/EvtNtfctn/RtlrEvt/", kRtlrEvt, 0},
};

// A message rejection fills the head (device style for the device record), the content type and
// the rejection block, all from the rejection root.
constexpr FieldGroup kServiceRejection[] = {
    TB_SERVICE_HEAD(ST_SvcRspn), TB_TRAILER(ST_SvcRspn), TB_REJECTION_BLOCK(ST_SvcRspn)};
constexpr FieldGroup kReconciliationRejection[] = {
    TB_SERVICE_HEAD(ST_RcncltnRspn), TB_TRAILER(ST_RcncltnRspn), TB_REJECTION_BLOCK(ST_RcncltnRspn)};
constexpr FieldGroup kDeviceRejection[] = {
    TB_DEVICE_HEAD(ST_DvcRspn), TB_TRAILER(ST_DvcRspn), TB_REJECTION_BLOCK(ST_DvcRspn)};
constexpr FieldGroup kMessageStatusRejection[] = {
    TB_SERVICE_HEAD(ST_MsgStsRspn), TB_TRAILER(ST_MsgStsRspn), TB_REJECTION_BLOCK(ST_MsgStsRspn)};
constexpr FieldGroup kEventRejection[] = {
    TB_SERVICE_HEAD(ST_EvtNtfctn), TB_TRAILER(ST_EvtNtfctn), TB_REJECTION_BLOCK(ST_EvtNtfctn)};

#undef TB_REJECTION_BLOCK
#undef TB_TRAILER
#undef TB_DEVICE_HEAD
#undef TB_SERVICE_HEAD

constexpr const char* kRejectionRoot = "SaleToPOIMsgRjctn";

// In SchemaId order. Only the service reply looks a missing element up below the rejection root
// too, so a rejection without a creation time still yields its head and rejection block.
constexpr RecordSchema kReplySchemas[] = {
    {"SaleToPOISvcRspn", kRejectionRoot, kServiceReply},
    {"SaleToPOIRcncltnRspn", nullptr, kReconciliationReply},
    {"SaleToPOIDvcRspn", nullptr, kDeviceReply},
    {"SaleToPOIMsgStsRspn", nullptr, kMessageStatusReply},
    {"SaleToPOIEvtNtfctn", nullptr, kEventReply},
};
constexpr RecordSchema kRejectionSchemas[] = {
    {kRejectionRoot, nullptr, kServiceRejection},
    {kRejectionRoot, nullptr, kReconciliationRejection},
    {kRejectionRoot, nullptr, kDeviceRejection},
    {kRejectionRoot, nullptr, kMessageStatusRejection},
    {kRejectionRoot, nullptr, kEventRejection},
};

constexpr bool EveryFieldHolds(size_t bytes) {
  for (const auto* schemas : {&kReplySchemas, &kRejectionSchemas})
    for (const RecordSchema& schema : *schemas)
      for (const FieldGroup& group : schema.groups)
        for (const FieldDef& field : group.fields)
          if (field.width < bytes) return false;
  return true;
}
static_assert(EveryFieldHolds(sizeof kTooLongFieldMark), "every field can hold the mark of a field too long");

}  // namespace

const RecordSchema& ReplySchema(SchemaId id) { return kReplySchemas[static_cast<int>(id)]; }
const RecordSchema& RejectionSchema(SchemaId id) { return kRejectionSchemas[static_cast<int>(id)]; }

}  // namespace tb::casp_reader
