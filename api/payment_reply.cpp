#include "api/payment_traits.h"
#include "api/reply_delivery.h"

void PaymentTraits::DeliverReply(const char* reply, const char* exchangeId, const ST_Payment_Callback_Func& callbacks) {
  DeliverOwnReply<ST_SvcRspn, ST_Payment_Result>(kName, reply, exchangeId, callbacks, [](const std::string& masked) {
    LogPrintf("RecvPayment(%d):%s\n", static_cast<int>(masked.size()), masked.c_str());
  });
}
