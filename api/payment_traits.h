// What sets the payment apart in the request frame.
#pragma once

#include <cstddef>

#include "api/pipeline_standins.h"
#include "tallybrook/tallybrook_payment.hpp"

struct PaymentTraits {
  using Request = CPayment;
  using Callback = ST_Payment_Callback_Func;
  using Result = ST_Payment_Result;
  using Record = ST_PmtReq;
  struct Fields {
    TALLYBROOK_PAYMENT_FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, , )
  };

  static constexpr int kServiceType = 0;  // Purchase
  static constexpr const char* kName = "Payment";
  static constexpr const char* kMsgFctn = "SFSQ";
  static constexpr const char* kServiceContent = "FSPQ";
  static constexpr int kResponseKind = 0;
  static constexpr bool kDeviceRoutes = true;
  static constexpr bool kHeaderServiceTypeFromChoice = true;

  static void Fill(const Fields& fields, ST_PmtReq& record);
  static bool Pack(const ST_PmtReq& record, char* xml, size_t capacity);
  static void ClearResponse();
  static const char* ReplyExchangeId();
  static void LogReply(const char* reply);
  static void BuildResult(const char* exchangeId, ST_Payment_Result& result);
  static void StoreCallbacks(const ST_Payment_Callback_Func& callbacks);
};
