// The class interface as a C++11 host sees it: compiled with -std=c++11 and the tree's warnings.
#include "tallybrook/tallybrook.hpp"

namespace {

class HostService : public ITransactionService {
 public:
  bool payment(CPayment& request) override { return request.totalAmount("1.00"); }
  bool refund(CRefund& request) override { return request.orgTransactionReference("SALE-1"); }
  bool reversal(CReversal&) override { return false; }
  bool preAuth(CPreAuth&) override { return false; }
  bool preAuthCompletion(CPreAuthCompletion&) override { return false; }
  bool authorizationAdjustment(CAuthorizationAdjustment&) override { return false; }
  bool balanceInquiry(CBalanceInquiry&) override { return false; }
  bool cardAuthentication(CCardAuthentication&) override { return false; }
  bool reconciliation(CReconciliation&) override { return false; }
};

}  // namespace

bool Cxx11HostUsesThePayment() {
  CPayment payment;
  CRetailerSaleItem item;
  item.productCode("P");
  HostService service;
  CRefund refund;
  CBalanceInquiry inquiry;
  CBalanceInquiry copy(inquiry);
  return service.payment(payment) && payment.currency(CURRENCY_EUR) && payment.addSaleItem(item) &&
         service.refund(refund) && copy.terminal("SN-1");
}
