// A host's classes built on the two interfaces of the class interface (C++11), for the C++11 host
// check and the copy tests.
#ifndef TALLYBROOK_TESTS_HOST_INTERFACES_H
#define TALLYBROOK_TESTS_HOST_INTERFACES_H

#include <string>

#include "tallybrook/tallybrook.hpp"

// Fills the payment and the refund it is handed with its reference.
class HostService : public ITransactionService {
 public:
  std::string reference = "SALE-1";
  bool payment(CPayment& request) override { return request.transactionReference(reference.c_str()); }
  bool refund(CRefund& request) override { return request.orgTransactionReference(reference.c_str()); }
  bool reversal(CReversal&) override { return false; }
  bool preAuth(CPreAuth&) override { return false; }
  bool preAuthCompletion(CPreAuthCompletion&) override { return false; }
  bool authorizationAdjustment(CAuthorizationAdjustment&) override { return false; }
  bool balanceInquiry(CBalanceInquiry&) override { return false; }
  bool cardAuthentication(CCardAuthentication&) override { return false; }
  bool reconciliation(CReconciliation&) override { return false; }
};

// Counts the errors it receives.
class HostReceiver : public IRetailerSDKCallback {
 public:
  virtual ~HostReceiver() {}
  int errors = 0;
  void onError(int, const char*) override { ++errors; }
  void onResult(const char*, const void*) override {}
};

#endif
