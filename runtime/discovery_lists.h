// The lists of discovered terminals that the selection window shows, shared by the window,
// discovery and the serial link, with the one lock that guards them.
//
// g_discoveryList holds one terminal record per discovered terminal; item i of g_radarItems
// shows terminal i (at most 100 items). Every read and every change of either list or of
// g_radarItemCount holds g_csDiscoveryLists; nobody holds it while sending a window message or
// waiting for another thread. Only the window appends to g_discoveryList.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/sync.h"
#include "runtime/terminal_records.h"

// One terminal icon laid out by the selection window.
struct ST_RadarItem {
  int left, top, right, bottom;  // the icon's rectangle (the cell, in the list view)
  char model[64];
  char sn[64];
  char alias[64];
  char packageName[64];  // the shown service, while a service type is requested
  char serviceType[32];
  char serviceId[64];
  int terminalIndex;     // index of the terminal in g_discoveryList
  int serviceIndex;      // index of the shown service in its list; -1 none
  bool visible;
  bool online;
  int dragX, dragY;      // where the icon is drawn while dragged
  int grabDX, grabDY;    // grab point inside the icon
  bool dragging;
};

inline constexpr size_t kMaxRadarItems = 100;
// Above this many listed terminals discovery answers but no longer reads or records.
inline constexpr size_t kMaxListedTerminals = 100;

extern tb::CriticalSection g_csDiscoveryLists;        // guards g_discoveryList, g_radarItems, g_radarItemCount
extern std::vector<ST_TerminalInfo> g_discoveryList;  // guarded by g_csDiscoveryLists
extern std::vector<ST_RadarItem> g_radarItems;        // guarded by g_csDiscoveryLists
extern int g_radarItemCount;                          // guarded by g_csDiscoveryLists

// Empties both lists and sets g_radarItemCount to 0 in one locked step.
void EmptyDiscoveryLists();
// Under the lock: the number of listed terminals, and whether one has this serial number.
size_t DiscoveryListSize();
bool DiscoveryListHasSn(const char* sn);
