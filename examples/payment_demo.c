/* A host program in plain C that runs one payment through the flat functions: it loads
 * libTallybrook.so with dlopen, fills a payment with one sale item and one tax item, starts it on
 * the terminal given on the command line and prints the result record (or the error) that comes
 * back on the library's thread.
 *
 *   payment_demo LIBRARY lan ADDRESS PORT [PAN]
 *   payment_demo LIBRARY serial PORTNAME [PAN]      (PORTNAME as the kernel names it: ttyUSB0, pts/3)
 *
 * Built with TALLYBROOK_LINKED defined, it is linked with the library instead (for example
 * `cc -DTALLYBROOK_LINKED payment_demo.c $(pkg-config --cflags --libs tallybrook) -lpthread`) and
 * calls the functions directly; LIBRARY is then left out of the command line.
 *
 * Exit status 0 when the terminal answered SUCC. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tallybrook/tallybrook.h"

/* The flat functions the demo uses, looked up by name. */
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
typedef void (*exit_fn)(void);

static int g_missing;

#ifdef TALLYBROOK_LINKED
#define FLAT(type, name) (&name)
#define LIBRARY_ARGUMENTS 0
#else
static void* g_library;

static void* Lookup(const char* name) {
  void* symbol = dlsym(g_library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    g_missing = 1;
  }
  return symbol;
}
#define FLAT(type, name) ((type)Lookup(#name))
#define LIBRARY_ARGUMENTS 1
#endif

/* The one report of the exchange, handed from the library's thread to main. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_reported = PTHREAD_COND_INITIALIZER;
static int g_done;
static int g_succeeded;
static pthread_t g_mainThread;

static void Finish(int succeeded) {
  pthread_mutex_lock(&g_lock);
  g_done = 1;
  g_succeeded = succeeded;
  pthread_cond_signal(&g_reported);
  pthread_mutex_unlock(&g_lock);
}

static void OnError(int code, const char* text) {
  printf("error %d: %s\n", code, text ? text : "");
  fflush(stdout);
  Finish(0);
}

static void OnResult(ST_Payment_Result result) {
  printf("%s\n", result.response);
  printf("  thread                 %s\n", pthread_equal(pthread_self(), g_mainThread) ? "host" : "library");
  printf("  exchange               %s\n", result.exchangeIdentification);
  printf("  terminal               %s\n", result.recipientPartyIdentification);
  printf("  reason                 %s\n", result.responseReason);
  printf("  information            %s\n", result.additionalInformation);
  printf("  transaction reference  %s\n", result.transactionReference);
  printf("  transaction time       %s\n", result.transactionDateTime);
  printf("  total amount           %s %s\n", result.totalAmount, result.currency);
  printf("  authorized amount      %s\n", result.authorizedAmount);
  printf("  authorization code     %s\n", result.authorizationCode);
  printf("  card                   %s %s\n", result.cardBrand, result.maskedPan);
  printf("  merchant               %s %s\n", result.merchantIdentification, result.merchantCommonName);
  fflush(stdout);
  Finish(strcmp(result.response, "SUCC") == 0);
}

int main(int argc, char** argv) {
  /* After the library's path (when loaded with dlopen): the route, then the optional card number. */
  char** route = argv + 1 + LIBRARY_ARGUMENTS;
  const int routeCount = argc - 1 - LIBRARY_ARGUMENTS;
  if (routeCount < 2 || (strcmp(route[0], "lan") == 0 && routeCount < 3)) {
    const char* library = LIBRARY_ARGUMENTS ? "LIBRARY " : "";
    fprintf(stderr, "usage: %s %slan ADDRESS PORT [PAN] | %sserial PORTNAME [PAN]\n", argv[0], library, library);
    return 2;
  }
  const int lan = strcmp(route[0], "lan") == 0;
  const char* pan = routeCount > (lan ? 3 : 2) ? route[lan ? 3 : 2] : NULL;
  g_mainThread = pthread_self();
#ifndef TALLYBROOK_LINKED
  g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (g_library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
#endif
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
  exit_fn exitLink = FLAT(exit_fn, ExitOrvikProcess);
  if (g_missing) return 1;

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

  if (lan) {
    terminalOnLan(payment, route[1], route[2]);
  } else {
    terminalOnUart(payment, route[1]);
  }
  ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  int succeeded = 0;
  if (!start(payment, &callbacks)) {
    fprintf(stderr, "the payment was not started\n");
  } else {
    /* Keep the payment alive until its one callback has run. */
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 90;
    pthread_mutex_lock(&g_lock);
    while (!g_done) {
      if (pthread_cond_timedwait(&g_reported, &g_lock, &until) != 0) break;
    }
    if (!g_done) fprintf(stderr, "no answer from the terminal\n");
    succeeded = g_succeeded;
    pthread_mutex_unlock(&g_lock);
  }
  destroyPayment(payment);
  /* Close the serial link, if one is open. The library stays loaded: it keeps its databases
   * open for the life of the process. */
  exitLink();
  return succeeded ? 0 : 1;
}
