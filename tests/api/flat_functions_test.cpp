// Every member form of the payment, sale-item and tax-item families refuses a null handle and
// changes nothing; every destroy function accepts one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_probe.h"
#include "exchange/service_types.h"

namespace {

void IgnoreError(int, const char*) {}
void IgnoreResult(ST_Payment_Result) {}

struct NullCall {
  std::string name;
  std::function<bool()> call;
};

std::vector<NullCall> NullHandleCalls() {
  static CRetailerSaleItem saleItem;
  static CValAddedTaxItem vatItem;
  static const ST_Payment_Callback_Func callbacks = {IgnoreError, IgnoreResult};
  static char out[64];
  std::vector<NullCall> calls;
#define NULL_TEXT(Family, Class, name, width) \
  calls.push_back({#Family "_" #name, [] { return Family##_##name(nullptr, "text"); }});
#define NULL_CODE(Family, Class, name, width, Enum)                                           \
  calls.push_back({#Family "_" #name, [] { return Family##_##name(nullptr, 0); }});         \
  calls.push_back({#Family "_" #name "ByString", [] { return Family##_##name##ByString(nullptr, "EUR"); }});
  TALLYBROOK_PAYMENT_FIELDS(NULL_TEXT, NULL_CODE, Payment, CPayment)
  TALLYBROOK_SALE_ITEM_FIELDS(NULL_TEXT, RetailerSaleItem, CRetailerSaleItem)
  TALLYBROOK_VAT_ITEM_FIELDS(NULL_TEXT, ValAddedTaxItem, CValAddedTaxItem)
  calls.push_back({"Payment_addSaleItem", [] { return Payment_addSaleItem(nullptr, &saleItem); }});
  calls.push_back({"Payment_addValAddedTaxItem", [] { return Payment_addValAddedTaxItem(nullptr, &vatItem); }});
  calls.push_back({"Payment_exchangeIdentification", [] { return Payment_exchangeIdentification(nullptr, out); }});
  calls.push_back({"Payment_targetSN", [] { return Payment_targetSN(nullptr, out); }});
  calls.push_back({"Payment_startAsyncExchange", [] { return Payment_startAsyncExchange(nullptr, &callbacks); }});
  calls.push_back({"Payment_terminal", [] { return Payment_terminal(nullptr, "SN"); }});
  calls.push_back({"Payment_serviceIdSNDestination", [] { return Payment_serviceIdSNDestination(nullptr, "s", "SN"); }});
  calls.push_back({"Payment_serviceDestination", [] { return Payment_serviceDestination(nullptr, "s"); }});
  calls.push_back({"Payment_terminalOnLan", [] { return Payment_terminalOnLan(nullptr, "127.0.0.1", "1"); }});
  calls.push_back({"Payment_terminalOnUsb", [] { return Payment_terminalOnUsb(nullptr, "ttyUSB0"); }});
  calls.push_back({"Payment_terminalOnUart", [] { return Payment_terminalOnUart(nullptr, "ttyS0"); }});
  calls.push_back({"Payment_terminalOnBluetooth", [] { return Payment_terminalOnBluetooth(nullptr, "aa"); }});
#undef NULL_TEXT
#undef NULL_CODE
  return calls;
}

TEST(FlatFunctionsTest, EveryMemberFormRefusesANullHandleAndChangesNothing) {
  const ST_Payment_Callback_Func before = {IgnoreError, nullptr};
  ServiceCallbackTable.Store(before);
  const std::vector<NullCall> calls = NullHandleCalls();
  // 34 payment member forms, 7 sale-item and 2 tax-item setters.
  EXPECT_EQ(34u + 7u + 2u, calls.size());
  for (const NullCall& call : calls) EXPECT_FALSE(call.call()) << call.name;
  const auto after = ServiceCallbackTable.Load<ST_Payment_Callback_Func>();
  EXPECT_EQ(before.onError, after.onError);
  EXPECT_EQ(nullptr, after.onResult);
}

TEST(FlatFunctionsTest, DestroyFunctionsAcceptNull) {
  DestroyPayment(nullptr);
  DestroyRetailerSaleItem(nullptr);
  DestroyValAddedTaxItem(nullptr);
}

TEST(FlatFunctionsTest, ANullItemIsRefused) {
  CPayment* payment = CreatePayment();
  EXPECT_FALSE(Payment_addSaleItem(payment, nullptr));
  EXPECT_FALSE(Payment_addValAddedTaxItem(payment, nullptr));
  EXPECT_TRUE(Probe::SaleItems(*payment).empty());
  DestroyPayment(payment);
}

}  // namespace
