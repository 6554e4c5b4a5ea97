/*
 * What a request reports back: one result record per request class, handed by value to the
 * class's onResult, and the callback structures the host passes to startAsyncExchange. Every
 * field is NUL-terminated text in a fixed array; the widths are part of the interface. Fields
 * named Reserved are never filled.
 */
#ifndef TALLYBROOK_RESULTS_H
#define TALLYBROOK_RESULTS_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

typedef struct ST_Payment_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];          /* "SUCC", "FAIL", "PART" ...; "FAIL" when the reply carries none */
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char AuthstnCd[64];
  char ReqdAmt[16];
  char AuthrsdAmt[16];
  char CshBck[16];
  char Grtty[32];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardDataNtryMd[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char AcqrrShrtNm[64];
  char POIRcncltnId[64];
  char TxRef2[64];        /* the sale transaction reference again */
  char InvcNb[64];
} ST_Payment_Result;

/* Pre-authorisation and its completion: the payment's fields without CshBck and AcqrrShrtNm. */
typedef struct ST_PreAuth_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char AuthstnCd[64];
  char ReqdAmt[16];
  char AuthrsdAmt[16];
  char Grtty[32];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardDataNtryMd[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char POIRcncltnId[64];
  char TxRef2[64];
  char InvcNb[64];
} ST_PreAuth_Result;

typedef struct ST_PreAuthCompletion_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char AuthstnCd[64];
  char ReqdAmt[16];
  char AuthrsdAmt[16];
  char Grtty[32];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardDataNtryMd[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char POIRcncltnId[64];
  char TxRef2[64];
  char InvcNb[64];
} ST_PreAuthCompletion_Result;

typedef struct ST_AuthorizationAdjustment_Result {
  char TxRef[64];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char AuthstnCd[64];
  char ReqdAmt[16];
  char AuthrsdAmt[16];
  char Grtty[32];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardDataNtryMd[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char POIRcncltnId[64];
  char TxRef2[64];
  char Reserved[64];
  char InvcNb[64];
} ST_AuthorizationAdjustment_Result;

typedef struct ST_Refund_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char Grtty[32];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardDataNtryMd[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char POIRcncltnId[64];
  char Reserved1[16];
  char Reserved2[32];
  char InvcNb[64];
} ST_Refund_Result;

typedef struct ST_Reversal_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char RvsdAmt[16];
  char TxDtTm[32];
  char Ccy[16];
  char AcctTp[16];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char POIRcncltnId[64];
  char TxRef2[64];
  char RvsdAmt2[16];
  char InvcNb[64];
} ST_Reversal_Result;

typedef struct ST_BalanceInquiry_Result {
  char TxRef[64];
  char TxTp[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlAmt[16];
  char TxDtTm[32];
  char Ccy[16];           /* the balance's currency */
  char AcctTp[16];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char MskdPAN[64];
  char CardBrnd[64];
  char IssrRefData[64];
  char CshrId[64];
  char POITxRef[64];      /* the terminal's transaction reference */
  char CurBal[48];
} ST_BalanceInquiry_Result;

typedef struct ST_CardAuthentication_Result {
  char TxRef[64];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TxDtTm[32];
  char CardBrnd[64];
  char CshrId[64];
  char POITxRef[64];
} ST_CardAuthentication_Result;

typedef struct ST_Abort_Result {
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
} ST_Abort_Result;

typedef struct ST_Display_Result {
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char Reserved[256];
} ST_Display_Result;

typedef struct ST_NFCTag_Result {
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char Reserved[256];
} ST_NFCTag_Result;

typedef struct ST_Transmission_Result {
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char RcvdMsg[256];      /* the received message's bytes, decoded from Base64 */
} ST_Transmission_Result;

typedef struct ST_Print_Result {
  char Reserved1[64];
  char Reserved2[16];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char Reserved3[32];
} ST_Print_Result;

typedef struct ST_MessageStatus_Result {
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char Reserved[384];
} ST_MessageStatus_Result;

typedef struct ST_Reconciliation_Result {
  char POIRcncltnId[64];
  char RcptPtyId[64];
  char Rspn[16];
  char RspnRsn[64];
  char AddtlInf[128];
  char XchgId[64];
  char TtlTp[16];         /* the first totals entry: type, count, currency */
  char TtlNb[32];
  char TtlCcy[32];
  char Reserved1[16];
  char Reserved2[48];
  char MrchntId[64];
  char CmonNm[64];
  char POIId[64];
  char CshrId[64];
  char POIRcncltnId2[64];
  char RcncltnTp[16];
  char ShftNb[16];
  char InvcNb[64];
} ST_Reconciliation_Result;

/* A notification the terminal starts on its own, handed by value to the host's event callback. */
typedef struct stEventToNotifyParam {
  char EvtToNtfy[64];
  char EvtTmStmp[32];
  char XchgId[64];
} stEventToNotifyParam;

typedef void (*EventToNotifyCallback)(stEventToNotifyParam param);

/* The host's pair of callbacks for one request class. onError gets a negative code and a text;
 * onResult gets the class's result record by value. Either may be null: it is then not called.
 * Records and texts are valid only during the call. */
#define TALLYBROOK_CALLBACK_FUNC(Name)                          \
  typedef struct ST_##Name##_Callback_Func {                    \
    void (*onError)(int code, const char* text);                \
    void (*onResult)(ST_##Name##_Result result);                \
  } ST_##Name##_Callback_Func;

TALLYBROOK_CALLBACK_FUNC(Payment)
TALLYBROOK_CALLBACK_FUNC(PreAuth)
TALLYBROOK_CALLBACK_FUNC(PreAuthCompletion)
TALLYBROOK_CALLBACK_FUNC(AuthorizationAdjustment)
TALLYBROOK_CALLBACK_FUNC(Refund)
TALLYBROOK_CALLBACK_FUNC(Reversal)
TALLYBROOK_CALLBACK_FUNC(BalanceInquiry)
TALLYBROOK_CALLBACK_FUNC(CardAuthentication)
TALLYBROOK_CALLBACK_FUNC(Abort)
TALLYBROOK_CALLBACK_FUNC(Display)
TALLYBROOK_CALLBACK_FUNC(NFCTag)
TALLYBROOK_CALLBACK_FUNC(Transmission)
TALLYBROOK_CALLBACK_FUNC(Print)
TALLYBROOK_CALLBACK_FUNC(MessageStatus)
TALLYBROOK_CALLBACK_FUNC(Reconciliation)

#undef TALLYBROOK_CALLBACK_FUNC

TALLYBROOK_EXTERN_C_END

#endif
