#include "exchange/link/usb_ports.h"


#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "exchange/current_terminal.h"
#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_link.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "tallybrook/tallybrook_channel.h"

namespace tb::link {
namespace {

// Vendor and product ids of the terminals the library recognises, tested in this order with a
// case-sensitive substring test (entries in lower case or with '+' therefore never match ids
// built in upper case; they are kept as the terminals' makers listed them).
constexpr const char* kKnownTerminalIds[] = {
    "VID_0730&PID_dcba", "VID_2873&PID_3031", "VID_05C6&PID_9025", "VID_05C6&PID_9026", "VID_18D1&PID_D00D",
    "VID_05C6&PID_9020", "VID_1782&PID_3D00", "VID_067B&PID_2303", "VID_05C6&PID_9018", "VID_32C3&PID_DCBA",
    "VID_18d1&PID_0fff", "VID_05C6&PID_9102", "VID_18D1&PID_4EE0", "VID_1782&PID_4D12", "VID_2C7C&PID_6001",
    "VID_0525&PID_A4A7", "VID_2C7C&PID_6002", "VID_2ECC&PID_3004", "VID_32C3&PID_902C", "VID_17D1&PID_0001",
    "VID_19D1&PID_0001", "VID_19D1&PID_0002", "VID_2CB7&PID_0D01", "VID_1E0E&PID_902B", "VID_303A&PID_1001",
    "VID_2ECC&PID_3015", "VID_1782&PID_4D10", "VID_1782&PID_4070", "VID_1782&PID_4201", "VID_1782&PID_4D13",
    "VID_00D1&PID_0002", "VID_2ECC&PID_0707", "VID_05C6&PID_9022", "VID_0403&PID_6001", "VID_0403+PID_6001",
    "VID_067B&PID_23D3",
};
static_assert(sizeof kKnownTerminalIds / sizeof kKnownTerminalIds[0] == 36);

std::mutex g_enumeratorLock;  // guards g_enumerator
UsbSerialEnumerator g_enumerator;

UsbSerialEnumerator CurrentEnumerator() {
  std::lock_guard<std::mutex> hold(g_enumeratorLock);
  if (g_enumerator) return g_enumerator;
  return EnumerateUdevSerialDevices;
}

// "VID_0403&PID_6001" from the sysfs ids ("0403", "6001"), hex digits in upper case.
std::string UsbIdText(const char* vendor, const char* product) {
  std::string text = "VID_" + std::string(vendor) + "&PID_" + std::string(product);
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

void SetUsbSerialEnumerator(UsbSerialEnumerator enumerator) {
  std::lock_guard<std::mutex> hold(g_enumeratorLock);
  g_enumerator = std::move(enumerator);
}

bool EnumerateUdevSerialDevices(std::vector<UsbSerialDevice>* devices) {
  udev* context = udev_new();
  if (context == nullptr) return false;
  udev_enumerate* enumeration = udev_enumerate_new(context);
  if (enumeration == nullptr || udev_enumerate_add_match_subsystem(enumeration, "tty") < 0 ||
      udev_enumerate_scan_devices(enumeration) < 0) {
    if (enumeration != nullptr) udev_enumerate_unref(enumeration);
    udev_unref(context);
    return false;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration)) {
    udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
    if (device == nullptr) continue;
    // The parent is owned by the child: not unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    const char* vendor = usb != nullptr ? udev_device_get_sysattr_value(usb, "idVendor") : nullptr;
    const char* product = usb != nullptr ? udev_device_get_sysattr_value(usb, "idProduct") : nullptr;
    const char* name = udev_device_get_sysname(device);
    if (vendor != nullptr && product != nullptr && name != nullptr)
      devices->push_back(UsbSerialDevice{UsbIdText(vendor, product), name});
    udev_device_unref(device);
  }
  udev_enumerate_unref(enumeration);
  udev_unref(context);
  return true;
}

int EnumUsbSerialPorts(char* out) {
  if (out == nullptr) return -1;
  std::vector<UsbSerialDevice> devices;
  const auto enumerate = CurrentEnumerator();
  if (!enumerate(&devices)) return -1;
  int listed = 0;
  size_t used = 0;
  for (const UsbSerialDevice& device : devices) {
    for (const char* id : kKnownTerminalIds) {
      if (device.instanceId.find(id) == std::string::npos || device.portName.empty()) continue;
      const size_t needed = device.portName.size() + 1;
      if (used + needed <= static_cast<size_t>(kPortListBuffer)) {
        std::memcpy(out + used, device.portName.c_str(), needed);
        used += needed;
        ++listed;
      }
    }
  }
  return listed;
}

bool IsSerialPortPresent(const char* portName) {
  const int commType = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType; });
  if (commType == COMM_TYPE_LAN) return true;
  if (commType == COMM_TYPE_SERIAL && portName != nullptr && portName[0] != '\0') {
    char list[kPortListBuffer] = {};
    const int count = EnumUsbSerialPorts(list);
    const char* name = list;
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(name, portName) == 0) return true;
      name += std::strlen(name) + 1;
    }
  }
  CloseSerialPort();
  // The remembered choices of this service type point at the missing port: forget them.
  char serviceType[sizeof g_currentServiceType];
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  if (CSettingDB* settings = CSettingDB::GetInstance())
    settings->DeleteRememberServiceUnique("", serviceType, "", "");
  return false;
}

}  // namespace tb::link
