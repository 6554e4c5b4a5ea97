#include "api/pipeline_standins.h"

#include <cstring>
#include <mutex>

#include "platform/text.h"

ST_SvcRspn g_svcRspn{};

namespace {
std::mutex g_callbackLock;  // guards g_paymentCallbacks
ST_Payment_Callback_Func g_paymentCallbacks{};
}  // namespace

bool PrepareExchangeTarget(int, const char*, const char*, const char*, const char*, const char*, const char*,
                           char*, char*) {
  return true;
}
bool GetIsoDateTime(char* out) {
  tb::CopyText(out, 32, "2026-01-01T00:00:00.000+00:00");
  return true;
}
bool CreateExchangeId(char* out) {
  tb::CopyText(out, 33, "0123456789abcdef0123456789abcdef");
  return true;
}
bool PackPayment(const ST_PmtReq& request, char* xml, size_t capacity) {
  tb::CopyText(xml, capacity, request.Hdr.XchgId);
  return true;
}
void MaskCardData(char*) {}
void SaveSentExchange(const ST_CaspHeader&, const char*, const char*) {}
void SaveReceivedExchange(const char*) {}
bool LoadTerminalChannel() { return false; }
int SendAndRecvMessage(ST_CommChannel*, const char*, const char*, int, char* reply, int* replyLength, bool, int) {
  tb::CopyText(reply, 16384, "no transport");
  *replyLength = 12;
  return -1;
}
int SendSerialMessage(ST_CommChannel*, const char*, const char*, int) { return 0; }
void ParseCaspResponse(const char*, int) {}
void ForgetDiscoveredTerminal(const char*) {}
void StorePaymentCallbacks(const ST_Payment_Callback_Func& callbacks) {
  std::lock_guard<std::mutex> lock(g_callbackLock);
  g_paymentCallbacks = callbacks;
}
ST_Payment_Callback_Func LoadPaymentCallbacks() {
  std::lock_guard<std::mutex> lock(g_callbackLock);
  return g_paymentCallbacks;
}
ST_SettingOption g_settingOption{};
