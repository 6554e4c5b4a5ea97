// The settings object of the class interface (tallybrook_settings.h says what each member does;
// the flat function of a member bears its name). Every member works on the calling thread and
// returns when its work is done, except showAllService, whose listing runs on a thread of the
// library. The object holds nothing but the handle of its last listing: all settings are the
// process's, shared by every object.
#ifndef TALLYBROOK_SETTINGS_HPP
#define TALLYBROOK_SETTINGS_HPP

#include <list>

#include "tallybrook/tallybrook_services.h"
#include "tallybrook/tallybrook_settings.h"

// The settings object: discovery, the service listing, the connection method, remembered routes
// and rules, the remember strategy and the device whitelist.
class TALLYBROOK_API CRetailerSettingManager {
 public:
  CRetailerSettingManager();
  ~CRetailerSettingManager();
  // Copies the handle of the last listing; the settings themselves are the process's.
  CRetailerSettingManager(const CRetailerSettingManager& other) = default;
  CRetailerSettingManager& operator=(const CRetailerSettingManager& other);
  // Kept for hosts that call it; the object holds nothing to release.
  void DestroyParameters();

  // Each member does what the flat function of its name does (tallybrook_settings.h).
  bool startDiscoverServices(ST_DiscoverDeviceInfo_Callback_Func callback);
  bool stopDiscoverServices();
  bool showAllService(ST_TerminalServiceInfo_Callback_Func callback);
  bool enableConnectMethod(ConnectionMethod method);
  bool terminal(const char* sn);
  bool serviceDestination(const char* serviceId, const char* sn);
  bool serviceDestination(const char* service);
  bool terminalOnLan(const char* ip, const char* port);
  bool terminalOnUsb(const char* portName);
  bool terminalOnUart(const char* portName);
  bool terminalOnBluetooth(const char* address);
  bool terminalTargetByType(const char* serviceType, const char* sn);
  bool chooseRememberStrategy(const char* strategy);
  bool deviceAcessList(std::list<WhiteDeviceInfo> list);
  bool deviceAcessList2(const WhiteDeviceInfo list[TALLYBROOK_WHITELIST_ARRAY_SIZE], int count);
  bool clearRememberOption(const char* sn);
  bool clearRememberOption(ServiceTypes serviceType);
  bool clearRememberOption(ServiceCategory category);

 private:
  // The service listing, on the listing's thread.
  bool GetAllDeviceService();
  static unsigned int ProcessThreadProc(void* manager);
  // Kept for the layout of the class's members; the listing runs in ProcessThreadProc.
  bool Processing();

  // The handle of the last listing started through this object (0 before the first). Nothing
  // waits on or frees the listing through it: a listing outlives the object that started it.
  void* m_pThread;
};

#endif
