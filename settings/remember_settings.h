// What the settings object sets besides discovery and the whitelist: the connection method, the
// remembered service and routes, the remember rules and the remember strategy. Each function
// checks its arguments first and changes nothing when it refuses them (false).
#pragma once

#include "tallybrook/tallybrook_settings.h"

// The channel type a connection method selects: USB and UART the serial line (1), Bluetooth 4,
// LAN and any other value 2.
int CommTypeOfConnectionMethod(int method);
// Reads the local setting, sets its channel type by the method and saves it; always true.
bool SelectConnectionMethod(int method);

// The stored text of a remember strategy: "0" gives "1", "1" gives "2", any other text "3".
const char* StoredRememberStrategy(const char* strategy);
// Stores the strategy (null or empty: false) and deletes every remember rule.
bool ChooseRememberStrategy(const char* strategy);

// The remembered service id (null, empty or longer than 63 characters: false).
bool RememberService(const char* serviceId);
// The remembered LAN route: both texts or neither (each at most 31 characters).
bool RememberLanRoute(const char* ip, const char* port);
// The remembered serial and Bluetooth routes; an empty text removes the route.
enum class DeviceRoute { kUsb, kUart, kBluetooth };
bool RememberDeviceRoute(DeviceRoute route, const char* text);

// Remember rules. Serial numbers of at most 63 characters, service types of at most 31.
// The designated terminal of every service type without a rule of its own; the remembered choice
// of this process becomes that terminal.
bool DesignateTerminal(const char* sn);
// A rule for each stored service of terminal sn whose service id is serviceId (none: true).
bool RememberTerminalServices(const char* serviceId, const char* sn);
// Terminal sn for one service type.
bool RememberTerminalForServiceType(const char* serviceType, const char* sn);

// Deleting rules: of a terminal, of a service type (0..35), of a category's service types (0..5).
bool ClearRulesOfTerminal(const char* sn);
bool ClearRulesOfServiceType(int serviceType);
bool ClearRulesOfCategory(int category);
