/*
 * The settings object through the flat interface: what the selection window's settings pages
 * manage, for a host that shows no window. It finds terminals, lists the services they offer,
 * selects the connection method, keeps remembered routes and remember rules, and fills the device
 * whitelist. All of it is process-wide: every settings object works on the same settings.
 *
 *   CRetailerSettingManager* settings = CreateRetailerSettingManager();
 *   RetailerSettingManager_enableConnectMethod(settings, CONNECTION_METHOD_USB);
 *   ST_DiscoverDeviceInfo_Callback_Func found = {OnTerminals};
 *   RetailerSettingManager_startDiscoverServices(settings, &found);
 *   ... terminals answer meanwhile ...
 *   RetailerSettingManager_stopDiscoverServices(settings);   (OnTerminals runs here, on this thread)
 *   RetailerSettingManager_terminalOnUsb(settings, port);    (the route of the next requests)
 *   DestroyRetailerSettingManager(settings);
 *
 * Rules of the family: a null handle gives false and changes nothing (the destroy function does
 * nothing); a text that does not fit the setting it goes to, or a null text, is refused (false,
 * nothing changed); a structure passed by address is copied, and the host stays its owner.
 */
#ifndef TALLYBROOK_SETTINGS_H
#define TALLYBROOK_SETTINGS_H

#include <stdbool.h>

#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_types.h"

#ifdef __cplusplus
class CRetailerSettingManager;
#else
typedef struct CRetailerSettingManager CRetailerSettingManager;
#endif

TALLYBROOK_EXTERN_C_BEGIN

/* How the register reaches its terminals: USB and UART select the serial line, Bluetooth a
 * channel without transport; any other value selects the LAN. */
typedef enum ConnectionMethod {
  CONNECTION_METHOD_USB = 1,
  CONNECTION_METHOD_LAN = 2,
  CONNECTION_METHOD_UART = 3,
  CONNECTION_METHOD_BLUETOOTH = 4
} ConnectionMethod;

/* The category of a service type (the settings pages group the services by it). */
typedef enum ServiceCategory {
  SERVICE_CATEGORY_FINANCIAL = 0,
  SERVICE_CATEGORY_ADMINISTRATIVE = 1,
  SERVICE_CATEGORY_SYSTEM = 2,
  SERVICE_CATEGORY_DEVICE = 3,
  SERVICE_CATEGORY_GENERAL = 4,
  SERVICE_CATEGORY_UNKNOWN = 5
} ServiceCategory;

/* The terminals found since discovery started: devices[0 .. *count). The records and the count
 * are the library's and valid during the call only. */
typedef struct ST_DiscoverDeviceInfo_Callback_Func {
  void (*onResult)(ST_DiscoverDeviceInfo* devices, int* count); /* gets the terminals found */
} ST_DiscoverDeviceInfo_Callback_Func;

/* The services of the terminals reachable on the current connection method:
 * services[0 .. *count), valid during the call only. */
typedef struct ST_TerminalServiceInfo_Callback_Func {
  void (*onResult)(ST_TerminalServiceInfo* services, int* count); /* gets the services listed */
} ST_TerminalServiceInfo_Callback_Func;

/* The whitelist array form holds this many entries. */
#define TALLYBROOK_WHITELIST_ARRAY_SIZE 100

/* Makes a settings object; null when memory runs out. */
TALLYBROOK_API CRetailerSettingManager* CreateRetailerSettingManager(void);
/* Destroys a settings object; destroying null does nothing. */
TALLYBROOK_API void DestroyRetailerSettingManager(CRetailerSettingManager* handle);

/* Starts discovery: stops any discovery running, then looks for terminals on the stored
 * connection method (USB and UART: the first USB serial port; otherwise the LAN) and collects
 * them; false when discovery could not be started. */
TALLYBROOK_API bool RetailerSettingManager_startDiscoverServices(CRetailerSettingManager* handle,
                                                                 const ST_DiscoverDeviceInfo_Callback_Func* callback);
/* Stops discovery and hands the terminals found (at most 30, in the order they were first seen,
 * without their services) to the onResult of the last start, on the calling thread, when there is
 * at least one; a second stop reports them again. */
TALLYBROOK_API bool RetailerSettingManager_stopDiscoverServices(CRetailerSettingManager* handle);

/* Lists the stored services of the terminals reachable on the current connection method (at most
 * 1000) and calls onResult once with them, on a thread of the library; false when the listing
 * could not be started. */
TALLYBROOK_API bool RetailerSettingManager_showAllService(CRetailerSettingManager* handle,
                                                          const ST_TerminalServiceInfo_Callback_Func* callback);

/* Selects and saves the connection method (a ConnectionMethod value); a running discovery goes
 * on as it was started. */
TALLYBROOK_API bool RetailerSettingManager_enableConnectMethod(CRetailerSettingManager* handle, int method);

/* Remember rules; serial numbers hold at most 63 characters. */

/* Remember rule: terminal sn is the designated terminal of every service type without a rule of
 * its own. */
TALLYBROOK_API bool RetailerSettingManager_terminal(CRetailerSettingManager* handle, const char* sn);
/* Remember rule: the services of terminal sn with that service id, each for its service type
 * (true also when the terminal has none). */
TALLYBROOK_API bool RetailerSettingManager_serviceIdSNDestination(CRetailerSettingManager* handle,
                                                                  const char* serviceId, const char* sn);
/* Remember rule: terminal sn for one service type (a name such as "Purchase"). */
TALLYBROOK_API bool RetailerSettingManager_terminalTargetByType(CRetailerSettingManager* handle,
                                                                const char* serviceType, const char* sn);

/* Remembered routes of the requests that name none. An empty text removes that route. */

/* Remembered route: the service id (at most 63 characters, not empty). */
TALLYBROOK_API bool RetailerSettingManager_serviceDestination(CRetailerSettingManager* handle, const char* service);
/* Remembered route: the LAN address and port (at most 31 characters each). */
TALLYBROOK_API bool RetailerSettingManager_terminalOnLan(CRetailerSettingManager* handle, const char* ip,
                                                         const char* port);
/* Remembered route: the USB port (at most 15 characters). */
TALLYBROOK_API bool RetailerSettingManager_terminalOnUsb(CRetailerSettingManager* handle, const char* portName);
/* Remembered route: the UART port (at most 15 characters). */
TALLYBROOK_API bool RetailerSettingManager_terminalOnUart(CRetailerSettingManager* handle, const char* portName);
/* Remembered route: the Bluetooth address (at most 31 characters). */
TALLYBROOK_API bool RetailerSettingManager_terminalOnBluetooth(CRetailerSettingManager* handle, const char* address);

/* The remember strategy: "0" flexible selection, "1" remember the service, anything else prefer
 * the designated terminal. Every remember rule is deleted. */
TALLYBROOK_API bool RetailerSettingManager_chooseRememberStrategy(CRetailerSettingManager* handle,
                                                                  const char* strategy);

/* Deletes the remember rules of terminal sn. */
TALLYBROOK_API bool RetailerSettingManager_clearRememberOption(CRetailerSettingManager* handle, const char* sn);
/* Deletes the remember rules of a service type (a ServiceTypes value); false for a value outside
 * that enumeration. */
TALLYBROOK_API bool RetailerSettingManager_clearRememberOptionBySerivceType(CRetailerSettingManager* handle,
                                                                            int serviceType);
/* Deletes the remember rules of every service type of a category (a ServiceCategory value); false
 * for a value outside that enumeration. */
TALLYBROOK_API bool RetailerSettingManager_clearRememberOptionBySerivceCategory(CRetailerSettingManager* handle,
                                                                                int category);

/* The device whitelist; both functions switch it on when given at least one entry. An entry whose
 * serial number is empty or fills its 64 bytes without a terminator is left out. */

/* Makes entries[0 .. count) the whole device whitelist, kept across restarts. */
TALLYBROOK_API bool RetailerSettingManager_deviceAcessList(CRetailerSettingManager* handle,
                                                           const WhiteDeviceInfo* entries, int count);
/* Adds the first count entries of an array of 100 to the device whitelist (a larger count reads
 * 100). */
TALLYBROOK_API bool RetailerSettingManager_deviceAcessList2(CRetailerSettingManager* handle,
                                                            const WhiteDeviceInfo* list, int count);

TALLYBROOK_EXTERN_C_END

#endif
