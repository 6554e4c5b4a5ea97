// The setting options of this cash register: the key/value rows of table `setting`, loaded into
// one process-wide record that every part reads its options from.
#pragma once

#include <cstddef>
#include <mutex>

struct ST_SettingOption {
  bool allowDeviceList;               // "allow_device_list": the device whitelist is on
  bool showSetting;                   // "SHOW_SETTING"
  bool showRemember;                  // "SHOW_REMEMBER"
  bool clearRemember;                 // "CLEAR_REMEMBER"
  char rememberStrategy[16];          // "REMEMBER_STRATEGY": "1", "2" or "3" ("3" when empty)
  char rememberService[64];           // "REMEMBER_SERVICE": service id of the host's destination
  char rememberAddressIp[32];         // "REMEMBER_ADDRESS_IP"
  char rememberNetAddressPort[32];    // "REMEMBER_NET_ADDRESS_PORT"
  char rememberUartAddressPort[16];   // "REMEMBER_UART_ADDRESS_PORT"
  char rememberUsbAddressPort[16];    // "REMEMBER_USB_ADDRESS_PORT"
  char rememberAddressBluetooth[32];  // "REMEMBER_ADDRESS_BLUETOOTH"
  bool showRoute;                     // "SHOW_ROUTE"
  bool usbOneToOne;                   // "USB_ONE_TO_ONE"
};

// Read and written by the host's threads, the discovery and intake threads and the window's
// pages, so every access holds g_settingOptionLock: readers take a copy (SettingOptionsSnapshot),
// writers change it inside ChangeSettingOptions. Nothing keeps a pointer into it, and the lock is
// never held across a store call or a callback.
extern ST_SettingOption g_settingOption;
extern std::mutex g_settingOptionLock;  // guards g_settingOption

// A copy of g_settingOption taken under g_settingOptionLock.
ST_SettingOption SettingOptionsSnapshot();
// Runs change(g_settingOption) under g_settingOptionLock and returns what it returns.
template <class Change>
auto ChangeSettingOptions(Change&& change) {
  std::lock_guard<std::mutex> hold(g_settingOptionLock);
  return change(g_settingOption);
}

inline constexpr char kAllowDeviceListKey[] = "allow_device_list";

// A stored flag: empty text gives whenEmpty; otherwise only exactly "true" or "TRUE" is true.
bool ParseSettingFlag(const char* text, bool whenEmpty);

// Each uses g_pSettingDB, creating it first when needed.
int SetSettingValue(const char* key, const char* value);
// Reads key into value[size] (cut to fit); value is untouched when the key has no row (-100).
int GetSettingValue(const char* key, char* value, size_t size);
template <size_t N>
int GetSettingValue(const char* key, char (&value)[N]) { return GetSettingValue(key, value, N); }
// Reads key as a flag (default true) into flag, always written; returns the read's code.
int GetSettingFlag(const char* key, bool* flag);
// Reads "allow_device_list" as a flag whose default is false.
int GetAllowDeviceList(bool* flag);
// Fills every field of g_settingOption from the table (read first, then stored under its lock); a
// key that cannot be read takes its default, so nothing is left to report.
void LoadSettingOptions();
// The same into a record of the caller's (a key without a row leaves its field as it was), so a
// thread beside the exchange can read the options and change the shared record only when they
// changed.
void LoadSettingOptionsInto(ST_SettingOption& record);

// The remembered service and routes ("REMEMBER_SERVICE", "REMEMBER_ADDRESS_IP", ...): each key's
// field of ST_SettingOption as its offset and width; width 0 for a key that is no such option.
struct TextOptionField {
  size_t offset;
  size_t width;
};
TextOptionField FindTextOption(const char* key);
// True when value fits the key's field whole (at most width - 1 characters); false for a null
// value or a key that is no such option.
bool TextOptionFits(const char* key, const char* value);
// Sets one of them: the field takes value and the key is stored as given (an empty value too),
// when it fits (else nothing changes and the result is false). A store that fails is logged; the
// field keeps the new value.
bool SetTextOption(const char* key, const char* value);
