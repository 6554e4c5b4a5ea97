// CRetailerSettingManager: each member checks what it is given and hands the work to the part of
// the settings it concerns. The object holds only the handle of its last listing.
#include <cstddef>
#include <exception>

#include "runtime/host_config.h"
#include "runtime/log.h"
#include "settings/remember_settings.h"
#include "settings/service_listing.h"
#include "settings/settings_discovery.h"
#include "settings/whitelist_settings.h"
#include "tallybrook/tallybrook_settings.hpp"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// The records and the object cross the library boundary: their layouts are fixed.
static_assert(sizeof(ST_DiscoverDeviceInfo_Callback_Func) == 8);
static_assert(sizeof(ST_TerminalServiceInfo_Callback_Func) == 8);
// Eight bytes leave room for m_pThread alone; another data member or a first virtual function
// stops the build.
static_assert(sizeof(CRetailerSettingManager) == 8);
static_assert(sizeof(ConnectionMethod) == 4 && sizeof(ServiceCategory) == 4);

namespace {

// No exception leaves a member: one that fails is logged and answers false.
template <class Work>
bool Guarded(const char* member, Work&& work) {
  ReadDebugIniAtFirstCall();
  try {
    // The work's own false passes through unlogged, so the caller cannot tell a refusal from an
    // exception except by the log.
    return work();
  } catch (const std::exception& e) {
    LogPrintf("%s: %s\n", member, e.what());
  } catch (...) {
    LogPrintf("%s: failed\n", member);
  }
  return false;
}

}  // namespace

CRetailerSettingManager::CRetailerSettingManager() : m_pThread(nullptr) {
  // With the size fixed at 8, this puts the handle in the object's only slot. It stands inside a
  // member so that m_pThread can be named whatever its access.
  static_assert(offsetof(CRetailerSettingManager, m_pThread) == 0);
  ReadDebugIniAtFirstCall();
}

// A running listing is neither stopped nor awaited: its thread belongs to the listing part, which
// joins it at unloading at the latest. m_pThread is a counter value in pointer form, not memory to
// free or follow.
CRetailerSettingManager::~CRetailerSettingManager() {}

CRetailerSettingManager& CRetailerSettingManager::operator=(const CRetailerSettingManager& other) {
  // Both objects then carry the same handle, which is harmless as neither owns anything through
  // it.
  m_pThread = other.m_pThread;
  return *this;
}

void CRetailerSettingManager::DestroyParameters() {}

bool CRetailerSettingManager::startDiscoverServices(ST_DiscoverDeviceInfo_Callback_Func callback) {
  // Capturing by reference works here and below because Guarded runs the work before it returns
  // and keeps nothing of it.
  return Guarded("startDiscoverServices", [&] { return StartSettingsDiscovery(callback); });
}

bool CRetailerSettingManager::stopDiscoverServices() {
  return Guarded("stopDiscoverServices", [] { return StopSettingsDiscovery(); });
}

// True says only that a listing thread was started. The callback comes later on that thread, and
// not at all when no services are stored or they cannot be read.
bool CRetailerSettingManager::showAllService(ST_TerminalServiceInfo_Callback_Func callback) {
  return Guarded("showAllService", [&] {
    // Kept for GetAllDeviceService alone. The thread gets its own copy, so a second call with
    // another callback does not redirect a listing already running.
    g_terminalServiceCallback.store(callback);
    void* listing = StartServiceListing(&ProcessThreadProc, callback);
    if (listing == nullptr) return false;  // no listing runs: no callback will come
    // Handles count up across the process, 1 for the first listing and 2 for the next; a failed
    // start leaves the previous handle in place.
    m_pThread = listing;
    return true;
  });
}

// The listing on the calling thread, for the callback kept last; the library's listings run in
// ProcessThreadProc.
bool CRetailerSettingManager::GetAllDeviceService() {
  return Guarded("GetAllDeviceService", [] {
    ListTerminalServices(g_terminalServiceCallback.load());
    // True even when nothing was listed, as ListTerminalServices reports no outcome.
    return true;
  });
}

// The listing thread's entry: it gets the callback its start was given, never the object (the
// host may destroy that meanwhile).
unsigned int CRetailerSettingManager::ProcessThreadProc(void* callback) {
  Guarded("showAllService", [callback] {
    // The pointer leads to the copy held by the thread's own function object, which lives until
    // this entry returns.
    ListTerminalServices(*static_cast<const ST_TerminalServiceInfo_Callback_Func*>(callback));
    return true;
  });
  return 0;
}

bool CRetailerSettingManager::Processing() { return true; }

bool CRetailerSettingManager::enableConnectMethod(ConnectionMethod method) {
  // A value outside the enumeration is not refused: CommTypeOfConnectionMethod turns it into the
  // LAN channel.
  return Guarded("enableConnectMethod", [&] { return SelectConnectionMethod(static_cast<int>(method)); });
}

bool CRetailerSettingManager::terminal(const char* sn) {
  return Guarded("terminal", [&] { return DesignateTerminal(sn); });
}

// This overload writes a rule for each matching stored service, whereas the one-argument form
// keeps a single service id as an option and writes no rule.
bool CRetailerSettingManager::serviceDestination(const char* serviceId, const char* sn) {
  return Guarded("serviceDestination", [&] { return RememberTerminalServices(serviceId, sn); });
}

bool CRetailerSettingManager::serviceDestination(const char* service) {
  return Guarded("serviceDestination", [&] { return RememberService(service); });
}

bool CRetailerSettingManager::terminalOnLan(const char* ip, const char* port) {
  return Guarded("terminalOnLan", [&] { return RememberLanRoute(ip, port); });
}

bool CRetailerSettingManager::terminalOnUsb(const char* portName) {
  // USB and UART routes are kept under separate keys although both methods use the serial channel.
  // Remembering a route does not select its method; enableConnectMethod does that.
  return Guarded("terminalOnUsb", [&] { return RememberDeviceRoute(DeviceRoute::kUsb, portName); });
}

bool CRetailerSettingManager::terminalOnUart(const char* portName) {
  return Guarded("terminalOnUart", [&] { return RememberDeviceRoute(DeviceRoute::kUart, portName); });
}

bool CRetailerSettingManager::terminalOnBluetooth(const char* address) {
  return Guarded("terminalOnBluetooth", [&] { return RememberDeviceRoute(DeviceRoute::kBluetooth, address); });
}

bool CRetailerSettingManager::terminalTargetByType(const char* serviceType, const char* sn) {
  return Guarded("terminalTargetByType", [&] { return RememberTerminalForServiceType(serviceType, sn); });
}

bool CRetailerSettingManager::chooseRememberStrategy(const char* strategy) {
  return Guarded("chooseRememberStrategy", [&] { return ChooseRememberStrategy(strategy); });
}

bool CRetailerSettingManager::deviceAcessList(std::list<WhiteDeviceInfo> list) {
  return Guarded("deviceAcessList", [&] { return ReplaceWhitelistWith(list); });
}

// The array size in the parameter is no bound, since the language passes a plain pointer; count is
// the only length that travels with it.
bool CRetailerSettingManager::deviceAcessList2(const WhiteDeviceInfo list[TALLYBROOK_WHITELIST_ARRAY_SIZE], int count) {
  return Guarded("deviceAcessList2", [&] { return AddToWhitelist(list, count); });
}

// A literal 0 picks this overload as a null pointer and is refused, so clearing service type 0 or
// category 0 needs a value of the enumeration's type.
bool CRetailerSettingManager::clearRememberOption(const char* sn) {
  return Guarded("clearRememberOption", [&] { return ClearRulesOfTerminal(sn); });
}

bool CRetailerSettingManager::clearRememberOption(ServiceTypes serviceType) {
  return Guarded("clearRememberOption", [&] { return ClearRulesOfServiceType(static_cast<int>(serviceType)); });
}

bool CRetailerSettingManager::clearRememberOption(ServiceCategory category) {
  return Guarded("clearRememberOption", [&] { return ClearRulesOfCategory(static_cast<int>(category)); });
}
