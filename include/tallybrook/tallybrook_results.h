/*
 * What a request reports back: one result record per request class, handed by value to the
 * class's onResult, and the callback structures the host passes to startAsyncExchange. Every
 * field is NUL-terminated text in a fixed array; the widths are part of the interface. Fields
 * named reserved are never filled. On every road a record's exchangeIdentification is the
 * exchange the reply answers; transactionReference is the request's own where a record says so
 * (over LAN), else the terminal's sale transaction reference.
 */
#ifndef TALLYBROOK_RESULTS_H
#define TALLYBROOK_RESULTS_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* The payment's result. Amounts and codes are the terminal's; transactionReference and
 * saleTransactionReference both carry the sale transaction reference of the reply. */
typedef struct ST_Payment_Result {
  char transactionReference[64];
  char transactionType[16];
  char recipientPartyIdentification[64];
  char response[16];                 /* "SUCC", "FAIL", "PART" ...; "FAIL" when the reply carries none */
  char responseReason[64];           /* the response's reason, else a rejection's */
  char additionalInformation[128];   /* a rejection's additional information, else the authorisation's */
  char exchangeIdentification[64];   /* the exchange the request went out under */
  char totalAmount[16];
  char transactionDateTime[32];
  char currency[16];
  char accountType[16];
  char authorizationCode[64];
  char requestedAmount[16];
  char authorizedAmount[16];
  char cashback[16];
  char gratuity[32];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char maskedPan[64];
  char cardDataEntryMode[64];
  char cardBrand[64];
  char issuerReferenceData[64];
  char cashierIdentification[64];
  char acquirerShortName[64];
  char poiReconciliationIdentification[64];
  char saleTransactionReference[64];
  char invoiceNumber[64];
} ST_Payment_Result;

/* Pre-authorisation and its completion: the payment's fields without cashback and
 * acquirerShortName. Over LAN, transactionReference is the request's own (empty when it had
 * none); saleTransactionReference is always the terminal's. A completion's accountType and
 * gratuity are those the terminal gives for the completed payment. */
#define TALLYBROOK_PREAUTH_RESULT_FIELDS   \
  char transactionReference[64];           \
  char transactionType[16];                \
  char recipientPartyIdentification[64];   \
  char response[16];                       \
  char responseReason[64];                 \
  char additionalInformation[128];         \
  char exchangeIdentification[64];         \
  char totalAmount[16];                    \
  char transactionDateTime[32];            \
  char currency[16];                       \
  char accountType[16];                    \
  char authorizationCode[64];              \
  char requestedAmount[16];                \
  char authorizedAmount[16];               \
  char gratuity[32];                       \
  char merchantIdentification[64];         \
  char merchantCommonName[64];             \
  char poiIdentification[64];              \
  char maskedPan[64];                      \
  char cardDataEntryMode[64];              \
  char cardBrand[64];                      \
  char issuerReferenceData[64];            \
  char cashierIdentification[64];          \
  char poiReconciliationIdentification[64]; \
  char saleTransactionReference[64];       \
  char invoiceNumber[64];
typedef struct ST_PreAuth_Result {
  TALLYBROOK_PREAUTH_RESULT_FIELDS
} ST_PreAuth_Result;
typedef struct ST_PreAuthCompletion_Result {
  TALLYBROOK_PREAUTH_RESULT_FIELDS
} ST_PreAuthCompletion_Result;

typedef struct ST_AuthorizationAdjustment_Result {
  char transactionReference[64];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char totalAmount[16];
  char transactionDateTime[32];
  char currency[16];
  char accountType[16];
  char authorizationCode[64];
  char requestedAmount[16];
  char authorizedAmount[16];
  char gratuity[32];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char maskedPan[64];
  char cardDataEntryMode[64];
  char cardBrand[64];
  char issuerReferenceData[64];
  char poiReconciliationIdentification[64];
  char saleTransactionReference[64];
  char reserved[64];
  char invoiceNumber[64];
} ST_AuthorizationAdjustment_Result;

typedef struct ST_Refund_Result {
  char transactionReference[64];
  char transactionType[16];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char totalAmount[16];
  char transactionDateTime[32];
  char currency[16];
  char accountType[16];
  char gratuity[32];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char maskedPan[64];
  char cardDataEntryMode[64];
  char cardBrand[64];
  char issuerReferenceData[64];
  char cashierIdentification[64];
  char poiReconciliationIdentification[64];
  char reserved1[16];
  char reserved2[32];
  char invoiceNumber[64];
} ST_Refund_Result;

/* Reversal: totalAmount and reversedAmount both carry the reversed amount. */
typedef struct ST_Reversal_Result {
  char transactionReference[64];
  char transactionType[16];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char totalAmount[16];
  char transactionDateTime[32];
  char currency[16];
  char accountType[16];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char maskedPan[64];
  char cardBrand[64];
  char issuerReferenceData[64];
  char cashierIdentification[64];
  char poiReconciliationIdentification[64];
  char saleTransactionReference[64];
  char reversedAmount[16];
  char invoiceNumber[64];
} ST_Reversal_Result;

typedef struct ST_BalanceInquiry_Result {
  char transactionReference[64];
  char transactionType[16];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char totalAmount[16];
  char transactionDateTime[32];
  char currency[16];                 /* the balance's currency */
  char accountType[16];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char maskedPan[64];
  char cardBrand[64];
  char issuerReferenceData[64];
  char cashierIdentification[64];
  char poiTransactionReference[64];  /* the terminal's own transaction reference */
  char currentBalance[48];
} ST_BalanceInquiry_Result;

typedef struct ST_CardAuthentication_Result {
  char transactionReference[64];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char transactionDateTime[32];
  char cardBrand[64];
  char cashierIdentification[64];
  char poiTransactionReference[64];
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
