// The response records a terminal's casp reply is read into, one per reply kind, and their
// process-wide instances. Every field is NUL-terminated text in a fixed array whose size is the
// limit of what it holds; a field is named after its element and nested as the element's path is.
// Each record starts with the reply's head, the security trailer's content type and the rejection
// block, then the body of its kind.
#pragma once

#include <cstdint>

#include "exchange/casp_header.h"
// The body blocks the replies share with the requests (ST_Cntxt, ST_TxId, ST_OrgnlTx, ST_TxDtls,
// ST_AmtLabl), same layout.
#include "exchange/casp_request_records.h"

// The reason a terminal refused a message (also the rejection part of a normal reply).
struct ST_Rjct {
  char AddtlInf[128];
  char RjctRsn[16];
};

// A result with its reason and free text.
struct ST_Rspn {
  char Rspn[16];
  char RspnRsn[16];
  char AddtlRspnInf[64];
};

// The environment of a reply: acquirer, card, cardholder, merchant and point of interaction.
struct ST_RspnEnvt {
  struct {
    struct {
      char Id[33];
      char ShrtNm[32];
    } AcqrrId;
  } Acqrr;
  struct {
    char CardBrnd[32];
    char MskdPAN[32];
  } Card;
  // The card-data and cardholder part of the request's environment block, same order and widths:
  // the plain card data of Card/PlainCardData and the billing address of Crdhldr/BllgAdr. The
  // e-mail address and the mobile entries are never in a reply. Aligned as that block is, so the
  // part's padding matches too.
  alignas(ST_Envt) char PAN[32];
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
  struct {
    char CmonNm[33];
    struct {
      char ShrtNm[33];
      char Id[33];
    } Id;
  } Mrchnt;
  struct {
    struct {
      char Id[33];
    } Id;
  } POI;
};

// Result of an authorisation: code and the response to it.
struct ST_AuthstnRslt {
  char AuthstnCd[16];
  ST_Rspn RspnToAuthstn;
};

// The payment response block; the message-status reply carries the same block as RpeatdPmtRspn.
struct ST_PmtRspn {
  char AcctTp[16];
  char Grtty[16];
  char IssrRefData[33];
  char POIRcncltnId[33];
  ST_TxId POITxId;
  ST_OrgnlTx OrgnlTx;  // no reply fills it; it always reads empty
  struct {
    struct {
      char SaleRefId[33];
      ST_TxDtls TxDtls;  // only the amounts, currency, account type and DtldAmt CshBck/Grtty
      ST_TxId TxId;
      char TxTp[16];
    } ReqdTx;
    struct {
      ST_AuthstnRslt AuthstnRslt;
    } TxRspn;
    char TxTp[16];
    char SvcAttr[16];
  } RtlrPmtRslt;
  ST_TxId SaleTxId;
  ST_AmtLabl ValAddedTax;  // the first ValAddedTax element only
};

struct ST_CardAcqstnRspn {
  ST_TxId POITxId;
  ST_TxId SaleTxId;
};

struct ST_BalNqryRspn {
  struct {
    char Ccy[16];
    char CurBal[32];
  } PmtAcct;
  ST_TxId POITxId;
};

struct ST_RvslRspn {
  char AcctTp[16];
  ST_AuthstnRslt AuthstnRslt;
  char Ccy[16];
  char IssrRefData[33];
  char POIRcncltnId[33];
  ST_TxId POITxId;
  char RvsdAmt[16];
  char SaleRefId[33];
  ST_TxId SaleTxId;
};

// Service response (kind 0): payments and their kin, balance inquiry, card authentication, abort.
struct ST_SvcRspn {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Rjct Rjct;
  ST_Cntxt Cntxt;
  ST_RspnEnvt Envt;
  ST_CardAcqstnRspn CardAcqstnRspn;
  ST_PmtRspn PmtRspn;
  ST_BalNqryRspn BalNqryRspn;
  ST_RvslRspn RvslRspn;
  ST_Rspn Rspn;
  char SvcCntt[16];
};

struct ST_TxTtl {
  char Ccy[16];
  char Tp[16];
  char TtlNb[16];
  char CmltvAmt[16];
};

struct ST_TxTtls {
  char PmtInstrmTp[16];
  char AcqrrId[33];
  char RcncltnId[33];
  char SaleRcncltnId[33];
  char Brnd[64];
  char POIId[33];
  char SaleId[33];
  char ShftNb[33];
  ST_TxTtl TxTtl[14];  // only the first is read
};

// Reconciliation response (kind 1).
struct ST_RcncltnRspn {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Rjct Rjct;  // filled only by a message rejection
  ST_Cntxt Cntxt;
  ST_RspnEnvt Envt;
  struct {
    char RcncltnTp[16];
    char POIRcncltnId[33];
    ST_TxTtls TxTtls[10];  // only the first is read
  } RcncltnRspnData;
  ST_Rspn Rspn;  // AddtlRspnInf is in no reply
};

// Device response (kind 2): display, print, message transmission, NFC tag.
struct ST_DvcRspn {
  ST_CaspDeviceHeader Hdr;
  char CnttTp[16];
  ST_Rjct Rjct;
  char Cntxt[16];  // the joined text of the whole context element
  char Envt[16];   // the joined text of the whole environment element
  struct {
    struct {
      char DvcTp[16];
      char InfQlfr[16];
      ST_Rspn Rspn;  // AddtlRspnInf is not read
    } OutptRslt;
  } DispRspn;
  ST_Rspn Rspn;  // RspnRsn is in no reply
  char SvcCntt[16];
  struct {
    char RcvdMsg[1024];  // Base64, as the terminal sends it
  } TrnsmssnRspn;
};

// Message-status response (kind 3); its body element bears the request's name, StsReq.
struct ST_MsgStsRspn {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Rjct Rjct;
  ST_Cntxt Cntxt;
  ST_RspnEnvt Envt;
  struct {
    char XchgId[33];
    ST_InitgPty InitgPty;  // only its Id is read
    ST_PmtRspn RpeatdPmtRspn;
  } MsgStsRspnData;
  ST_Rspn Rspn;
};

// Event notification (kind 4), sent by a terminal on its own.
struct ST_EvtNtfctn {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  ST_Rjct Rjct;
  char CntxtText[16];  // the joined text of the whole EvtNtfctn/Cntxt element
  char EnvtText[16];   // the joined text of the whole EvtNtfctn/Envt element
  ST_Cntxt Cntxt;
  ST_RspnEnvt Envt;
  struct {
    struct {
      char EvtTmStmp[32];
      char EvtToNtfy[64];
    } RtlrEvt;
  } EvtNtfctn;
};

// The reply kinds of ParseCaspResponse; any other value reads as a service response.
enum ResponseRecordKind : int {
  kServiceResponse = 0,
  kReconciliationResponse = 1,
  kDeviceResponse = 2,
  kMessageStatusResponse = 3,
  kEventNotification = 4,
};

// One instance of each, for the life of the process. Unlocked: only ParseCaspResponse writes them
// (the library's exchanges read their replies into records of their own), and its caller reads
// the record on its own thread right after the parse.
extern ST_SvcRspn g_svcRspn;
extern ST_RcncltnRspn g_rcncltnRspn;
extern ST_DvcRspn g_dvcRspn;
extern ST_MsgStsRspn g_msgStsRspn;
extern ST_EvtNtfctn g_evtNtfctn;
