// The flat families of reconciliation, message status, abort and event notification.
#include "api/flat_functions.h"
#include "tallybrook/tallybrook_administration.hpp"

extern "C" {

TALLYBROOK_ADMINISTRATION_FAMILIES(TB_DEFINE_FLAT_FAMILY)

// The abort has no destination functions: it goes where the aborted exchange went.
TB_DEFINE_FLAT_LIFETIME(Abort, CAbort)
TALLYBROOK_ABORT_FIELDS(TB_DEFINE_FLAT_TEXT, Abort, CAbort)
bool Abort_exchangeIdentification(CAbort* handle, char* out) {
  return handle != nullptr && handle->exchangeIdentification(out);
}
bool Abort_targetSN(CAbort* handle, char* out) { return handle != nullptr && handle->targetSN(out); }
bool Abort_startAsyncExchange(CAbort* handle, const ST_Abort_Callback_Func* callbacks) {
  if (handle == nullptr) return false;
  ST_Abort_Callback_Func copy = {nullptr, nullptr};
  if (callbacks != nullptr) copy = *callbacks;
  TB_FLAT_GUARD(handle->startAsyncExchange(copy))
}

TB_DEFINE_FLAT_LIFETIME(EventToNotify, CEventToNotify)
bool EventToNotify_startAsyncExchange(CEventToNotify* handle, EventToNotifyCallback callback) {
  return handle != nullptr && handle->startAsyncExchange(callback);
}

}  // extern "C"
