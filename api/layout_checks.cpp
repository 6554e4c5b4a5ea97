// The exported classes and records cross the library boundary: their sizes and offsets are fixed.
#include <cstddef>

#include "api/payment_traits.h"
#include "api/request_frame.h"
#include "tallybrook/tallybrook.hpp"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(sizeof(ST_Payment_Callback_Func) == 16);

template <>
struct TallybrookRequestAccess::Layout<CPayment> {
  static_assert(offsetof(CPayment, m_reservedCallbacks) == 0);
  static_assert(offsetof(CPayment, m_pThread) == 16);
  static_assert(offsetof(CPayment, m_instanceId) == 24);
  static_assert(offsetof(CPayment, m_totalAmount) == 28);
  static_assert(offsetof(CPayment, m_currency) == 60);
  static_assert(offsetof(CPayment, m_orgTransactionDateTime) == 124);
  static_assert(offsetof(CPayment, m_reversalReason) == 156);
  static_assert(offsetof(CPayment, m_pan) == 268);
  static_assert(offsetof(CPayment, m_track1) == 300);
  static_assert(offsetof(CPayment, m_track2) == 380);
  static_assert(offsetof(CPayment, m_track3) == 428);
  static_assert(offsetof(CPayment, m_expiredDateTime) == 536);
  static_assert(offsetof(CPayment, m_cvv2) == 568);
  static_assert(offsetof(CPayment, m_terminal) == 600);
  static_assert(offsetof(CPayment, m_lanIp) == 728);
  static_assert(offsetof(CPayment, m_usbUart) == 792);
  static_assert(offsetof(CPayment, m_exchangeIdentification) == 856);
  static_assert(offsetof(CPayment, m_targetSN) == 920);
  static_assert(offsetof(CPayment, m_saleItems) == 984);
  static_assert(offsetof(CPayment, m_vatItems) == 1008);
  static_assert(sizeof(CPayment) == 1032);
  // The worker's snapshot of the own fields is one copy of this range.
  static_assert(sizeof(PaymentTraits::Fields) == offsetof(CPayment, m_terminal) - offsetof(CPayment, m_totalAmount));
};

template <>
struct TallybrookRequestAccess::Layout<CRetailerSaleItem> {
  static_assert(offsetof(CRetailerSaleItem, m_productCode) == 8);  // after the table pointer
  static_assert(offsetof(CRetailerSaleItem, m_valueAddedTax) == 8 + 6 * 16);
  static_assert(sizeof(CRetailerSaleItem) == 8 + 7 * 16);
};

template <>
struct TallybrookRequestAccess::Layout<CValAddedTaxItem> {
  static_assert(offsetof(CValAddedTaxItem, m_amount) == 8);
  static_assert(offsetof(CValAddedTaxItem, m_lable) == 24);
  static_assert(sizeof(CValAddedTaxItem) == 40);
};

static_assert(sizeof(ITransactionService) == 8);
static_assert(sizeof(IRetailerSDKCallback) == 8);

