/* The C interface as a C99 host sees it: compiled with -std=c99 -pedantic and the tree's warnings,
 * and linked with the library, so every function of every family is declared by the header and
 * defined by the library under the header's name. */
#include "tallybrook/tallybrook.h"

/* One common pointer type lets functions of different signatures share an array. The entries serve
   for their addresses and are not called through this type. */
typedef void (*any_function)(void);

/* Every expander ends its entry with a comma, so expansions can follow one another inside the
   array's braces. */
#define C99_TEXT(Family, Class, name, width) (any_function)Family##_##name,
/* A code field counts twice in the total: the setter that takes the enum value and its ByString
   form. */
#define C99_CODE(Family, Class, name, width, Enum) (any_function)Family##_##name, (any_function)Family##_##name##ByString,
#define C99_LIST(Family, Class, adder, Item, name) (any_function)Family##_##adder,
#define C99_LIFETIME(Family) (any_function)Create##Family, (any_function)Destroy##Family,
/* Kept apart from C99_REQUEST so that the abort can take these three functions without the
   destination setters. */
#define C99_EXCHANGE(Family)                                                                       \
  (any_function)Family##_exchangeIdentification, (any_function)Family##_targetSN,                  \
  (any_function)Family##_startAsyncExchange,
/* Gives twelve entries before any field: two for lifetime, three for the exchange and seven for
   the destination. Each text field then adds one, each code field two and each list one. */
#define C99_REQUEST(FIELDS, LISTS, Family, Class)                                                  \
  C99_LIFETIME(Family)                                                                             \
  C99_EXCHANGE(Family)                                                                             \
  (any_function)Family##_terminal, (any_function)Family##_serviceIdSNDestination,                  \
  (any_function)Family##_serviceDestination, (any_function)Family##_terminalOnLan,                 \
  (any_function)Family##_terminalOnUsb, (any_function)Family##_terminalOnUart,                     \
  (any_function)Family##_terminalOnBluetooth,                                                      \
  FIELDS(C99_TEXT, C99_CODE, Family, Class)                                                        \
  LISTS(C99_LIST, Family, Class)

/* Every function of the nineteen families. */
static const any_function kEveryFlatFunction[] = {
    C99_REQUEST(TALLYBROOK_PAYMENT_FIELDS, TALLYBROOK_PAYMENT_LISTS, Payment, CPayment)
    TALLYBROOK_FINANCIAL_FAMILIES(C99_REQUEST)
    TALLYBROOK_DEVICE_FAMILIES(C99_REQUEST)
    TALLYBROOK_ADMINISTRATION_FAMILIES(C99_REQUEST)
    (any_function)Display_messageContent, (any_function)Display_displayContents, (any_function)Print_image,
    C99_LIFETIME(RetailerSaleItem) TALLYBROOK_SALE_ITEM_FIELDS(C99_TEXT, RetailerSaleItem, CRetailerSaleItem)
    C99_LIFETIME(ValAddedTaxItem) TALLYBROOK_VAT_ITEM_FIELDS(C99_TEXT, ValAddedTaxItem, CValAddedTaxItem)
    C99_LIFETIME(ActionMessageParam)
    TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(C99_TEXT, ActionMessageParam, CActionMessageParam)
    C99_LIFETIME(Abort) TALLYBROOK_ABORT_FIELDS(C99_TEXT, Abort, CAbort) C99_EXCHANGE(Abort)
    C99_LIFETIME(EventToNotify) (any_function)EventToNotify_startAsyncExchange};

/* The interface holds 365 such functions; a family that lost or gained one fails here. */
typedef char every_function_of_the_families[sizeof kEveryFlatFunction / sizeof kEveryFlatFunction[0] == 365 ? 1 : -1];

/* The casts in the table above hide the signatures, so these plain calls are what makes a C
   compiler check argument and return types against the header. */
int c99_host_checks_the_payment_family(void) {
  CPayment* payment = CreatePayment();
  ST_Payment_Callback_Func callbacks = {0, 0};
  /* Once a call returns false, the && chains skip the remaining setters and starts, but every
     object is still created and destroyed. */
  int ok = Payment_currency(payment, CURRENCY_XAG) && Payment_startAsyncExchange(payment, &callbacks);
  DestroyPayment(payment);
  {
    CRefund* refund = CreateRefund();
    ST_Refund_Callback_Func refundCallbacks = {0, 0};
    ok = ok && Refund_orgTransactionReference(refund, "SALE-1") && Refund_startAsyncExchange(refund, &refundCallbacks);
    DestroyRefund(refund);
  }
  {
    CDisplay* display = CreateDisplay();
    CActionMessageParam* texts = CreateActionMessageParam();
    ST_Display_Callback_Func displayCallbacks = {0, 0};
    /* The parameter object stays alive until the display's start has returned, and is destroyed
       only after that. */
    ok = ok && ActionMessageParam_messageContent(texts, "Hello") && Display_displayContents(display, texts) &&
         Display_startAsyncExchange(display, &displayCallbacks);
    DestroyActionMessageParam(texts);
    DestroyDisplay(display);
  }
  {
    CAbort* abort = CreateAbort();
    CEventToNotify* events = CreateEventToNotify();
    ST_Abort_Callback_Func abortCallbacks = {0, 0};
    /* The literal 0 is a null pointer constant in C, so it stands for no receiver here. */
    ok = ok && Abort_abortReason(abort, "left") && Abort_startAsyncExchange(abort, &abortCallbacks) &&
         EventToNotify_startAsyncExchange(events, 0);
    DestroyEventToNotify(events);
    DestroyAbort(abort);
  }
  return ok;
}

/* Linked, never run: the link is the check. */
int main(int argc, char** argv) {
  (void)argv;
  /* The value of argc is unknown when compiling, so the call cannot be dropped and its references
     must still link. With an ordinary argument count the result is 0, because the first entry,
     CreatePayment, has a non-null address. */
  return argc > 1000 ? c99_host_checks_the_payment_family() : kEveryFlatFunction[0] == 0;
}
