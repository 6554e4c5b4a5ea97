// The flat family of the settings object: each function tests its handle (null gives false and
// changes nothing), takes the callback structures by value as the members do, copies the arrays
// the host passes by address, and calls the member (the members let no exception out).
#include <list>
#include <new>

#include "exchange/service_types.h"
#include "store/service_category.h"
#include "tallybrook/tallybrook_settings.hpp"

extern "C" {

CRetailerSettingManager* CreateRetailerSettingManager(void) {
  return new (std::nothrow) CRetailerSettingManager();
}

void DestroyRetailerSettingManager(CRetailerSettingManager* handle) { delete handle; }

bool RetailerSettingManager_startDiscoverServices(CRetailerSettingManager* handle,
                                                  ST_DiscoverDeviceInfo_Callback_Func callback) {
  return handle != nullptr && handle->startDiscoverServices(callback);
}

bool RetailerSettingManager_stopDiscoverServices(CRetailerSettingManager* handle) {
  return handle != nullptr && handle->stopDiscoverServices();
}

bool RetailerSettingManager_showAllService(CRetailerSettingManager* handle,
                                           ST_TerminalServiceInfo_Callback_Func callback) {
  return handle != nullptr && handle->showAllService(callback);
}

// An int outside an enumeration's values is never cast to it: the member's answer for such a
// value is given here.
bool RetailerSettingManager_enableConnectMethod(CRetailerSettingManager* handle, int method) {
  if (handle == nullptr) return false;
  // Every value but the four methods selects the LAN, as LAN itself does.
  if (method < CONNECTION_METHOD_USB || method > CONNECTION_METHOD_BLUETOOTH) method = CONNECTION_METHOD_LAN;
  return handle->enableConnectMethod(static_cast<ConnectionMethod>(method));
}

bool RetailerSettingManager_terminal(CRetailerSettingManager* handle, const char* sn) {
  return handle != nullptr && handle->terminal(sn);
}

bool RetailerSettingManager_serviceIdSNDestination(CRetailerSettingManager* handle, const char* serviceId,
                                                   const char* sn) {
  return handle != nullptr && handle->serviceDestination(serviceId, sn);
}

bool RetailerSettingManager_serviceDestination(CRetailerSettingManager* handle, const char* service) {
  return handle != nullptr && handle->serviceDestination(service);
}

bool RetailerSettingManager_terminalOnLan(CRetailerSettingManager* handle, const char* ip, const char* port) {
  return handle != nullptr && handle->terminalOnLan(ip, port);
}

bool RetailerSettingManager_terminalOnUsb(CRetailerSettingManager* handle, const char* portName) {
  return handle != nullptr && handle->terminalOnUsb(portName);
}

bool RetailerSettingManager_terminalOnUart(CRetailerSettingManager* handle, const char* portName) {
  return handle != nullptr && handle->terminalOnUart(portName);
}

bool RetailerSettingManager_terminalOnBluetooth(CRetailerSettingManager* handle, const char* address) {
  return handle != nullptr && handle->terminalOnBluetooth(address);
}

bool RetailerSettingManager_terminalTargetByType(CRetailerSettingManager* handle, const char* serviceType,
                                                 const char* sn) {
  return handle != nullptr && handle->terminalTargetByType(serviceType, sn);
}

bool RetailerSettingManager_chooseRememberStrategy(CRetailerSettingManager* handle, const char* strategy) {
  return handle != nullptr && handle->chooseRememberStrategy(strategy);
}

bool RetailerSettingManager_clearRememberOption(CRetailerSettingManager* handle, const char* sn) {
  return handle != nullptr && handle->clearRememberOption(sn);
}

bool RetailerSettingManager_clearRememberOptionBySerivceType(CRetailerSettingManager* handle, int serviceType) {
  if (serviceType < 0 || serviceType >= kServiceTypeCount) return false;
  return handle != nullptr && handle->clearRememberOption(static_cast<ServiceTypes>(serviceType));
}

bool RetailerSettingManager_clearRememberOptionBySerivceCategory(CRetailerSettingManager* handle, int category) {
  if (category < 0 || category >= kServiceCategoryCount) return false;
  return handle != nullptr && handle->clearRememberOption(static_cast<ServiceCategory>(category));
}

// The host's entries become the list the member takes by value; the host keeps its array.
bool RetailerSettingManager_deviceAcessList(CRetailerSettingManager* handle, const WhiteDeviceInfo* entries,
                                            int count) {
  if (handle == nullptr || count < 0 || (entries == nullptr && count > 0)) return false;
  try {
    return handle->deviceAcessList(std::list<WhiteDeviceInfo>(entries, entries + count));
  } catch (...) {
    return false;  // no memory for the copy: nothing changed
  }
}

bool RetailerSettingManager_deviceAcessList2(CRetailerSettingManager* handle, const WhiteDeviceInfo* list,
                                             int count) {
  return handle != nullptr && handle->deviceAcessList2(list, count);
}

}  // extern "C"
