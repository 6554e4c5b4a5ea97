#include "api/payment_traits.h"
#include "runtime/log.h"

void PaymentTraits::LogReply(const std::string& maskedReply) {
  LogPrintf("RecvPayment(%d):%s\n", static_cast<int>(maskedReply.size()), maskedReply.c_str());
}
