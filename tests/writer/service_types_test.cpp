/*
 * Pins the exchange layer's service type names, its table of callback pairs and its last exchange
 * id. The static assertions tie each listed callback class to its slot and service type at compile
 * time, and the table tests then store and load pairs by class alone. One table test runs
 * single-threaded for overwriting and separation, the other races a writer against a reader for
 * torn pairs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "exchange/service_types.h"

namespace {

TEST(ServiceTypeNameTable, NamesEveryServiceTypeWithinItsWidth) {
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_PURCHASE), "Purchase");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_ABORT), "Abort");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_ALL), "All");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_PREAUTH_COMPLETION), "PreAuth Completion");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_TRANSMIT_MESSAGE), "Transmit Message");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_PRINTER), "Printer");
  EXPECT_STREQ(ServiceTypeName(SERVICE_TYPE_NFC_TAG), "NFCTag");
  // The indexes just outside 0 to kServiceTypeCount - 1 must give null, not a neighbouring entry.
  EXPECT_EQ(ServiceTypeName(-1), nullptr);
  EXPECT_EQ(ServiceTypeName(kServiceTypeCount), nullptr);
  for (int i = 0; i < kServiceTypeCount; ++i) {
    // strnlen stops at the width, so an entry without a terminator gives kServiceTypeNameSize
    // itself and fails the second check instead of being read past its end.
    size_t length = strnlen(ServiceTypeNameTable[i], kServiceTypeNameSize);
    EXPECT_GT(length, 0u) << i;
    EXPECT_LT(length, kServiceTypeNameSize) << i;
  }
}

// The slot and service type of each class, as the reply dispatch and the request classes use them.
static_assert(CallbackSlotOf<ST_Abort_Callback_Func>::slot == CallbackSlot::Abort);
// Slot and service type are separate numberings: payment has slot 7 but service type 0.
static_assert(static_cast<int>(CallbackSlotOf<ST_Payment_Callback_Func>::slot) == 7);
static_assert(static_cast<int>(CallbackSlotOf<ST_Transmission_Callback_Func>::slot) == 14);
static_assert(CallbackSlotOf<ST_Payment_Callback_Func>::serviceType == 0);
static_assert(CallbackSlotOf<ST_Print_Callback_Func>::serviceType == 24);
static_assert(CallbackSlotOf<ST_NFCTag_Callback_Func>::serviceType == 26);

// The handlers are never called; the tests only compare their addresses.
void PaymentErrorA(int, const char*) {}
void PaymentErrorB(int, const char*) {}
void PaymentResultA(ST_Payment_Result) {}
void PaymentResultB(ST_Payment_Result) {}
void RefundError(int, const char*) {}
void RefundResult(ST_Refund_Result) {}

TEST(ServiceCallbackTable, LastStoreOfAClassWinsAndLeavesOtherClassesAlone) {
  CallbackSlotTable table;
  // Stored before the payments, so a payment store that touched another class's slot would show in
  // the refund loaded below.
  table.Store(ST_Refund_Callback_Func{RefundError, RefundResult});
  table.Store(ST_Payment_Callback_Func{PaymentErrorA, PaymentResultA});
  table.Store(ST_Payment_Callback_Func{PaymentErrorB, PaymentResultB});

  ST_Payment_Callback_Func payment = table.Load<ST_Payment_Callback_Func>();
  EXPECT_EQ(payment.onError, &PaymentErrorB);
  EXPECT_EQ(payment.onResult, &PaymentResultB);
  ST_Refund_Callback_Func refund = table.Load<ST_Refund_Callback_Func>();
  EXPECT_EQ(refund.onError, &RefundError);
  EXPECT_EQ(refund.onResult, &RefundResult);
  ST_Reversal_Callback_Func reversal = table.Load<ST_Reversal_Callback_Func>();
  EXPECT_EQ(reversal.onError, nullptr);
  EXPECT_EQ(reversal.onResult, nullptr);

  // The pair is replaced as a whole, not merged: PaymentErrorB does not survive the null.
  table.Store(ST_Payment_Callback_Func{nullptr, PaymentResultA});  // a null is stored as null
  payment = table.Load<ST_Payment_Callback_Func>();
  EXPECT_EQ(payment.onError, nullptr);
  EXPECT_EQ(payment.onResult, &PaymentResultA);
}

// A host registering from one thread while a receive thread reads: every pair read is one that
// was stored, never one registration's onError with another's onResult.
TEST(ServiceCallbackTable, ReaderNeverSeesHalfOfTwoRegistrations) {
  CallbackSlotTable table;
  // Stored before the writer starts, since an empty pair would count as mixed.
  table.Store(ST_Payment_Callback_Func{PaymentErrorA, PaymentResultA});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      // Odd rounds store A and even rounds B, so both pointers change each time.
      table.Store(i % 2 ? ST_Payment_Callback_Func{PaymentErrorA, PaymentResultA}
                        : ST_Payment_Callback_Func{PaymentErrorB, PaymentResultB});
    }
    stop = true;
  });
  int mixed = 0;
  while (!stop) {
    ST_Payment_Callback_Func pair = table.Load<ST_Payment_Callback_Func>();
    bool a = pair.onError == &PaymentErrorA && pair.onResult == &PaymentResultA;
    bool b = pair.onError == &PaymentErrorB && pair.onResult == &PaymentResultB;
    // PaymentErrorA with PaymentResultB, for example, matches neither a nor b.
    if (!a && !b) ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
}

TEST(LastExchangeId, IsCopiedWholeAndCut) {
  SetLastExchangeId("3f2a9c1e0b7d4e5fa1c2d3e4f5061728");
  // Room for the 32 characters of the id and the terminator.
  char copy[33] = {};
  CopyLastExchangeId(copy, sizeof copy);
  EXPECT_STREQ(copy, "3f2a9c1e0b7d4e5fa1c2d3e4f5061728");
  SetLastExchangeId("3f2a9c1e0b7d4e5fa1c2d3e4f5061728-and-more");
  CopyLastExchangeId(copy, sizeof copy);
  EXPECT_STREQ(copy, "3f2a9c1e0b7d4e5fa1c2d3e4f5061728");
  // Five bytes hold four characters and the terminator.
  char small[5] = {};
  CopyLastExchangeId(small, sizeof small);
  EXPECT_STREQ(small, "3f2a");
}

}  // namespace
