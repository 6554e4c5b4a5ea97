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
std::vector<ST_TerminalInfo> m_DicoveryList;
std::vector<ST_RadarItem> m_RadarItemList;
int g_radarItemCount = 0;

void EmptyDiscoveryLists() {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  m_DicoveryList.clear();
  m_RadarItemList.clear();
  g_radarItemCount = 0;
}

size_t DiscoveryListSize() {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  return m_DicoveryList.size();
}

bool DiscoveryListHasSn(const char* sn) {
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  for (const ST_TerminalInfo& t : m_DicoveryList)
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

void StopModuleThreads() {
  theApp.ExitInstance();
  int count = g_moduleStopCount.load();
  if (count > kMaxModuleStops) count = kMaxModuleStops;
  for (int i = count - 1; i >= 0; --i)
    if (ModuleStop stop = g_moduleStops[i].load()) stop();
}

namespace {

struct ModuleLifetime {
  ModuleLifetime() { theApp.InitInstance(); }
  ~ModuleLifetime() { StopModuleThreads(); }
};

ModuleLifetime g_moduleLifetime;

}  // namespace
