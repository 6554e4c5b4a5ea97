// Definition order is construction order; the sentinel at the end is destroyed first and stops
// every thread that touches the lists before any list is destroyed.
#include "runtime/process_objects.h"

#include "discovery/lan_discovery.h"
#include "discovery/serial_port_monitor.h"

void* volatile g_hMainWnd = nullptr;

tb::CriticalSection g_csDisplayContent;
CTallybrookApp theApp;
CUDPServer g_udpServer;
CSerialPortMonitor g_serialPortMonitor;
std::vector<ST_RadarItem> m_RadarItemList;
tb::CriticalSection g_csTerminalDB;
std::mutex g_mtxSqlExec;
tb::CriticalSection g_csSettingDB;
ST_TerminalInfo g_SelectedTerminal{};
std::string g_pairingResult;
std::vector<ST_CategoryServiceRow> g_categoryServiceRows;
std::list<ST_DiscoverDeviceInfo> g_pendingDiscoverList;
std::list<ST_TerminalServiceInfo> g_terminalServiceList;
std::list<WhiteDeviceInfo> g_whiteDeviceList;
tb::CriticalSection g_csDiscoveryLists;
std::vector<ST_TerminalInfo> m_DicoveryList;

namespace {

constexpr int kMaxTeardownSteps = 8;
std::mutex g_teardownLock;  // guards g_teardownSteps and g_teardownCount
void (*g_teardownSteps[kMaxTeardownSteps])() = {};
int g_teardownCount = 0;

}  // namespace

bool AddTeardownStep(void (*step)()) {
  std::lock_guard<std::mutex> hold(g_teardownLock);
  if (g_teardownCount == kMaxTeardownSteps) return false;
  g_teardownSteps[g_teardownCount++] = step;
  return true;
}

void StopModuleThreads() {
  theApp.ExitInstance();
  if (g_serialPortMonitor.running()) g_serialPortMonitor.StopMonitor();
  g_udpServer.StopLANThread();
}

namespace {

void RunTeardownSteps() {
  std::lock_guard<std::mutex> hold(g_teardownLock);
  while (g_teardownCount > 0) g_teardownSteps[--g_teardownCount]();
}

struct ModuleLifetime {
  ModuleLifetime() { theApp.InitInstance(); }
  ~ModuleLifetime() {
    StopModuleThreads();
    RunTeardownSteps();
  }
};

ModuleLifetime g_moduleLifetime;

}  // namespace
