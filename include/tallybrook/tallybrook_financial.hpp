// The financial requests besides the payment, in the class interface: each is a CPayment-like
// object of its own fields (tallybrook_financial.h gives them) with the members every request
// has (tallybrook_request.hpp). The classes that keep items also have a copy constructor.
#ifndef TALLYBROOK_FINANCIAL_HPP
#define TALLYBROOK_FINANCIAL_HPP

#include <vector>

#include "tallybrook/tallybrook_financial.h"
#include "tallybrook/tallybrook_items.hpp"
#include "tallybrook/tallybrook_request.hpp"

// One request class: its members, its setters and, in its private part, its fields in order.
#define TALLYBROOK_FINANCIAL_CLASS_BODY(FIELDS, LISTS, Family, Class)        \
  TALLYBROOK_REQUEST_MEMBERS(Family, Class)                                  \
                                                                             \
 public:                                                                     \
  FIELDS(TALLYBROOK_SETTER_TEXT, TALLYBROOK_SETTER_CODE, Family, Class)      \
  LISTS(TALLYBROOK_SETTER_LIST, Family, Class)                               \
                                                                             \
 private:                                                                    \
  TALLYBROOK_REQUEST_HEAD_FIELDS(Family)                                     \
  FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, Family, Class)      \
  TALLYBROOK_DESTINATION_FIELDS(TALLYBROOK_MEMBER_DESTINATION)
#define TALLYBROOK_MEMBER_LIST(Family, Class, adder, Item, name) std::vector<Item> m_##name;

// Reserves an amount on a card; the result arrives as ST_PreAuth_Result.
class TALLYBROOK_API CPreAuth {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_PREAUTH_FIELDS, TALLYBROOK_PREAUTH_LISTS, PreAuth, CPreAuth)
  TALLYBROOK_PREAUTH_LISTS(TALLYBROOK_MEMBER_LIST, PreAuth, CPreAuth)

 public:
  CPreAuth(const CPreAuth& other);
};

// Completes an earlier pre-authorisation; the result arrives as ST_PreAuthCompletion_Result.
class TALLYBROOK_API CPreAuthCompletion {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_PREAUTH_COMPLETION_FIELDS, TALLYBROOK_VAT_ITEM_LIST,
                                  PreAuthCompletion, CPreAuthCompletion)
  TALLYBROOK_VAT_ITEM_LIST(TALLYBROOK_MEMBER_LIST, PreAuthCompletion, CPreAuthCompletion)

 public:
  CPreAuthCompletion(const CPreAuthCompletion& other);
};

// Refunds an earlier payment; the result arrives as ST_Refund_Result.
class TALLYBROOK_API CRefund {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_REFUND_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Refund, CRefund)
  TALLYBROOK_VAT_ITEM_LIST(TALLYBROOK_MEMBER_LIST, Refund, CRefund)

 public:
  CRefund(const CRefund& other);
};

// Replaces the amount of an earlier authorisation; the result arrives as
// ST_AuthorizationAdjustment_Result.
class TALLYBROOK_API CAuthorizationAdjustment {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS, TALLYBROOK_VAT_ITEM_LIST,
                                  AuthorizationAdjustment, CAuthorizationAdjustment)
  TALLYBROOK_VAT_ITEM_LIST(TALLYBROOK_MEMBER_LIST, AuthorizationAdjustment, CAuthorizationAdjustment)

 public:
  CAuthorizationAdjustment(const CAuthorizationAdjustment& other);
};

// Reverses an earlier card transaction; the result arrives as ST_Reversal_Result.
class TALLYBROOK_API CReversal {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_REVERSAL_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Reversal, CReversal)
  TALLYBROOK_VAT_ITEM_LIST(TALLYBROOK_MEMBER_LIST, Reversal, CReversal)

 public:
  CReversal(const CReversal& other);
};

// Asks for the balance of a payment account; the result arrives as ST_BalanceInquiry_Result.
class TALLYBROOK_API CBalanceInquiry {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_BALANCE_INQUIRY_FIELDS, TALLYBROOK_NO_LISTS, BalanceInquiry,
                                  CBalanceInquiry)

 public:
  // A plain copy of every field, made in the host's own code.
  CBalanceInquiry(const CBalanceInquiry& other) = default;
};

// Authenticates a card; the result arrives as ST_CardAuthentication_Result.
class TALLYBROOK_API CCardAuthentication {
  TALLYBROOK_FINANCIAL_CLASS_BODY(TALLYBROOK_CARD_AUTHENTICATION_FIELDS, TALLYBROOK_NO_LISTS, CardAuthentication,
                                  CCardAuthentication)

 public:
  // A plain copy of every field, made in the host's own code.
  CCardAuthentication(const CCardAuthentication& other) = default;
};

#undef TALLYBROOK_FINANCIAL_CLASS_BODY
#undef TALLYBROOK_MEMBER_LIST

#endif
