/* The C interface as a C99 host sees it: compiled with -std=c99 -pedantic and the tree's warnings. */
#include "tallybrook/tallybrook.h"

int c99_host_checks_the_payment_family(void) {
  CPayment* payment = CreatePayment();
  ST_Payment_Callback_Func callbacks = {0, 0};
  int ok = Payment_currency(payment, CURRENCY_XAG) && Payment_startAsyncExchange(payment, &callbacks);
  DestroyPayment(payment);
  {
    CRefund* refund = CreateRefund();
    ST_Refund_Callback_Func refundCallbacks = {0, 0};
    ok = ok && Refund_orgTransactionReference(refund, "SALE-1") && Refund_startAsyncExchange(refund, &refundCallbacks);
    DestroyRefund(refund);
  }
  return ok;
}
