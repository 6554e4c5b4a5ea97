/*
 * Requests about exchanges rather than payments, through the flat interface: the terminal's
 * reconciliation and its totals (Reconciliation), the status of an earlier exchange
 * (MessageStatus), aborting an exchange that is under way (Abort), and the host's receiver of
 * the events a terminal reports on its own (EventToNotify).
 *
 *   CAbort* abort = CreateAbort();
 *   Abort_orgExchangeIdentification(abort, paymentExchangeId);   (empty: the last exchange sent)
 *   ST_Abort_Callback_Func callbacks = {onError, onResult};
 *   Abort_startAsyncExchange(abort, &callbacks);
 *
 * An abort chooses no terminal: it goes to the terminal, channel, address and port the aborted
 * exchange went to, as the journal recorded them, while that exchange still waits for its reply.
 * Its result says "FAIL" when the abort did not reach the terminal.
 */
#ifndef TALLYBROOK_ADMINISTRATION_H
#define TALLYBROOK_ADMINISTRATION_H

#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_request_frame.h"
#include "tallybrook/tallybrook_results.h"

#ifdef __cplusplus
class CReconciliation;
class CMessageStatus;
class CAbort;
class CEventToNotify;
#else
typedef struct CReconciliation CReconciliation;
typedef struct CMessageStatus CMessageStatus;
typedef struct CAbort CAbort;
typedef struct CEventToNotify CEventToNotify;
#endif

/* The reconciliation's own fields (widths include the NUL). transactionReference is echoed in
 * the result; merchantIdentification, merchantIdentificationName and poiIdentificationId are
 * kept and not sent. */
#define TALLYBROOK_RECONCILIATION_FIELDS(TEXT, CODE, Family, Class)                      \
  TEXT(Family, Class, transactionReference, 32) /**< echoed in the result */               \
  TEXT(Family, Class, reconciliationType, 32)                                            \
  TEXT(Family, Class, acquirerIdentification, 32)                                        \
  TEXT(Family, Class, poiReconciliationIdentification, 40)                               \
  TEXT(Family, Class, merchantIdentification, 32) /**< kept in the object, not sent */     \
  TEXT(Family, Class, merchantIdentificationName, 32) /**< kept in the object, not sent */ \
  TEXT(Family, Class, poiIdentificationId, 32) /**< kept in the object, not sent */

/* The message status request's own fields. orgExchangeIdentification names the exchange asked
 * about; the others are kept and not sent (the request always asks for the customer receipt to
 * be printed again, for this register). */
#define TALLYBROOK_MESSAGE_STATUS_FIELDS(TEXT, CODE, Family, Class)                                      \
  TEXT(Family, Class, transactionReference, 16) /**< kept in the object, not sent */                       \
  TEXT(Family, Class, orgTransactionReference, 16) /**< kept in the object, not sent */                    \
  TEXT(Family, Class, orgExchangeIdentification, 64) /**< the exchange asked about; the only field sent */ \
  TEXT(Family, Class, initiatingPartyIdentification, 32) /**< kept in the object, not sent */              \
  TEXT(Family, Class, receiptReprintFlag, 32) /**< kept in the object, not sent */                         \
  TEXT(Family, Class, documentQualifier, 16) /**< kept in the object, not sent */

/* The abort's settable fields: the exchange to abort (an identification of any other length
 * than 32 stands for the last exchange sent) and the reason sent with it. */
#define TALLYBROOK_ABORT_FIELDS(TEXT, Family, Class)                                                           \
  TEXT(Family, Class, orgExchangeIdentification, 64) /**< a length other than 32 names the last exchange sent */ \
  TEXT(Family, Class, abortReason, 64) /**< sent with the abort */

/* The request families of this header that follow the frame, as (field table, item lists,
 * Family, Class); none holds items. */
#define TALLYBROOK_ADMINISTRATION_FAMILIES(FAMILY)                                                 \
  FAMILY(TALLYBROOK_RECONCILIATION_FIELDS, TALLYBROOK_NO_LISTS, Reconciliation, CReconciliation) \
  FAMILY(TALLYBROOK_MESSAGE_STATUS_FIELDS, TALLYBROOK_NO_LISTS, MessageStatus, CMessageStatus)

TALLYBROOK_EXTERN_C_BEGIN

/* Reconciliation (19 functions) and MessageStatus (18): the twelve every request family has and
 * one setter per field. */
TALLYBROOK_ADMINISTRATION_FAMILIES(TALLYBROOK_DECLARE_FLAT_FAMILY)

/* Abort (7 functions): no destination setters, since the abort goes where the aborted exchange
 * went. Abort_startAsyncExchange always starts the abort and returns true for a live handle. */
TALLYBROOK_DECLARE_FLAT_LIFETIME(Abort, CAbort)
TALLYBROOK_ABORT_FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, Abort, CAbort)
/* Copies the identification the CAbort was sent under into out (64 bytes). */
TALLYBROOK_API bool Abort_exchangeIdentification(CAbort* handle, char* out);
/* Copies the serial number of the aborted exchange's terminal into out (64 bytes), after the run. */
TALLYBROOK_API bool Abort_targetSN(CAbort* handle, char* out);
/* Starts the CAbort with a copy of the callbacks; it always starts, and returns true for a live
 * handle. */
TALLYBROOK_API bool Abort_startAsyncExchange(CAbort* handle, const ST_Abort_Callback_Func* callbacks);

/* EventToNotify (3 functions): EventToNotify_startAsyncExchange registers the one function of
 * the process that receives event notifications (null unregisters); CreateEventToNotify
 * unregisters it, DestroyEventToNotify leaves it registered. The function runs on the thread that
 * received the notification and must stay callable while notifications can arrive. */
TALLYBROOK_DECLARE_FLAT_LIFETIME(EventToNotify, CEventToNotify)
/* Registers callback as the process's one receiver of event notifications (null unregisters, a
 * later call replaces it); always true, starts nothing. */
TALLYBROOK_API bool EventToNotify_startAsyncExchange(CEventToNotify* handle, EventToNotifyCallback callback);

TALLYBROOK_EXTERN_C_END

#endif
