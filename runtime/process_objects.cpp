// Definition order is construction order; the sentinel at the end is destroyed first and stops
// every thread that touches the lists before any list is destroyed.
#include "runtime/process_objects.h"

#include <atomic>
#include <cstring>

tb::CriticalSection g_csDisplayContent;
CTallybrookApp theApp;
tb::CriticalSection g_csTerminalDB;
std::mutex g_mtxSqlExec;
tb::CriticalSection g_csSettingDB;
ST_TerminalInfo g_SelectedTerminal{};
std::string g_pairingResult;
std::vector<ST_CategoryServiceRow> g_categoryServiceRows;
std::list<WhiteDeviceInfo> g_whiteDeviceList;
tb::CriticalSection g_csDiscoveryLists;
std::vector<ST_TerminalInfo> g_discoveryList;
std::vector<ST_RadarItem> g_radarItems;
int g_radarItemCount = 0;

void EmptyDiscoveryLists() {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  g_discoveryList.clear();
  g_radarItems.clear();
  g_radarItemCount = 0;
}

size_t DiscoveryListSize() {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  return g_discoveryList.size();
}

bool DiscoveryListHasSn(const char* sn) {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  for (const ST_TerminalInfo& t : g_discoveryList)
    if (std::strncmp(t.sn, sn, sizeof t.sn) == 0) return true;
  return false;
}

namespace {

// Constant-initialised, so registrations made while other translation units are being built
// find it ready whatever the order.
std::atomic<ModuleStop> g_moduleStops[kMaxModuleStops] = {};
std::atomic<int> g_moduleStopCount{0};

}  // namespace

bool RegisterModuleStop(ModuleStop stop) {
  int slot = g_moduleStopCount.fetch_add(1);
  if (slot >= kMaxModuleStops) return false;
  g_moduleStops[slot].store(stop);
  return true;
}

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
  int count = g_moduleStopCount.load();
  if (count > kMaxModuleStops) count = kMaxModuleStops;
  for (int i = count - 1; i >= 0; --i)
    if (ModuleStop stop = g_moduleStops[i].load()) stop();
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
