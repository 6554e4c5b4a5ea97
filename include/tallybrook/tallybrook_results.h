/*
 * What a request reports back: the result record handed by value to onResult, and the callback
 * structure the host passes to startAsyncExchange. Every field is NUL-terminated text in a fixed
 * array; the widths are part of the interface.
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

/* The host's pair of callbacks for one request class. onError gets a negative code and a text;
 * onResult gets the class's result record by value. Either may be null: it is then not called. */
typedef struct ST_Payment_Callback_Func {
  void (*onError)(int code, const char* text);
  void (*onResult)(ST_Payment_Result result);
} ST_Payment_Callback_Func;

TALLYBROOK_EXTERN_C_END

#endif
