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

/* The fields of the two pre-authorisation results. */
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
/* The pre-authorisation's result: the payment's fields without cashback and acquirerShortName.
 * Over LAN, transactionReference is the request's own (empty when it had none);
 * saleTransactionReference is always the terminal's. */
typedef struct ST_PreAuth_Result {
  TALLYBROOK_PREAUTH_RESULT_FIELDS
} ST_PreAuth_Result;
/* The completion's result: the pre-authorisation's fields; accountType and gratuity are those
 * the terminal gives for the completed payment. */
typedef struct ST_PreAuthCompletion_Result {
  TALLYBROOK_PREAUTH_RESULT_FIELDS
} ST_PreAuthCompletion_Result;

/* The authorisation adjustment's result: the amounts the terminal authorised and the card it
 * read. */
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

/* The refund's result. */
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

/* The reversal's result: totalAmount and reversedAmount both carry the reversed amount. */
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

/* The balance inquiry's result: the account's current balance and its currency. */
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

/* The card authentication's result. */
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

/* The abort's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_Abort_Result {
  char recipientPartyIdentification[64];
  char response[16];      /* "FAIL" also when the abort did not reach the terminal */
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];  /* the abort's own exchange */
} ST_Abort_Result;

/* The display request's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_Display_Result {
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char reserved[256];
} ST_Display_Result;

/* The NFC tag request's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_NFCTag_Result {
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char reserved[256];
} ST_NFCTag_Result;

/* The transmission's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_Transmission_Result {
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char receivedMessage[256];  /* the received message's bytes as sent, decoded from Base64 */
} ST_Transmission_Result;

/* The print request's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_Print_Result {
  char reserved1[80];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char reserved2[32];
} ST_Print_Result;

/* The message status request's result: the terminal's response with its reason and additional information, the
 * recipient and the exchange. */
typedef struct ST_MessageStatus_Result {
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];  /* the status request's own exchange */
  char reserved[384];
} ST_MessageStatus_Result;

/* The reconciliation's result: the terminal's response and the first entry of its totals.
 * transactionReference is the request's own; a reply that arrives on the serial line carries the
 * terminal's reconciliation identification there instead. */
typedef struct ST_Reconciliation_Result {
  char transactionReference[64];
  char recipientPartyIdentification[64];
  char response[16];
  char responseReason[64];
  char additionalInformation[128];
  char exchangeIdentification[64];
  char totalType[16];
  char totalNumber[32];
  char currency[32];
  char reserved1[16];
  char reserved2[48];
  char merchantIdentification[64];
  char merchantCommonName[64];
  char poiIdentification[64];
  char cashierIdentification[64];
  char poiReconciliationIdentification[64];
  char reconciliationType[16];
  char shiftNumber[16];
  char invoiceNumber[64];
} ST_Reconciliation_Result;

/* A notification the terminal starts on its own, handed by value to the host's event callback. */
typedef struct stEventToNotifyParam {
  char EventToNotify2Code[64];  /* the event */
  char eventTime[32];           /* its time stamp */
  char exchangeIdentification[64];
} stEventToNotifyParam;

/* The host's event callback: receives each notification the terminal starts on its own. */
typedef void (*EventToNotifyCallback)(stEventToNotifyParam param);

/* The callback structure of one request class; its comments are those of each structure. */
#define TALLYBROOK_CALLBACK_FUNC(Name)                                                           \
  /* The host's pair of callbacks for one request class. Either may be null: it is then not    \
     called. Records and texts are valid only during the call. The codes onError gets: -601    \
     the terminal choice ended without a terminal (on the caller's thread; the start returns   \
     false); -501 a failure on the serial line, or the chosen serial terminal's port is not    \
     present; -200 a failure on the LAN (no connection, an HTTP status other than 200, an      \
     unusable reply); -1004 the chosen LAN terminal has no address; -4 the request could not   \
     be written, memory ran out, or its route has no transport. A text that ends "the outcome  \
     is unknown" says the request may have reached the terminal: ask the terminal (a message   \
     status request) before charging the customer again. The integration guide lists every    \
     text. */                                                                                  \
  typedef struct ST_##Name##_Callback_Func {                                                     \
    void (*onError)(int code, const char* text); /**< Gets a negative code and its text. */    \
    void (*onResult)(ST_##Name##_Result result); /**< Gets the class's result record by value. */ \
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
