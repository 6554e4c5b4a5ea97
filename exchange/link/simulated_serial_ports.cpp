#include "exchange/link/simulated_serial_ports.h"

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/link/usb_ports.h"
#include "runtime/log.h"

namespace {

bool IsPseudoTerminalName(const std::string& name) {
  if (name.size() < 5 || name.compare(0, 4, "pts/") != 0) return false;
  return name.find_first_not_of("0123456789", 4) == std::string::npos;
}

}  // namespace

void InstallSimulatedSerialPorts() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* listed = std::getenv("TALLYBROOK_SIMULATED_SERIAL_PORTS");
    if (listed == nullptr || listed[0] == '\0') return;
    std::vector<std::string> ports;
    std::stringstream names(listed);
    for (std::string name; std::getline(names, name, ',');) {
      if (IsPseudoTerminalName(name)) ports.push_back(name);
    }
    if (ports.empty()) return;
    LogPrintf("Simulated serial ports: %s\n", listed);
    tb::link::SetUsbSerialEnumerator([ports](std::vector<tb::link::UsbSerialDevice>* devices) {
      tb::link::EnumerateUdevSerialDevices(devices);
      // Listed under an identifier of the table of known terminals.
      for (const std::string& port : ports) devices->push_back({"USB\\VID_0403&PID_6001\\SIMULATED", port});
      return true;
    });
  });
}
