/*
 * The financial requests besides the payment, through the flat interface: pre-authorisation and
 * its completion, refund, authorisation adjustment, reversal, balance inquiry and card
 * authentication. Each works like the payment (tallybrook_payment.h):
 *
 *   CRefund* refund = CreateRefund();
 *   Refund_totalAmount(refund, "12.50");
 *   Refund_orgTransactionReference(refund, "SALE-0001");
 *   Refund_terminalOnLan(refund, "192.168.1.20", "8080");
 *   ST_Refund_Callback_Func callbacks = {onError, onResult};
 *   Refund_startAsyncExchange(refund, &callbacks);   (true: one final callback comes later, on another
 *                                                  thread; false: nothing started, and a -501 or
 *                                                  -601 may already have come to onError on this
 *                                                  thread, before the return)
 *   ...
 *   DestroyRefund(refund);                            (after the callback)
 *
 * Every family has the twelve functions every request family has (create, destroy, start, the
 * exchange identification and target read-backs and the seven destination setters) and one setter
 * per field. A field set from a code table has an enumerated form (X_currency(handle,
 * CURRENCY_EUR), false for a value outside its table) and a text form (X_currencyByString). A
 * field said to be kept is stored in the object and never sent; the request always carries its
 * own fixed codes, whatever such a field holds.
 */
#ifndef TALLYBROOK_FINANCIAL_H
#define TALLYBROOK_FINANCIAL_H

#include "tallybrook/tallybrook_codes.h"
#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_payment.h"
#include "tallybrook/tallybrook_request_frame.h"
#include "tallybrook/tallybrook_results.h"

#ifdef __cplusplus
class CPreAuth;
class CPreAuthCompletion;
class CRefund;
class CAuthorizationAdjustment;
class CReversal;
class CBalanceInquiry;
class CCardAuthentication;
#else
typedef struct CPreAuth CPreAuth;
typedef struct CPreAuthCompletion CPreAuthCompletion;
typedef struct CRefund CRefund;
typedef struct CAuthorizationAdjustment CAuthorizationAdjustment;
typedef struct CReversal CReversal;
typedef struct CBalanceInquiry CBalanceInquiry;
typedef struct CCardAuthentication CCardAuthentication;
#endif

/* A pre-authorisation reserves an amount on a card (always sent as an increment, "INCR", of an
 * initial reservation, "IRES"). Kept: orgTransactionReference, orgTransactionDateTime,
 * reversalReason, additionalService. tokenIdentification holds at most 32 characters. */
#define TALLYBROOK_PREAUTH_FIELDS(TEXT, CODE, Family, Class)                          \
  TEXT(Family, Class, totalAmount, 16)                                                \
  TEXT(Family, Class, transactionReference, 16)                                       \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency)                            \
  TEXT(Family, Class, gratuity, 16)                                                   \
  CODE(Family, Class, transactionType, 16, TransactionType)                           \
  TEXT(Family, Class, orgTransactionReference, 16) /**< kept in the object, not sent */ \
  TEXT(Family, Class, orgTransactionDateTime, 32) /**< kept in the object, not sent */  \
  TEXT(Family, Class, reversalReason, 32) /**< kept in the object, not sent */          \
  TEXT(Family, Class, additionalService, 16) /**< kept in the object, not sent */       \
  CODE(Family, Class, accountType, 16, AccountType)                                   \
  TEXT(Family, Class, cashierIdentification, 16)                                      \
  TEXT(Family, Class, cashback, 16)                                                   \
  TEXT(Family, Class, pan, 32)                                                        \
  TEXT(Family, Class, track1, 80)                                                     \
  TEXT(Family, Class, track2, 48)                                                     \
  TEXT(Family, Class, track3, 108)                                                    \
  TEXT(Family, Class, expiredDateTime, 32)                                            \
  TEXT(Family, Class, cvv2, 32)                                                       \
  TEXT(Family, Class, tokenIdentification, 64) /**< at most 32 characters */

#define TALLYBROOK_PREAUTH_LISTS(LIST, Family, Class)            \
  LIST(Family, Class, addSaleItem, CRetailerSaleItem, saleItems) \
  LIST(Family, Class, addValAddedTaxItem, CValAddedTaxItem, vatItems)

/* A completion completes an earlier pre-authorisation (sent as "PRES"), named by the org* fields.
 * Kept: reversalReason, additionalService, valueAddedTax. invoiceNumber and tokenIdentification
 * hold at most 32 characters. */
#define TALLYBROOK_PREAUTH_COMPLETION_FIELDS(TEXT, CODE, Family, Class)         \
  TEXT(Family, Class, totalAmount, 16)                                          \
  TEXT(Family, Class, transactionReference, 16)                                 \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency)                      \
  TEXT(Family, Class, gratuity, 16)                                             \
  CODE(Family, Class, transactionType, 16, TransactionType)                     \
  TEXT(Family, Class, orgTransactionReference, 16)                              \
  TEXT(Family, Class, orgTransactionDateTime, 32)                               \
  TEXT(Family, Class, reversalReason, 32) /**< kept in the object, not sent */    \
  TEXT(Family, Class, additionalService, 16) /**< kept in the object, not sent */ \
  CODE(Family, Class, accountType, 16, AccountType)                             \
  TEXT(Family, Class, cashierIdentification, 16)                                \
  TEXT(Family, Class, valueAddedTax, 16) /**< kept in the object, not sent */     \
  TEXT(Family, Class, orgIssuerReferenceData, 16)                               \
  TEXT(Family, Class, invoiceNumber, 64) /**< at most 32 characters */            \
  TEXT(Family, Class, tokenIdentification, 64) /**< at most 32 characters */

/* The completion, the refund, the adjustment and the reversal keep tax items only. */
#define TALLYBROOK_VAT_ITEM_LIST(LIST, Family, Class) \
  LIST(Family, Class, addValAddedTaxItem, CValAddedTaxItem, vatItems)

/* A refund returns (at most, "MAXI") the amount of an earlier payment named by the org* fields.
 * Kept: reversalReason, isFullReversal. invoiceNumber holds at most 32 characters. */
#define TALLYBROOK_REFUND_FIELDS(TEXT, CODE, Family, Class)                  \
  TEXT(Family, Class, totalAmount, 16)                                       \
  TEXT(Family, Class, transactionReference, 16)                              \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency)                   \
  TEXT(Family, Class, gratuity, 16)                                          \
  CODE(Family, Class, transactionType, 16, TransactionType)                  \
  TEXT(Family, Class, orgTransactionReference, 16)                           \
  TEXT(Family, Class, orgTransactionDateTime, 32)                            \
  TEXT(Family, Class, reversalReason, 32) /**< kept in the object, not sent */ \
  CODE(Family, Class, accountType, 16, AccountType)                          \
  TEXT(Family, Class, cashierIdentification, 16)                             \
  TEXT(Family, Class, orgIssuerReferenceData, 16)                            \
  TEXT(Family, Class, isFullReversal, 16) /**< kept in the object, not sent */ \
  TEXT(Family, Class, invoiceNumber, 64) /**< at most 32 characters */

/* An authorisation adjustment replaces ("RPLT", "URES") the amount of an earlier authorisation
 * named by the org* fields. Kept: reversalReason, valueAddedTax, amountQualifier (the request
 * always says "RPLT"), cumulativeAmount. invoiceNumber and tokenIdentification hold at most 32
 * characters. */
#define TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS(TEXT, CODE, Family, Class)                                                   \
  TEXT(Family, Class, totalAmount, 16)                                                                                          \
  TEXT(Family, Class, requestedAmount, 16)                                                                                      \
  TEXT(Family, Class, transactionReference, 16)                                                                                 \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency)                                                                      \
  TEXT(Family, Class, gratuity, 16)                                                                                             \
  CODE(Family, Class, transactionType, 16, TransactionType)                                                                     \
  TEXT(Family, Class, orgTransactionReference, 16)                                                                              \
  TEXT(Family, Class, orgTransactionDateTime, 32)                                                                               \
  TEXT(Family, Class, reversalReason, 32) /**< kept in the object, not sent */                                                    \
  TEXT(Family, Class, orgIssuerReferenceData, 16)                                                                               \
  CODE(Family, Class, accountType, 16, AccountType)                                                                             \
  TEXT(Family, Class, cashierIdentification, 16)                                                                                \
  TEXT(Family, Class, valueAddedTax, 16) /**< kept in the object, not sent */                                                     \
  CODE(Family, Class, amountQualifier, 16, AmountQualifier) /**< kept in the object, not sent (the request always says "RPLT") */ \
  TEXT(Family, Class, cumulativeAmount, 16) /**< kept in the object, not sent */                                                  \
  TEXT(Family, Class, invoiceNumber, 64) /**< at most 32 characters */                                                            \
  TEXT(Family, Class, tokenIdentification, 64) /**< at most 32 characters */

/* A reversal cancels the earlier transaction named by the org* fields (always for the reason
 * "CUSC", as transaction type "RESA"). Kept: totalAmount, currency, gratuity, transactionType,
 * reversalReason, accountType, isFullReversal, valueAddedTax, cashback, issuerReferenceData.
 * invoiceNumber holds at most 32 characters. */
#define TALLYBROOK_REVERSAL_FIELDS(TEXT, CODE, Family, Class)                                  \
  TEXT(Family, Class, totalAmount, 16) /**< kept in the object, not sent */                      \
  TEXT(Family, Class, transactionReference, 16)                                                \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency) /**< kept in the object, not sent */  \
  TEXT(Family, Class, gratuity, 16) /**< kept in the object, not sent */                         \
  CODE(Family, Class, transactionType, 16, TransactionType) /**< kept in the object, not sent */ \
  TEXT(Family, Class, orgTransactionReference, 16)                                             \
  TEXT(Family, Class, orgTransactionDateTime, 32)                                              \
  TEXT(Family, Class, reversalReason, 32) /**< kept in the object, not sent */                   \
  TEXT(Family, Class, orgIssuerReferenceData, 16)                                              \
  CODE(Family, Class, accountType, 16, AccountType) /**< kept in the object, not sent */         \
  TEXT(Family, Class, cashierIdentification, 16)                                               \
  TEXT(Family, Class, isFullReversal, 16) /**< kept in the object, not sent */                   \
  TEXT(Family, Class, valueAddedTax, 16) /**< kept in the object, not sent */                    \
  TEXT(Family, Class, cashback, 16) /**< kept in the object, not sent */                         \
  TEXT(Family, Class, issuerReferenceData, 16) /**< kept in the object, not sent */              \
  TEXT(Family, Class, invoiceNumber, 64) /**< at most 32 characters */

/* A balance inquiry asks for the balance of the account named by accountReference and
 * accountType. Kept: transactionReference (echoed in the result), currency. */
#define TALLYBROOK_BALANCE_INQUIRY_FIELDS(TEXT, CODE, Family, Class)                                     \
  TEXT(Family, Class, accountReference, 16)                                                              \
  CODE(Family, Class, accountType, 16, AccountType)                                                      \
  TEXT(Family, Class, cashierIdentification, 16)                                                         \
  TEXT(Family, Class, transactionReference, 16) /**< kept in the object, not sent; echoed in the result */ \
  CODE(Family, Class, currency, 16, ISO4217ActiveCurrency) /**< kept in the object, not sent */

/* A card authentication checks the card given by its number, expiry date and CVV2. */
#define TALLYBROOK_CARD_AUTHENTICATION_FIELDS(TEXT, CODE, Family, Class) \
  TEXT(Family, Class, cashierIdentification, 16)                         \
  TEXT(Family, Class, transactionReference, 16)                          \
  TEXT(Family, Class, pan, 32)                                           \
  TEXT(Family, Class, expiredDateTime, 32)                               \
  TEXT(Family, Class, cvv2, 32)

/* The families, as (field table, item lists or TALLYBROOK_NO_LISTS, Family, Class). */
#define TALLYBROOK_FINANCIAL_FAMILIES(FAMILY)                                                                  \
  FAMILY(TALLYBROOK_PREAUTH_FIELDS, TALLYBROOK_PREAUTH_LISTS, PreAuth, CPreAuth)                              \
  FAMILY(TALLYBROOK_PREAUTH_COMPLETION_FIELDS, TALLYBROOK_VAT_ITEM_LIST, PreAuthCompletion, CPreAuthCompletion) \
  FAMILY(TALLYBROOK_REFUND_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Refund, CRefund)                                 \
  FAMILY(TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS, TALLYBROOK_VAT_ITEM_LIST, AuthorizationAdjustment,         \
         CAuthorizationAdjustment)                                                                             \
  FAMILY(TALLYBROOK_REVERSAL_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Reversal, CReversal)                           \
  FAMILY(TALLYBROOK_BALANCE_INQUIRY_FIELDS, TALLYBROOK_NO_LISTS, BalanceInquiry, CBalanceInquiry)             \
  FAMILY(TALLYBROOK_CARD_AUTHENTICATION_FIELDS, TALLYBROOK_NO_LISTS, CardAuthentication, CCardAuthentication)

TALLYBROOK_EXTERN_C_BEGIN

/* PreAuth (36 functions), PreAuthCompletion (31), Refund (29), AuthorizationAdjustment (34),
 * Reversal (32), BalanceInquiry (19), CardAuthentication (17). */
TALLYBROOK_FINANCIAL_FAMILIES(TALLYBROOK_DECLARE_FLAT_FAMILY)

TALLYBROOK_EXTERN_C_END

#endif
