// The USB monitor's thread: probe cycles over the first USB serial port.
#include <poll.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/monitor_run.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/usb_probe.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "platform/debug_output.h"
#include "platform/device_notifications.h"
#include "runtime/discovery_lists.h"
#include "runtime/log.h"

namespace {

// A source that keeps reporting readiness without delivering events is given up after this many
// polls in a row, so it cannot turn the polls into a busy loop.
constexpr int kMaxIdleWakeups = 10;

std::atomic<bool> g_fallbackSaid{false};  // the log has heard that notifications are unavailable

void Line(const char* text) { tb::DebugOutput(text); }

void SayNotificationsUnavailable(const std::string& reason) {
  if (!g_logEnabled.load() || g_fallbackSaid.exchange(true)) return;
  LogPrintf("USB device notifications are not available (%s): the port list is polled instead\n", reason.c_str());
}

// The monitor's view of the USB serial ports: how many there are, and the first one's name.
class PortListing {
 public:
  explicit PortListing(MonitorRun* run) : run_(run) {}

  // Lists the ports again; closes the serial link when there is none. True when their number
  // differs from the last cycle's.
  bool Changed() {
    char names[tb::link::kPortListBuffer] = {};
    const int listed = tb::link::EnumUsbSerialPorts(names);
    if (listed <= 0) tb::link::CloseSerialPort();
    return (listed > 0 ? listed : 0) != count_;
  }

  // The listing that opens a cycle. The first name when there is a port.
  bool StartCycle(std::string* first) {
    char names[tb::link::kPortListBuffer] = {};
    const int listed = tb::link::EnumUsbSerialPorts(names);
    count_ = listed > 0 ? listed : 0;
    if (IsLatestStart(*run_)) g_usbPortCount = count_;
    if (listed <= 0) {
      tb::link::CloseSerialPort();
      return false;
    }
    *first = std::string(names, strnlen(names, sizeof names));
    return true;
  }

 private:
  MonitorRun* run_;
  int count_ = 0;
};

// Device change notifications, while the system gives them.
class ChangeWatch {
 public:
  ChangeWatch() {
    std::string reason;
    source_ = tb::OpenUsbDeviceNotifications(&reason);
    if (!source_) SayNotificationsUnavailable(reason);
  }

  int descriptor() const { return source_ ? source_->descriptor() : -1; }

  // After the descriptor was found readable: true when devices changed.
  bool Read() {
    const int events = source_->Drain();
    if (events > 0) {
      idle_ = 0;
      tb::NotifyDeviceChange();
      return true;
    }
    if (events < 0 || ++idle_ >= kMaxIdleWakeups) {
      LogPrintf("USB device notifications failed: the port list is polled instead\n");
      source_.reset();
    }
    return false;
  }

 private:
  std::unique_ptr<tb::DeviceNotificationSource> source_;
  int idle_ = 0;
};

// One probe cycle; returns when a new one is due or the start is stopped.
void ProbeCycle(MonitorRun* run, PortListing& ports, ChangeWatch& changes, std::vector<char>& document) {
  std::string first;
  if (ports.StartCycle(&first)) ProbeUsbPort(first, document, run->stop);
  for (int poll = 0; poll < kPollsPerCycle; ++poll) {
    if (run->stop.isSet()) return;
    if (poll % kPollsPerListing == 0 && ports.Changed()) return;
    const int pauseMs = DiscoveryListSize() > 0 ? kPollMsWhileListed : kPollMsWhileEmpty;
    const tb::net::Wait woken = tb::net::WaitFor(changes.descriptor(), POLLIN, pauseMs, &run->stop);
    if (woken == tb::net::Wait::kReady && changes.Read() && ports.Changed()) return;
  }
}

}  // namespace

void SerialMonitorThread(MonitorRun* run) {
  Line("[SerialPortMonitor] Monitor Thread Started.\n");
  if (IsLatestStart(*run)) EmptyDiscoveryLists();
  PortListing ports(run);
  ChangeWatch changes;
  std::vector<char> document(kDiscoveryBufferSize);
  while (!run->stop.isSet()) ProbeCycle(run, ports, changes, document);
  // The lists are emptied by the stop, which knows whether this start is still the current one.
  Line("[SerialPortMonitor] Monitor Thread Ended.\n");
}
