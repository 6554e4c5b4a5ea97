/*
 * Holds the process-wide state that request threads and workers share, and the locked copies in
 * and out of it. Callback pairs and the last exchange id are copied whole under their own locks,
 * so callers work on private copies; the display buffer relies on its users' locking.
 */
#include "exchange/service_types.h"

#include <mutex>

#include "platform/text.h"

// Position is the service type value, so a name inserted mid-table shifts all later ones: entry 14
// is "Abort", entry 35 "All".
const char ServiceTypeNameTable[kServiceTypeCount][kServiceTypeNameSize] = {
    "Purchase",          "Cash Purchase",       "Scan Code Purchase", "QR Code Purchase",
    "Refund",            "Reversal",            "PreAuth",            "PreAuth Completion",
    "Message Status",    "Reprint",             "Transmit Message",   "Auth Adjustment",
    "Tip Adjustment",    "Card Auth",           "Abort",              "Clear Reversal Flag",
    "Reconciliation",    "BalanceInquiry",      "Vice Display",       "Display",
    "Casting",           "AD Display",          "AbortNFCTag",        "AbortDisplayTag",
    "Printer",           "Input",               "NFCTag",             "Tts",
    "Voice",             "PassThrough",         "EventNotification",  "InitCardReader",
    "CardReaderAPDU",    "PowerOffCardReader",  "Activate Card Brand", "All",
};

const char* ServiceTypeName(int serviceType) {
  // 36 already yields null, which PrepareExchangeTarget turns into an empty name.
  if (serviceType < 0 || serviceType >= kServiceTypeCount) return nullptr;
  return ServiceTypeNameTable[serviceType];
}

// The slot is not range-checked; Store derives it from CallbackSlotOf at compile time.
void CallbackSlotTable::StorePair(int slot, ErrorFunction onError, AnyFunction onResult) {
  std::lock_guard<tb::CriticalSection> guard(lock_);
  pairs_[slot] = Pair{onError, onResult};
}

void CallbackSlotTable::LoadPair(int slot, ErrorFunction* onError, AnyFunction* onResult) const {
  // The lock ends with the copy, so NotifyServiceError calls the host's function without holding
  // it.
  std::lock_guard<tb::CriticalSection> guard(lock_);
  *onError = pairs_[slot].onError;
  *onResult = pairs_[slot].onResult;
}

CallbackSlotTable ServiceCallbackTable;
std::atomic<EventToNotifyCallback> g_eventToNotifyCallback{nullptr};

char g_displayContent[kDisplayContentSize];

// Room for 32 characters and the terminating null.
char g_lastExchangeId[33];
tb::CriticalSection g_csLastExchangeId;

void SetLastExchangeId(const char* exchangeId) {
  std::lock_guard<tb::CriticalSection> guard(g_csLastExchangeId);
  tb::CopyText(g_lastExchangeId, exchangeId);
}

void CopyLastExchangeId(char* out, size_t outSize) {
  std::lock_guard<tb::CriticalSection> guard(g_csLastExchangeId);
  tb::CopyText(out, outSize, g_lastExchangeId);
}
