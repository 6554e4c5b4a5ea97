/* A host program in plain C that runs one payment through the flat functions: it loads
 * libTallybrook.so with dlopen, fills a payment with one sale item and one tax item, starts it on
 * the terminal given on the command line and prints the result record (or the error) that comes
 * back on the library's thread.
 *
 *   payment_demo LIBRARY lan ADDRESS PORT [PAN]
 *   payment_demo LIBRARY serial PORTNAME [PAN]      (PORTNAME as the kernel names it: ttyUSB0, pts/3)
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

static void* g_library;
static int g_missing;

static void* Lookup(const char* name) {
  void* symbol = dlsym(g_library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    g_missing = 1;
  }
  return symbol;
}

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
  if (argc < 4 || (strcmp(argv[2], "lan") == 0 && argc < 5)) {
    fprintf(stderr, "usage: %s LIBRARY lan ADDRESS PORT [PAN] | LIBRARY serial PORTNAME [PAN]\n", argv[0]);
    return 2;
  }
  const int lan = strcmp(argv[2], "lan") == 0;
  const char* pan = argc > (lan ? 5 : 4) ? argv[lan ? 5 : 4] : NULL;
  g_mainThread = pthread_self();
  g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (g_library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  create_payment_fn createPayment = (create_payment_fn)Lookup("CreatePayment");
  destroy_payment_fn destroyPayment = (destroy_payment_fn)Lookup("DestroyPayment");
  payment_text_fn totalAmount = (payment_text_fn)Lookup("Payment_totalAmount");
  payment_text_fn transactionReference = (payment_text_fn)Lookup("Payment_transactionReference");
  payment_text_fn cardNumber = (payment_text_fn)Lookup("Payment_pan");
  payment_code_fn currency = (payment_code_fn)Lookup("Payment_currency");
  payment_code_fn transactionType = (payment_code_fn)Lookup("Payment_transactionType");
  payment_lan_fn terminalOnLan = (payment_lan_fn)Lookup("Payment_terminalOnLan");
  payment_text_fn terminalOnUart = (payment_text_fn)Lookup("Payment_terminalOnUart");
  payment_sale_item_fn addSaleItem = (payment_sale_item_fn)Lookup("Payment_addSaleItem");
  payment_tax_item_fn addTaxItem = (payment_tax_item_fn)Lookup("Payment_addValAddedTaxItem");
  payment_start_fn start = (payment_start_fn)Lookup("Payment_startAsyncExchange");
  create_sale_item_fn createSaleItem = (create_sale_item_fn)Lookup("CreateRetailerSaleItem");
  destroy_sale_item_fn destroySaleItem = (destroy_sale_item_fn)Lookup("DestroyRetailerSaleItem");
  sale_item_text_fn productCode = (sale_item_text_fn)Lookup("RetailerSaleItem_productCode");
  sale_item_text_fn productDescription = (sale_item_text_fn)Lookup("RetailerSaleItem_productDescription");
  sale_item_text_fn productAmount = (sale_item_text_fn)Lookup("RetailerSaleItem_productAmount");
  create_tax_item_fn createTaxItem = (create_tax_item_fn)Lookup("CreateValAddedTaxItem");
  destroy_tax_item_fn destroyTaxItem = (destroy_tax_item_fn)Lookup("DestroyValAddedTaxItem");
  tax_item_text_fn taxAmount = (tax_item_text_fn)Lookup("ValAddedTaxItem_amount");
  tax_item_text_fn taxLabel = (tax_item_text_fn)Lookup("ValAddedTaxItem_lable");
  exit_fn exitLink = (exit_fn)Lookup("ExitOrvikProcess");
  if (g_missing) {
    dlclose(g_library);
    return 1;
  }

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
    terminalOnLan(payment, argv[3], argv[4]);
  } else {
    terminalOnUart(payment, argv[3]);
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
