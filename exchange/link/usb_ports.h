// The USB serial ports of known terminals: tty devices whose USB vendor and product ids are in
// the table of recognised terminals. The enumerator is replaceable, so tests can have a
// pseudo-terminal stand in for a USB port.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tb::link {

constexpr int kPortListBuffer = 500;

// One present serial device as the enumerator sees it.
struct UsbSerialDevice {
  std::string instanceId;  // holds "VID_xxxx&PID_xxxx" (hex digits in upper case) for a USB device
  std::string portName;    // kernel name: ttyUSB0, ttyACM1 ...
};

// Lists the present serial devices; false when the device set cannot be obtained.
using UsbSerialEnumerator = std::function<bool(std::vector<UsbSerialDevice>*)>;

// An empty function restores the libudev enumerator.
void SetUsbSerialEnumerator(UsbSerialEnumerator enumerator);
// The libudev enumerator: tty devices with a USB device above them.
bool EnumerateUdevSerialDevices(std::vector<UsbSerialDevice>* devices);

// Writes the port names of known terminals into out[500], each followed by a NUL (a name is
// appended only when it fits with its NUL). The number listed, or -1 when the device set cannot
// be obtained.
int EnumUsbSerialPorts(char* out);

// True when the current channel is LAN, or serial and portName is listed. Otherwise closes the
// serial link, forgets the remembered choices of the current service type and returns false.
bool IsSerialPortPresent(const char* portName);

}  // namespace tb::link
