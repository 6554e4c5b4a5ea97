// The process-wide objects that need construction: locks, lists and the application object.
// They are built in one translation unit, in a fixed order, when the library loads, and torn
// down in the reverse order after every thread that uses the lists has been stopped.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "runtime/discovery_lists.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_types.h"
#include "ui/ui_records.h"

class CTallybrookApp {
 public:
  // Nothing on Linux can fail here: sockets need no start-up.
  bool InitInstance() { return true; }
  void ExitInstance() {}
};

extern tb::CriticalSection g_csDisplayContent;   // guards g_displayContent
extern CTallybrookApp theApp;                     // holds no state
extern tb::CriticalSection g_csTerminalDB;       // every write transaction on VentraTerminal.db
extern std::mutex g_mtxSqlExec;                  // each terminal-database statement with its retries
extern tb::CriticalSection g_csSettingDB;        // every write on VentraSetting.db
// The current terminal; guarded by g_csSelectedTerminal (exchange/current_terminal.h).
extern ST_TerminalInfo g_SelectedTerminal;
// "SUCC" once a pairing from the selection window completes; the window thread only.
extern std::string g_pairingResult;
// The rows of the category page; the window thread only.
extern std::vector<ST_CategoryServiceRow> g_categoryServiceRows;
extern std::list<WhiteDeviceInfo> g_whiteDeviceList;  // guarded by g_mtxWhiteDeviceList (store/device_whitelist.h)

// Parts above the runtime that run threads over the lists (discovery) register how to stop
// them; unloading runs the application's exit handling, then every registered stop, newest
// first, before any list is destroyed. A stop must be safe to call more than once and after its
// owner's own objects are gone (it then does nothing). At most kMaxModuleStops are kept.
using ModuleStop = void (*)();
inline constexpr int kMaxModuleStops = 8;
bool RegisterModuleStop(ModuleStop stop);
void StopModuleThreads();

// Registers a step the module's teardown runs once those threads have stopped (the last one
// registered runs first): an owner above this layer closes what it opened (the databases). False
// when the table of steps is full.
bool AddTeardownStep(void (*step)());
