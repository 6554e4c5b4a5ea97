// Every member form of every family refuses a null handle and changes nothing; every destroy
// function accepts one.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "api_probe.h"
#include "exchange/service_types.h"
#include "flat_families.h"

namespace {

using apitest::FlatFamilies;
using apitest::FlatFamily;

// These do nothing; the test needs only their addresses, to recognise the stored pairs afterwards.
void IgnoreError(int, const char*) {}
void IgnorePreAuthResult(ST_PreAuth_Result) {}

TEST(FlatFunctionsTest, EveryMemberFormRefusesANullHandleAndChangesNothing) {
  // Each pair has one null and one set member, so a pair overwritten by a refused call shows up in
  // the comparison after the loop.
  const ST_Payment_Callback_Func payment = {IgnoreError, nullptr};
  const ST_PreAuth_Callback_Func preAuth = {nullptr, IgnorePreAuthResult};
  ServiceCallbackTable.Store(payment);
  ServiceCallbackTable.Store(preAuth);
  // The number of functions of each family, create and destroy included.
  const std::map<std::string, size_t> expected = {
      {"Payment", 36}, {"PreAuth", 36},          {"AuthorizationAdjustment", 34},
      {"Reversal", 32}, {"PreAuthCompletion", 31}, {"Refund", 29},
      {"BalanceInquiry", 19}, {"CardAuthentication", 17}, {"RetailerSaleItem", 9},
      {"ValAddedTaxItem", 4}, {"Display", 18},           {"Print", 15},
      {"Transmission", 16},   {"NFCTag", 15},            {"Reconciliation", 19},
      {"MessageStatus", 18}};
  // Asserted before the loop because at() throws on a name the map lacks; equal sizes also catch a
  // family missing from the list.
  ASSERT_EQ(expected.size(), FlatFamilies().size());
  for (const FlatFamily& family : FlatFamilies()) {
    SCOPED_TRACE(family.name);
    // memberForms leaves out create and destroy, hence the 2: the payment's 36 functions need 34
    // forms.
    EXPECT_EQ(expected.at(family.name), family.memberForms.size() + 2);
    for (const auto& call : family.memberForms) EXPECT_FALSE(call.call()) << call.function;
  }
  // The member forms include the start functions, which register a callback pair; a start refused
  // for its null handle must leave both stored pairs as they were.
  EXPECT_EQ(payment.onError, ServiceCallbackTable.Load<ST_Payment_Callback_Func>().onError);
  EXPECT_EQ(nullptr, ServiceCallbackTable.Load<ST_Payment_Callback_Func>().onResult);
  EXPECT_EQ(preAuth.onResult, ServiceCallbackTable.Load<ST_PreAuth_Callback_Func>().onResult);
}

TEST(FlatFunctionsTest, DestroyFunctionsAcceptNull) {
  for (const FlatFamily& family : FlatFamilies()) family.destroy(nullptr);
}

// Here the request handle is valid and only the item is null: the add returns false and the list
// stays empty.
TEST(FlatFunctionsTest, ANullItemIsRefused) {
  CPayment* payment = CreatePayment();
  EXPECT_FALSE(Payment_addSaleItem(payment, nullptr));
  EXPECT_FALSE(Payment_addValAddedTaxItem(payment, nullptr));
  EXPECT_TRUE(Probe::SaleItems(*payment).empty());
  DestroyPayment(payment);
  CReversal* reversal = CreateReversal();
  EXPECT_FALSE(Reversal_addValAddedTaxItem(reversal, nullptr));
  EXPECT_TRUE(Probe::VatItems(*reversal).empty());
  DestroyReversal(reversal);
}

}  // namespace
