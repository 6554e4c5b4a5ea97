// CEventToNotify: registers the host's receiver of event notifications. The notifications are
// recognised and delivered by the reply dispatch (exchange/dispatch.h).
#include "exchange/service_types.h"
#include "tallybrook/tallybrook_administration.hpp"

CEventToNotify::CEventToNotify() { g_eventToNotifyCallback.store(nullptr); }

CEventToNotify::~CEventToNotify() {}

// The objects hold nothing: the registration belongs to the process.
CEventToNotify& CEventToNotify::operator=(const CEventToNotify&) { return *this; }

bool CEventToNotify::startAsyncExchange(EventToNotifyCallback callback) {
  g_eventToNotifyCallback.store(callback);
  return true;
}
