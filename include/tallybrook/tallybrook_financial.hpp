// The financial requests besides the payment, in the class interface. Each is a request object
// of its own fields (tallybrook_financial.h lists them in order, with what each setter takes)
// with the members every request has (tallybrook_request.hpp). The classes that keep items also
// keep their own copies of them and have a copy constructor; the others are copied field by
// field.
#ifndef TALLYBROOK_FINANCIAL_HPP
#define TALLYBROOK_FINANCIAL_HPP

#include <vector>

#include "tallybrook/tallybrook_financial.h"
#include "tallybrook/tallybrook_items.hpp"
#include "tallybrook/tallybrook_request.hpp"

#define TALLYBROOK_MEMBER_LIST(Family, Class, adder, Item, name) std::vector<Item> m_##name;
#define TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(FIELDS, LISTS, Family, Class) \
  TALLYBROOK_REQUEST_CLASS_BODY(FIELDS, LISTS, Family, Class)             \
  LISTS(TALLYBROOK_MEMBER_LIST, Family, Class)                              \
                                                                            \
 public:                                                                    \
  /* Copies every field and item of other; when memory runs out, the copy   \
     has no items. */                                                        \
  Class(const Class& other);
// Reserves an amount on a card; the result arrives as ST_PreAuth_Result.
class TALLYBROOK_API CPreAuth {
  TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(TALLYBROOK_PREAUTH_FIELDS, TALLYBROOK_PREAUTH_LISTS, PreAuth, CPreAuth)
};

// Completes an earlier pre-authorisation; the result arrives as ST_PreAuthCompletion_Result.
class TALLYBROOK_API CPreAuthCompletion {
  TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(TALLYBROOK_PREAUTH_COMPLETION_FIELDS, TALLYBROOK_VAT_ITEM_LIST,
                                        PreAuthCompletion, CPreAuthCompletion)
};

// Refunds an earlier payment; the result arrives as ST_Refund_Result.
class TALLYBROOK_API CRefund {
  TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(TALLYBROOK_REFUND_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Refund, CRefund)
};

// Replaces the amount of an earlier authorisation; the result arrives as
// ST_AuthorizationAdjustment_Result.
class TALLYBROOK_API CAuthorizationAdjustment {
  TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS, TALLYBROOK_VAT_ITEM_LIST,
                                        AuthorizationAdjustment, CAuthorizationAdjustment)
};

// Reverses an earlier card transaction; the result arrives as ST_Reversal_Result.
class TALLYBROOK_API CReversal {
  TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS(TALLYBROOK_REVERSAL_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Reversal, CReversal)
};

// Asks for the balance of a payment account; the result arrives as ST_BalanceInquiry_Result.
class TALLYBROOK_API CBalanceInquiry {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_BALANCE_INQUIRY_FIELDS, BalanceInquiry, CBalanceInquiry)
};

// Authenticates a card; the result arrives as ST_CardAuthentication_Result.
class TALLYBROOK_API CCardAuthentication {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_CARD_AUTHENTICATION_FIELDS, CardAuthentication, CCardAuthentication)
};

#undef TALLYBROOK_FINANCIAL_CLASS_WITH_ITEMS
#undef TALLYBROOK_MEMBER_LIST

#endif
