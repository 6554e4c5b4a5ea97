/* The demo payment the example hosts share (one sale item, one tax item) with its one report,
 * which comes back on the library's thread and is printed. */
#ifndef TALLYBROOK_EXAMPLES_DEMO_PAYMENT_H
#define TALLYBROOK_EXAMPLES_DEMO_PAYMENT_H

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "demo_host.h"

/* The flat functions the demo payment uses. */
typedef CPayment* (*create_payment_fn)(void);
typedef void (*destroy_payment_fn)(CPayment*);
typedef bool (*payment_text_fn)(CPayment*, const char*);
typedef bool (*payment_code_fn)(CPayment*, int);
typedef bool (*payment_lan_fn)(CPayment*, const char*, const char*);
typedef bool (*payment_sale_item_fn)(CPayment*, const CRetailerSaleItem*);
typedef bool (*payment_tax_item_fn)(CPayment*, const CValAddedTaxItem*);
typedef bool (*payment_start_fn)(CPayment*, const ST_Payment_Callback_Func*);
typedef CRetailerSaleItem* (*create_sale_item_fn)(void);
typedef void (*destroy_sale_item_fn)(CRetailerSaleItem*);
typedef bool (*sale_item_text_fn)(CRetailerSaleItem*, const char*);
typedef CValAddedTaxItem* (*create_tax_item_fn)(void);
typedef void (*destroy_tax_item_fn)(CValAddedTaxItem*);
typedef bool (*tax_item_text_fn)(CValAddedTaxItem*, const char*);

/* Where the payment goes: an explicit LAN or UART route, or none (the library then takes the
 * remembered route, rule or terminal). */
typedef struct DemoRoute {
  const char* lanAddress;
  const char* lanPort;
  const char* serialPort;
} DemoRoute;

/* The host thread, which the result tells apart from the library's. */
static pthread_t g_hostThread;

static void OnPaymentResult(ST_Payment_Result result) {
  printf("%s\n", result.response);
  printf("  thread                 %s\n", pthread_equal(pthread_self(), g_hostThread) ? "host" : "library");
  PrintResultLine("exchange", result.exchangeIdentification, NULL);
  PrintResultLine("register id", result.recipientPartyIdentification, NULL);
  PrintResultLine("reason", result.responseReason, NULL);
  PrintResultLine("information", result.additionalInformation, NULL);
  PrintResultLine("transaction reference", result.transactionReference, NULL);
  PrintResultLine("transaction time", result.transactionDateTime, NULL);
  PrintResultLine("total amount", result.totalAmount, result.currency);
  PrintResultLine("authorized amount", result.authorizedAmount, NULL);
  PrintResultLine("authorization code", result.authorizationCode, NULL);
  PrintResultLine("card", result.cardBrand, result.maskedPan);
  PrintResultLine("merchant", result.merchantIdentification, result.merchantCommonName);
  fflush(stdout);
  Finish(strcmp(result.response, "SUCC") == 0);
}

/* Runs the demo payment of 12.50 EUR with the card number pan (may be NULL) and waits up to
 * DEMO_REPORT_WAIT_S for its report; 1 when the terminal answered SUCC. */
static int RunDemoPayment(DemoRoute route, const char* pan) {
  create_payment_fn createPayment = FLAT(create_payment_fn, CreatePayment);
  destroy_payment_fn destroyPayment = FLAT(destroy_payment_fn, DestroyPayment);
  payment_text_fn totalAmount = FLAT(payment_text_fn, Payment_totalAmount);
  payment_text_fn transactionReference = FLAT(payment_text_fn, Payment_transactionReference);
  payment_text_fn cardNumber = FLAT(payment_text_fn, Payment_pan);
  payment_code_fn currency = FLAT(payment_code_fn, Payment_currency);
  payment_code_fn transactionType = FLAT(payment_code_fn, Payment_transactionType);
  payment_lan_fn terminalOnLan = FLAT(payment_lan_fn, Payment_terminalOnLan);
  payment_text_fn terminalOnUart = FLAT(payment_text_fn, Payment_terminalOnUart);
  payment_sale_item_fn addSaleItem = FLAT(payment_sale_item_fn, Payment_addSaleItem);
  payment_tax_item_fn addTaxItem = FLAT(payment_tax_item_fn, Payment_addValAddedTaxItem);
  payment_start_fn start = FLAT(payment_start_fn, Payment_startAsyncExchange);
  create_sale_item_fn createSaleItem = FLAT(create_sale_item_fn, CreateRetailerSaleItem);
  destroy_sale_item_fn destroySaleItem = FLAT(destroy_sale_item_fn, DestroyRetailerSaleItem);
  sale_item_text_fn productCode = FLAT(sale_item_text_fn, RetailerSaleItem_productCode);
  sale_item_text_fn productDescription = FLAT(sale_item_text_fn, RetailerSaleItem_productDescription);
  sale_item_text_fn productAmount = FLAT(sale_item_text_fn, RetailerSaleItem_productAmount);
  create_tax_item_fn createTaxItem = FLAT(create_tax_item_fn, CreateValAddedTaxItem);
  destroy_tax_item_fn destroyTaxItem = FLAT(destroy_tax_item_fn, DestroyValAddedTaxItem);
  tax_item_text_fn taxAmount = FLAT(tax_item_text_fn, ValAddedTaxItem_amount);
  tax_item_text_fn taxLabel = FLAT(tax_item_text_fn, ValAddedTaxItem_lable);
  if (g_missing) return 0;
  g_hostThread = pthread_self();

  CPayment* payment = createPayment();
  totalAmount(payment, "12.50");
  currency(payment, CURRENCY_EUR);
  transactionType(payment, TRANSACTION_TYPE_CRDP);
  transactionReference(payment, "DEMO-0001");
  if (pan != NULL) cardNumber(payment, pan);

  /* The items are kept with the payment; the host may free its own at once. */
  CRetailerSaleItem* item = createSaleItem();
  productCode(item, "COFFEE-250");
  productDescription(item, "Ground coffee");
  productAmount(item, "12.50");
  addSaleItem(payment, item);
  destroySaleItem(item);
  CValAddedTaxItem* tax = createTaxItem();
  taxAmount(tax, "2.00");
  taxLabel(tax, "VAT 19%");
  addTaxItem(payment, tax);
  destroyTaxItem(tax);

  if (route.lanAddress != NULL) {
    terminalOnLan(payment, route.lanAddress, route.lanPort);
  } else if (route.serialPort != NULL) {
    terminalOnUart(payment, route.serialPort);
  }
  ST_Payment_Callback_Func callbacks = {OnExchangeError, OnPaymentResult};
  int succeeded = 0;
  if (!start(payment, &callbacks)) {
    fprintf(stderr, "the payment was not started\n");
  } else {
    succeeded = AwaitReport("payment"); /* the payment stays alive until its one callback has run */
  }
  destroyPayment(payment);
  return succeeded;
}

/* Closes the serial link, if one is open. The library stays loaded: it keeps its databases open
 * for the life of the process. */
static void CloseSerialLink(void) {
  exit_fn exitLink = FLAT(exit_fn, ExitOrvikProcess);
  if (exitLink != NULL) exitLink();
}

#endif
