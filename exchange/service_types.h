// The vocabulary every part of the exchange shares: the names of the service types, the callback
// slots of the request classes, the host's event callback, the shared display and print content
// and the identification of the last exchange sent.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/sync.h"
#include "tallybrook/tallybrook_results.h"
#include "tallybrook/tallybrook_services.h"

constexpr int kServiceTypeCount = 36;
constexpr size_t kServiceTypeNameSize = 48;

// The name the journal, the settings store and g_currentServiceType keep for each ServiceTypes
// value, indexed by the value.
extern const char ServiceTypeNameTable[kServiceTypeCount][kServiceTypeNameSize];
// The name of a service type; null outside 0..35.
const char* ServiceTypeName(int serviceType);

// The callback slot of each request class, one pair per class for the whole process.
enum class CallbackSlot : int {
  Abort = 0,
  AuthorizationAdjustment,
  BalanceInquiry,
  CardAuthentication,
  Display,
  MessageStatus,
  NFCTag,
  Payment,
  PreAuth,
  PreAuthCompletion,
  Print,
  Reconciliation,
  Refund,
  Reversal,
  Transmission,
};
constexpr int kCallbackSlotCount = 15;

// Which slot and which service type belong to a class's callback structure.
template <class Callbacks>
struct CallbackSlotOf;

#define TB_CALLBACK_SLOT(Name, serviceTypeValue)                              \
  template <>                                                                 \
  struct CallbackSlotOf<ST_##Name##_Callback_Func> {                          \
    static constexpr CallbackSlot slot = CallbackSlot::Name;                  \
    static constexpr ServiceTypes serviceType = serviceTypeValue;             \
  };
TB_CALLBACK_SLOT(Abort, SERVICE_TYPE_ABORT)
TB_CALLBACK_SLOT(AuthorizationAdjustment, SERVICE_TYPE_AUTH_ADJUSTMENT)
TB_CALLBACK_SLOT(BalanceInquiry, SERVICE_TYPE_BALANCE_INQUIRY)
TB_CALLBACK_SLOT(CardAuthentication, SERVICE_TYPE_CARD_AUTH)
TB_CALLBACK_SLOT(Display, SERVICE_TYPE_DISPLAY)
TB_CALLBACK_SLOT(MessageStatus, SERVICE_TYPE_MESSAGE_STATUS)
TB_CALLBACK_SLOT(NFCTag, SERVICE_TYPE_NFC_TAG)
TB_CALLBACK_SLOT(Payment, SERVICE_TYPE_PURCHASE)
TB_CALLBACK_SLOT(PreAuth, SERVICE_TYPE_PREAUTH)
TB_CALLBACK_SLOT(PreAuthCompletion, SERVICE_TYPE_PREAUTH_COMPLETION)
TB_CALLBACK_SLOT(Print, SERVICE_TYPE_PRINTER)
TB_CALLBACK_SLOT(Reconciliation, SERVICE_TYPE_RECONCILIATION)
TB_CALLBACK_SLOT(Refund, SERVICE_TYPE_REFUND)
TB_CALLBACK_SLOT(Reversal, SERVICE_TYPE_REVERSAL)
TB_CALLBACK_SLOT(Transmission, SERVICE_TYPE_TRANSMIT_MESSAGE)
#undef TB_CALLBACK_SLOT

// The request classes' callback pairs. A class stores its pair when it starts an exchange (the
// last store wins, nothing clears a pair); the terminal choice, the workers and the serial
// receive thread read it. A pair is stored and read whole under one lock, so a reader never sees
// one registration's onError with another's onResult.
class CallbackSlotTable {
 public:
  template <class Callbacks>
  void Store(const Callbacks& callbacks) {
    StorePair(static_cast<int>(CallbackSlotOf<Callbacks>::slot), callbacks.onError,
              reinterpret_cast<AnyFunction>(callbacks.onResult));
  }

  template <class Callbacks>
  Callbacks Load() const {
    ErrorFunction onError = nullptr;
    AnyFunction onResult = nullptr;
    LoadPair(static_cast<int>(CallbackSlotOf<Callbacks>::slot), &onError, &onResult);
    Callbacks callbacks{};
    callbacks.onError = onError;
    callbacks.onResult = reinterpret_cast<decltype(callbacks.onResult)>(onResult);
    return callbacks;
  }

 private:
  using ErrorFunction = void (*)(int, const char*);
  using AnyFunction = void (*)();  // onResult, cast back to its own type when loaded

  void StorePair(int slot, ErrorFunction onError, AnyFunction onResult);
  void LoadPair(int slot, ErrorFunction* onError, AnyFunction* onResult) const;

  struct Pair {
    ErrorFunction onError;
    AnyFunction onResult;
  };
  mutable tb::CriticalSection lock_;  // guards pairs_
  Pair pairs_[kCallbackSlotCount] = {};
};

extern CallbackSlotTable ServiceCallbackTable;  // guarded by its own lock_

// The host's event callback: null until CEventToNotify starts; read by the reply dispatch.
extern std::atomic<EventToNotifyCallback> g_eventToNotifyCallback;

// The message content of the next display request and the image of the next print request (one
// buffer for both). The request classes write it and the casp writer reads it, each holding
// g_csDisplayContent (runtime/process_objects.h) throughout.
constexpr size_t kDisplayContentSize = 133120;
extern char g_displayContent[kDisplayContentSize];  // guarded by g_csDisplayContent

// The exchange identification of the last request a worker other than the abort's sent.
extern char g_lastExchangeId[33];  // guarded by g_csLastExchangeId
extern tb::CriticalSection g_csLastExchangeId;
void SetLastExchangeId(const char* exchangeId);
// Copies it into out (cut to outSize - 1 characters).
void CopyLastExchangeId(char* out, size_t outSize);
