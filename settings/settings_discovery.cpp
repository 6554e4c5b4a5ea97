#include "settings/settings_discovery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "discovery/lan_discovery.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "exchange/link/simulated_serial_ports.h"
#include "runtime/discovery_lists.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_channel.h"

std::atomic<ST_DiscoverDeviceInfo_Callback_Func> g_discoverDeviceCallback{ST_DiscoverDeviceInfo_Callback_Func{nullptr}};

namespace {

constexpr int kMaxReportedServices = static_cast<int>(sizeof(ST_DiscoverDeviceInfo::services) /
                                                      sizeof(ST_DiscoverDeviceInfo::services[0]));

void StopDiscoveryThreads() {
  g_udpServer.StopLANThread();
  g_serialPortMonitor.StopMonitor();
}

}  // namespace

bool StartSettingsDiscovery(ST_DiscoverDeviceInfo_Callback_Func callback) {
  g_discoverDeviceCallback.store(callback);
  ReadLocalSetting();
  EmptyDiscoveryLists();
  StopDiscoveryThreads();
  // Emptied once the earlier threads have stopped, so nothing they still found joins this report.
  ClearPendingTerminals();
  // No window listens: every terminal found goes to the pending list.
  g_hMainWnd = nullptr;
  const int commType = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType; });
  if (commType == COMM_TYPE_SERIAL) {
    InstallSimulatedSerialPorts();
    return g_serialPortMonitor.StartMonitor();
  }
  WithSelectedTerminal([](ST_TerminalInfo& t) { t.commType = COMM_TYPE_LAN; });
  return g_udpServer.StartLANThread();
}

int FillDiscoveryReport(ST_DiscoverDeviceInfo* report, int capacity) {
  if (report == nullptr || capacity <= 0) return 0;
  std::memset(report, 0, sizeof(ST_DiscoverDeviceInfo) * static_cast<size_t>(capacity));
  const std::vector<ST_DiscoverDeviceInfo> pending = StoredPendingTerminals(static_cast<size_t>(capacity));
  int copied = 0;
  for (const ST_DiscoverDeviceInfo& entry : pending) {
    ST_DiscoverDeviceInfo& to = report[copied++];
    to = entry;
    std::memset(to.signature, 0, sizeof to.signature);
    to.serviceCount = std::clamp(entry.serviceCount, 0, kMaxReportedServices);
    for (int i = to.serviceCount; i < kMaxReportedServices; ++i) std::memset(&to.services[i], 0, sizeof to.services[i]);
  }
  return copied;
}

bool StopSettingsDiscovery() {
  StopDiscoveryThreads();
  if (PendingTerminalCount() == 0) return true;
  // About half a megabyte: the report lives on the heap, never on the host's stack.
  std::unique_ptr<ST_DiscoverDeviceInfo[]> report(new (std::nothrow) ST_DiscoverDeviceInfo[kDiscoveryReportCapacity]);
  if (!report) {
    LogPrintf("stopDiscoverServices: no memory for the report\n");
    return false;
  }
  // The host is told how many records it got, never how many were pending.
  int count = FillDiscoveryReport(report.get(), kDiscoveryReportCapacity);
  if (count == 0) return true;
  const ST_DiscoverDeviceInfo_Callback_Func callback = g_discoverDeviceCallback.load();
  if (callback.onResult != nullptr) callback.onResult(report.get(), &count);
  return true;
}
