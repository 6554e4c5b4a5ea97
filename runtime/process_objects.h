// The process-wide objects that need construction: locks, lists and the application object.
// They are built in one translation unit, in a fixed order, when the library loads, and torn
// down in the reverse order after every thread that uses the lists has been stopped.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_types.h"
#include "ui/ui_records.h"

class CUDPServer;
class CSerialPortMonitor;

class CTallybrookApp {
 public:
  // Nothing on Linux can fail here: sockets need no start-up.
  bool InitInstance() { return true; }
  void ExitInstance() {}
};

extern tb::CriticalSection g_csDisplayContent;   // guards g_displayContent
extern CTallybrookApp theApp;
extern CUDPServer g_udpServer;
extern CSerialPortMonitor g_serialPortMonitor;
extern std::vector<ST_RadarItem> m_RadarItemList;  // guarded by g_csDiscoveryLists
extern tb::CriticalSection g_csTerminalDB;       // every write transaction on VentraTerminal.db
extern std::mutex g_mtxSqlExec;                  // each terminal-database statement with its retries
extern tb::CriticalSection g_csSettingDB;        // every write on VentraSetting.db
extern ST_TerminalInfo g_SelectedTerminal;       // the current terminal; guard named by its owner
extern std::string g_pairingResult;
extern std::vector<ST_CategoryServiceRow> g_categoryServiceRows;
extern std::list<ST_DiscoverDeviceInfo> g_pendingDiscoverList;
extern std::list<ST_TerminalServiceInfo> g_terminalServiceList;
extern std::list<WhiteDeviceInfo> g_whiteDeviceList;  // guarded by g_mtxWhiteDeviceList (store/device_whitelist.h)
extern std::vector<ST_TerminalInfo> m_DicoveryList;  // guarded by g_csDiscoveryLists
extern tb::CriticalSection g_csDiscoveryLists;   // guards m_DicoveryList and m_RadarItemList

// Handle of the selection window while it is open (null otherwise).
extern void* volatile g_hMainWnd;

// Runs the unloading steps that must come before the lists go: the application's exit handling,
// then the USB monitor and the LAN threads are stopped. Called once by the module's teardown.
void StopModuleThreads();

// Registers a step the module's teardown runs once those threads have stopped (the last one
// registered runs first): an owner above this layer closes what it opened (the databases). False
// when the table of steps is full.
bool AddTeardownStep(void (*step)());
