/*
 * Payments through the flat interface: the payment request, the sale item and the tax item.
 *
 *   CPayment* payment = CreatePayment();
 *   Payment_totalAmount(payment, "12.50");
 *   Payment_currency(payment, CURRENCY_EUR);
 *   Payment_terminalOnLan(payment, "192.168.1.20", "8080");
 *   ST_Payment_Callback_Func callbacks = {onError, onResult};
 *   Payment_startAsyncExchange(payment, &callbacks);   (true: one final callback comes later, on another
 *                                                  thread; false: nothing started, and a -501 or
 *                                                  -601 may already have come to onError on this
 *                                                  thread, before the return)
 *   ...
 *   DestroyPayment(payment);                            (after the callback)
 *
 * Sale and tax items are kept with the payment (Payment_addSaleItem, Payment_addValAddedTaxItem)
 * and are not sent to the terminal.
 */
#ifndef TALLYBROOK_PAYMENT_H
#define TALLYBROOK_PAYMENT_H

#include "tallybrook/tallybrook_codes.h"
#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_request_frame.h"
#include "tallybrook/tallybrook_results.h"

#ifdef __cplusplus
class CPayment;
class CRetailerSaleItem;
class CValAddedTaxItem;
#else
typedef struct CPayment CPayment;
typedef struct CRetailerSaleItem CRetailerSaleItem;
typedef struct CValAddedTaxItem CValAddedTaxItem;
#endif

/* One sold article: seven texts of at most 15 characters. */
#define TALLYBROOK_SALE_ITEM_FIELDS(TEXT, Family, Class) \
  TEXT(Family, Class, productCode, 16)                   \
  TEXT(Family, Class, productDescription, 16)            \
  TEXT(Family, Class, unitOfMeasure, 16)                 \
  TEXT(Family, Class, unitPrice, 16)                     \
  TEXT(Family, Class, productQuantity, 16)               \
  TEXT(Family, Class, productAmount, 16)                 \
  TEXT(Family, Class, valueAddedTax, 16)

/* One value-added-tax amount with its label. */
#define TALLYBROOK_VAT_ITEM_FIELDS(TEXT, Family, Class) \
  TEXT(Family, Class, amount, 16)                       \
  TEXT(Family, Class, lable, 16)

/* The payment's own fields, in the order the object holds them (widths include the NUL).
 * orgTransactionReference, orgTransactionDateTime, reversalReason, additionalService and
 * valueAddedTax are kept and not sent. */
#define TALLYBROOK_PAYMENT_FIELDS(TEXT, CODE, Family, Class)                          \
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
  TEXT(Family, Class, valueAddedTax, 16) /**< kept in the object, not sent */           \
  TEXT(Family, Class, cashback, 16)                                                   \
  TEXT(Family, Class, pan, 32)                                                        \
  TEXT(Family, Class, track1, 80)                                                     \
  TEXT(Family, Class, track2, 48)                                                     \
  TEXT(Family, Class, track3, 108)                                                    \
  TEXT(Family, Class, expiredDateTime, 32)                                            \
  TEXT(Family, Class, cvv2, 32)

#define TALLYBROOK_PAYMENT_LISTS(LIST, Family, Class)                  \
  LIST(Family, Class, addSaleItem, CRetailerSaleItem, saleItems)       \
  LIST(Family, Class, addValAddedTaxItem, CValAddedTaxItem, vatItems)

TALLYBROOK_EXTERN_C_BEGIN

/* RetailerSaleItem: CreateRetailerSaleItem, DestroyRetailerSaleItem and one setter a field
 * (RetailerSaleItem_productCode ...). */
TALLYBROOK_DECLARE_FLAT_LIFETIME(RetailerSaleItem, CRetailerSaleItem)
TALLYBROOK_SALE_ITEM_FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, RetailerSaleItem, CRetailerSaleItem)

/* ValAddedTaxItem: CreateValAddedTaxItem, DestroyValAddedTaxItem, ValAddedTaxItem_amount,
 * ValAddedTaxItem_lable. */
TALLYBROOK_DECLARE_FLAT_LIFETIME(ValAddedTaxItem, CValAddedTaxItem)
TALLYBROOK_VAT_ITEM_FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, ValAddedTaxItem, CValAddedTaxItem)

/* Payment (36 functions):
 *   CreatePayment, DestroyPayment, Payment_startAsyncExchange(payment, &callbacks),
 *   Payment_exchangeIdentification(payment, out[64]), Payment_targetSN(payment, out[64]),
 *   Payment_terminal, Payment_serviceIdSNDestination(payment, serviceId, serialNumber),
 *   Payment_serviceDestination, Payment_terminalOnLan(payment, ip, port), Payment_terminalOnUsb,
 *   Payment_terminalOnUart, Payment_terminalOnBluetooth,
 *   one text setter per field of the payment (Payment_totalAmount, Payment_pan ...),
 *   Payment_currency, Payment_accountType, Payment_transactionType with an enumerator (false for a
 *   value outside its table) and Payment_currencyByString, Payment_accountTypeByString,
 *   Payment_transactionTypeByString with any text,
 *   Payment_addSaleItem(payment, &item), Payment_addValAddedTaxItem(payment, &item). */
TALLYBROOK_DECLARE_FLAT_REQUEST(Payment, CPayment)
TALLYBROOK_PAYMENT_FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, TALLYBROOK_DECLARE_FLAT_CODE, Payment, CPayment)
TALLYBROOK_PAYMENT_LISTS(TALLYBROOK_DECLARE_FLAT_LIST, Payment, CPayment)

TALLYBROOK_EXTERN_C_END

#endif
