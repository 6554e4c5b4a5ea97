// The item classes a host hands to a payment-style request, and the two interfaces of the class
// interface. Items are values: a request keeps its own copies.
#ifndef TALLYBROOK_ITEMS_HPP
#define TALLYBROOK_ITEMS_HPP

#include "tallybrook/tallybrook_payment.h"
#include "tallybrook/tallybrook_request.hpp"

class CRefund;
class CReversal;
class CPreAuth;
class CPreAuthCompletion;
class CAuthorizationAdjustment;
class CBalanceInquiry;
class CCardAuthentication;
class CReconciliation;

// One sold article.
class TALLYBROOK_API CRetailerSaleItem {
 public:
  CRetailerSaleItem();
  // Copies every field of other.
  CRetailerSaleItem(const CRetailerSaleItem& other);
  CRetailerSaleItem& operator=(const CRetailerSaleItem& other);
  virtual ~CRetailerSaleItem();
  // The setters of the item's fields, each at most 15 characters: a text that fits is stored; a
  // longer text or a null is refused (false) and the field is unchanged.
  TALLYBROOK_SALE_ITEM_FIELDS(TALLYBROOK_SETTER_TEXT, RetailerSaleItem, CRetailerSaleItem)

 private:
  TALLYBROOK_SALE_ITEM_FIELDS(TALLYBROOK_MEMBER_TEXT, RetailerSaleItem, CRetailerSaleItem)
  friend class ::TallybrookRequestAccess;
};

// One value-added-tax amount with its label.
class TALLYBROOK_API CValAddedTaxItem {
 public:
  CValAddedTaxItem();
  // Copies every field of other.
  CValAddedTaxItem(const CValAddedTaxItem& other);
  CValAddedTaxItem& operator=(const CValAddedTaxItem& other);
  virtual ~CValAddedTaxItem();
  // The setters of the item's fields, each at most 15 characters: a text that fits is stored; a
  // longer text or a null is refused (false) and the field is unchanged.
  TALLYBROOK_VAT_ITEM_FIELDS(TALLYBROOK_SETTER_TEXT, ValAddedTaxItem, CValAddedTaxItem)

 private:
  TALLYBROOK_VAT_ITEM_FIELDS(TALLYBROOK_MEMBER_TEXT, ValAddedTaxItem, CValAddedTaxItem)
  friend class ::TallybrookRequestAccess;
};

// A host's service front for the payment-style requests. The library neither implements nor
// calls it; it is part of the class interface for hosts that build on it.
class TALLYBROOK_API ITransactionService {
 public:
  // Copying copies nothing: the interface holds no state.
  ITransactionService(const ITransactionService& other);
  ITransactionService& operator=(const ITransactionService& other);
  // One entry a request class: the host's implementation carries out the request it is given.
  virtual bool payment(CPayment& request) = 0;
  virtual bool refund(CRefund& request) = 0;
  virtual bool reversal(CReversal& request) = 0;
  virtual bool preAuth(CPreAuth& request) = 0;
  virtual bool preAuthCompletion(CPreAuthCompletion& request) = 0;
  virtual bool authorizationAdjustment(CAuthorizationAdjustment& request) = 0;
  virtual bool balanceInquiry(CBalanceInquiry& request) = 0;
  virtual bool cardAuthentication(CCardAuthentication& request) = 0;
  virtual bool reconciliation(CReconciliation& request) = 0;
  // Destroys the host's implementation.
  virtual ~ITransactionService();

 protected:
  ITransactionService();
};

// A host's receiver of outcomes. The library neither implements nor calls it.
class TALLYBROOK_API IRetailerSDKCallback {
 public:
  // Copying copies nothing: the interface holds no state.
  IRetailerSDKCallback(const IRetailerSDKCallback& other);
  IRetailerSDKCallback& operator=(const IRetailerSDKCallback& other);
  // A request's failure: a negative code and its text.
  virtual void onError(int code, const char* text) = 0;
  // A request's result: the service type's name and its result record.
  virtual void onResult(const char* serviceType, const void* result) = 0;

 protected:
  IRetailerSDKCallback();
  ~IRetailerSDKCallback();
};

#endif
