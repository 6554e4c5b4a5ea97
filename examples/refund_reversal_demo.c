/* A host program in plain C that gives money back for the demo payment through the flat
 * functions: first a refund of part of it (2.50 EUR of the 12.50), then a reversal of the whole
 * payment, which names the payment's transaction (its reference and time). Each runs on the
 * terminal given on the command line; the result record (or the error) of each is printed as it
 * comes back on the library's thread, and the second starts once the first has reported.
 *
 *   refund_reversal_demo LIBRARY lan ADDRESS PORT [REFERENCE [DATETIME]]
 *   refund_reversal_demo LIBRARY serial PORTNAME [REFERENCE [DATETIME]]
 *
 * REFERENCE and DATETIME name the payment, as its result gave them (payment_demo prints them as
 * "transaction reference" and "transaction time"); they default to the demo payment's. Built
 * with TALLYBROOK_LINKED defined, it is linked with the library and LIBRARY is left out
 * (demo_host.h).
 *
 * Exit status 0 when the terminal answered SUCC to both. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>

#include "demo_host.h"

static const char kDemoReference[] = "DEMO-0001";
static const char kDemoDateTime[] = "2026-12-14T15:00:00.000+0000";

typedef CRefund* (*create_refund_fn)(void);
typedef void (*destroy_refund_fn)(CRefund*);
typedef bool (*refund_text_fn)(CRefund*, const char*);
typedef bool (*refund_code_fn)(CRefund*, int);
typedef bool (*refund_lan_fn)(CRefund*, const char*, const char*);
typedef bool (*refund_start_fn)(CRefund*, const ST_Refund_Callback_Func*);
typedef CReversal* (*create_reversal_fn)(void);
typedef void (*destroy_reversal_fn)(CReversal*);
typedef bool (*reversal_text_fn)(CReversal*, const char*);
typedef bool (*reversal_lan_fn)(CReversal*, const char*, const char*);
typedef bool (*reversal_start_fn)(CReversal*, const ST_Reversal_Callback_Func*);

static void OnRefundResult(ST_Refund_Result result) {
  printf("refund %s\n", result.response);
  PrintResultLine("exchange", result.exchangeIdentification, NULL);
  PrintResultLine("register id", result.recipientPartyIdentification, NULL);
  PrintResultLine("transaction reference", result.transactionReference, NULL);
  PrintResultLine("transaction time", result.transactionDateTime, NULL);
  PrintResultLine("refunded amount", result.totalAmount, result.currency);
  PrintResultLine("card", result.cardBrand, result.maskedPan);
  fflush(stdout);
  Finish(strcmp(result.response, "SUCC") == 0);
}

static void OnReversalResult(ST_Reversal_Result result) {
  printf("reversal %s\n", result.response);
  PrintResultLine("exchange", result.exchangeIdentification, NULL);
  PrintResultLine("register id", result.recipientPartyIdentification, NULL);
  PrintResultLine("transaction reference", result.transactionReference, NULL);
  PrintResultLine("transaction time", result.transactionDateTime, NULL);
  PrintResultLine("reversed amount", result.reversedAmount, result.currency);
  PrintResultLine("card", result.cardBrand, result.maskedPan);
  fflush(stdout);
  Finish(strcmp(result.response, "SUCC") == 0);
}

int main(int argc, char** argv) {
  char** route = argv + 1 + LIBRARY_ARGUMENTS;
  const int routeCount = argc - 1 - LIBRARY_ARGUMENTS;
  if (routeCount < 2 || (strcmp(route[0], "lan") == 0 && routeCount < 3)) {
    const char* library = LIBRARY_ARGUMENTS ? "LIBRARY " : "";
    fprintf(stderr, "usage: %s %slan ADDRESS PORT [REFERENCE [DATETIME]] | %sserial PORTNAME [REFERENCE [DATETIME]]\n",
            argv[0], library, library);
    return 2;
  }
  const int lan = strcmp(route[0], "lan") == 0;
  const int named = lan ? 3 : 2; /* the route's own words */
  const char* reference = routeCount > named ? route[named] : kDemoReference;
  const char* dateTime = routeCount > named + 1 ? route[named + 1] : kDemoDateTime;
  if (!LoadTallybrook(argv[1])) return 1;
  create_refund_fn createRefund = FLAT(create_refund_fn, CreateRefund);
  destroy_refund_fn destroyRefund = FLAT(destroy_refund_fn, DestroyRefund);
  refund_text_fn refundAmount = FLAT(refund_text_fn, Refund_totalAmount);
  refund_code_fn refundCurrency = FLAT(refund_code_fn, Refund_currency);
  refund_code_fn refundType = FLAT(refund_code_fn, Refund_transactionType);
  refund_text_fn refundReference = FLAT(refund_text_fn, Refund_transactionReference);
  refund_text_fn refundOfReference = FLAT(refund_text_fn, Refund_orgTransactionReference);
  refund_text_fn refundOfDateTime = FLAT(refund_text_fn, Refund_orgTransactionDateTime);
  refund_lan_fn refundOnLan = FLAT(refund_lan_fn, Refund_terminalOnLan);
  refund_text_fn refundOnUart = FLAT(refund_text_fn, Refund_terminalOnUart);
  refund_start_fn startRefund = FLAT(refund_start_fn, Refund_startAsyncExchange);
  create_reversal_fn createReversal = FLAT(create_reversal_fn, CreateReversal);
  destroy_reversal_fn destroyReversal = FLAT(destroy_reversal_fn, DestroyReversal);
  reversal_text_fn reversalReference = FLAT(reversal_text_fn, Reversal_transactionReference);
  reversal_text_fn reversalOfReference = FLAT(reversal_text_fn, Reversal_orgTransactionReference);
  reversal_text_fn reversalOfDateTime = FLAT(reversal_text_fn, Reversal_orgTransactionDateTime);
  reversal_lan_fn reversalOnLan = FLAT(reversal_lan_fn, Reversal_terminalOnLan);
  reversal_text_fn reversalOnUart = FLAT(reversal_text_fn, Reversal_terminalOnUart);
  reversal_start_fn startReversal = FLAT(reversal_start_fn, Reversal_startAsyncExchange);
  exit_fn exitLink = FLAT(exit_fn, ExitOrvikProcess);
  if (g_missing) return 1;

  /* The refund: part of the payment's amount, with a reference of its own. */
  CRefund* refund = createRefund();
  if (refund == NULL || !refundAmount(refund, "2.50") || !refundCurrency(refund, CURRENCY_EUR) ||
      !refundType(refund, TRANSACTION_TYPE_RFND) || !refundReference(refund, "DEMO-0002") || !refundOfReference(refund, reference) ||
      !refundOfDateTime(refund, dateTime) ||
      !(lan ? refundOnLan(refund, route[1], route[2]) : refundOnUart(refund, route[1]))) {
    fprintf(stderr, "the refund could not be filled (a reference of at most 15 characters?)\n");
    destroyRefund(refund);
    return 1;
  }
  const ST_Refund_Callback_Func refundCallbacks = {OnExchangeError, OnRefundResult};
  int refunded = 0;
  if (!startRefund(refund, &refundCallbacks)) {
    fprintf(stderr, "the refund was not started\n");
  } else {
    refunded = AwaitReport("refund"); /* the refund stays alive until its one callback has run */
  }
  destroyRefund(refund);

  /* The reversal: the whole transaction its reference and time name (a reversal carries no
   * amount; the terminal answers with the amount it reversed). */
  CReversal* reversal = createReversal();
  if (reversal == NULL || !reversalReference(reversal, "DEMO-0003") || !reversalOfReference(reversal, reference) ||
      !reversalOfDateTime(reversal, dateTime) ||
      !(lan ? reversalOnLan(reversal, route[1], route[2]) : reversalOnUart(reversal, route[1]))) {
    fprintf(stderr, "the reversal could not be filled\n");
    destroyReversal(reversal);
    return 1;
  }
  const ST_Reversal_Callback_Func reversalCallbacks = {OnExchangeError, OnReversalResult};
  int reversed = 0;
  if (!startReversal(reversal, &reversalCallbacks)) {
    fprintf(stderr, "the reversal was not started\n");
  } else {
    reversed = AwaitReport("reversal");
  }
  destroyReversal(reversal);

  /* Close the serial link, if one is open; the library stays loaded. */
  exitLink();
  return refunded && reversed ? 0 : 1;
}
