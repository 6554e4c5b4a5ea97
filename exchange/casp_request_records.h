// The request records the request classes fill and the casp writer reads. Each begins with a
// header record, then the security trailer's content type, then the body. Fields are
// NUL-terminated text in fixed arrays; a field whose first byte is NUL is absent. Counts say how
// many entries of a repeated block are in use; 0 or less means none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/casp_header.h"

// Every message is written into a buffer of this size, terminator included.
constexpr size_t kCaspMessageBufferSize = 133120;

constexpr int kMaxMobileNumbers = 8;
constexpr int kMaxCapabilities = 8;
constexpr int kMaxAmountEntries = 11;  // value-added-tax entries, and fee entries
constexpr int kMaxSaleItems = 11;
constexpr int kMaxSupplementaryEntries = 11;

// ---- blocks of the service-style bodies ----

struct ST_Cntxt {
  char CardDataNtryMd[16];
  char CshrId[33];
  char AddtlSaleData[33];
  char InvcNb[33];
  char ShftNb[33];
};

struct ST_MsgCpbltie {
  char AvlblFrmt[8];
  char Dstn[8];
};

struct ST_Envt {
  char PAN[32];
  char Trck1[80];
  char Trck2[48];
  char Trck3[108];
  char XpryDt[32];
  char Cvv2[32];
  char AdrLine[256];
  char PstCd[32];
  char EmailAdr[65];
  int32_t MobDataCount;
  char MSISDN[kMaxMobileNumbers][65];
  int32_t CpbltieCount;
  ST_MsgCpbltie Cpblties[kMaxCapabilities];
};

struct ST_TxId {
  char TxDtTm[32];
  char TxRef[33];
};

struct ST_POIId {
  char Id[33];
};

struct ST_OrgnlTx {
  char AuthstnCd[16];
  char IssrRefData[33];
  char SaleRefId[33];
  ST_POIId POIId;
  ST_TxId TxId;
};

struct ST_AmtLabl {
  char Amt[16];
  char Labl[16];
};

struct ST_DtldAmt {
  char CshBck[16];
  char Grtty[16];
  int32_t ValAddedTaxCount;
  int32_t FeesCount;
  ST_AmtLabl ValAddedTax[kMaxAmountEntries];
  ST_AmtLabl Fees[kMaxAmountEntries];
};

struct ST_SaleItm {
  char PdctAmt[16];
  char PdctCd[16];
  char PdctDesc[64];
  char PdctQty[16];
  char UnitOfMeasr[16];
  char UnitPric[16];
  char ValAddedTax[32];
};

struct ST_TxDtls {
  char AcctTp[16];
  char AmtQlfr[16];
  char ReqdAmt[16];
  char AuthrsdAmt[16];
  char Ccy[16];
  char TtlAmt[16];
  ST_DtldAmt DtldAmt;
  int32_t SaleItmCount;
  ST_SaleItm SaleItm[kMaxSaleItems];
};

// ---- payment family and reversal ----

struct ST_PmtTx {
  char Tkn[33];  // customer token
  char IssrRefData[33];
  char SaleRefId[33];
  char SvcAttr[16];
  ST_OrgnlTx OrgnlTx;
  ST_TxDtls TxDtls;
  ST_TxId TxId;
  char TxTp[16];
};

// Payment, pre-authorisation, pre-authorisation completion, refund, authorisation adjustment.
struct ST_PmtReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  ST_PmtTx PmtTx;
  char SvcCntt[16];
};

struct ST_RvslTx {
  char IssrRefData[33];
  ST_OrgnlTx OrgnlTx;
  ST_TxDtls TxDtls;  // carried, never written
  ST_TxId TxId;
  char TxTp[16];
};

struct ST_RvslReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  char RvslRsn[16];
  ST_RvslTx RvslTx;
  char RvsdAmt[16];
  char SvcCntt[16];
};

// ---- inquiry and administrative requests ----

struct ST_CardAcqstnReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  ST_TxId SaleTxId;
  char SvcCntt[16];
};

struct ST_BalNqryReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  char AcctRef[16];
  char AcctTp[16];
  char SvcCntt[16];
};

// The data fields are as wide as the request object's fields that fill them, so nothing the host
// set is cut on the way out.
struct ST_RcncltnReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  char RcncltnTp[32];
  char AcqrrId[33];
  char POIRcncltnId[40];
  char SvcCntt[16];
};

struct ST_MsgStsReqData {
  char DocQlfr[16];
  char XchgId[64];  // the exchange asked about, as wide as the request object's field
  ST_InitgPty InitgPty;
  char RctRprntFlg[8];
};

struct ST_MsgStsReq {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Cntxt Cntxt;
  ST_Envt Envt;
  ST_MsgStsReqData MsgStsReqData;
  int32_t SplmtryDataCount;
  char PlcAndNm[kMaxSupplementaryEntries][16];
  char SvcCntt[16];
};

// ---- device requests and abort ----

struct ST_OutptCntt {
  char Frmt[16];
  char InfQlfr[16];
  char MsgDstn[16];
  char RspnReqrdFlg[16];
  char MsgCntt[2048];
};

// Display and print share one layout.
struct ST_DispReq {
  ST_CaspDeviceHeader Hdr;
  char CnttTp[16];
  ST_OutptCntt OutptCntt;
  char RspnMd[16];
  char DocQlfr[16];
  char SvcCntt[16];
};
using ST_PrtReq = ST_DispReq;

struct ST_TrnsmssnReq {
  ST_CaspDeviceHeader Hdr;
  char CnttTp[16];
  ST_Adr DstnAdr;
  char MaxTrnsmssnTm[16];
  char MsgToSnd[1024];  // Base64 of the message's UTF-8 bytes
  char SvcCntt[16];
};

struct ST_NfcTagReq {
  ST_CaspDeviceHeader Hdr;
  char CnttTp[16];
  char SvcCntt[16];
  char MaxWtgTm[16];
  char MsgCntt[2048];
  char ReadCount[16];
};

struct ST_AbrtReq {
  ST_CaspDeviceHeader Hdr;
  char CnttTp[16];
  char AbrtRsn[64];  // as wide as the abort object's reason
  char XchgId[33];   // the exchange to abort
  char TxSucss[16];
};
