// Where discovery hands every terminal it finds: to the selection window while one listens, or
// to the pending list that the settings object reports to the host.
//
// For the window: it publishes its handle in g_hMainWnd before it starts discovery and clears
// it when it stops. Discovery then sends it WM_TERMINAL_RECEIVE synchronously with lParam
// pointing at an ST_TerminalInfo on the sender's stack, valid during the call only:
//   wParam -1  a terminal found while no service type is requested (sent once per terminal not
//              yet in g_discoveryList), with every service the intake accepted;
//   wParam 0   one terminal service usable for the requested service type (one service).
// The window answers by merging the record into g_discoveryList under g_csDiscoveryLists; no
// sender holds that lock while it sends.
//
// For the settings object: while g_hMainWnd is empty the intake appends each new terminal to
// g_pendingDiscoverList (at most one entry per serial number, at most 100 entries, no
// services; when full, entries the store has let go make room); the settings object copies or
// empties it through the functions below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "platform/ui/ui_types.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_types.h"

inline constexpr uint32_t WM_TERMINAL_RECEIVE = tb::ui::WM_USER + 101;
inline constexpr intptr_t kTerminalFound = -1;         // wParam: a new terminal
inline constexpr intptr_t kTerminalService = 0;        // wParam: one usable service
inline constexpr intptr_t kTerminalListChanged = -2;   // wParam: rebuild from g_discoveryList

extern std::atomic<tb::ui::WindowHandle> g_hMainWnd;  // the listening selection window, or null

inline constexpr size_t kMaxPendingTerminals = 100;
extern std::mutex g_mtxPendingDiscoverList;                   // guards g_pendingDiscoverList
extern std::list<ST_DiscoverDeviceInfo> g_pendingDiscoverList;  // guarded by g_mtxPendingDiscoverList

// Sends a newly found terminal (wParam -1) when no service type is requested, a window listens
// and no terminal with its serial number is listed. True when sent.
bool OfferFoundTerminal(const ST_TerminalInfo& record, const char* currentServiceType);
// Sends one usable service (wParam 0) to the listening window. True when sent.
bool OfferTerminalService(const ST_TerminalInfo& oneService);

// Appends the terminal (fields as reported, without signature and services) unless an entry
// has its serial number or the list is full. True when appended.
bool AppendPendingTerminal(const ST_TerminalInfo& record);
// Up to max entries, in the order first seen; the list stays as it is.
std::vector<ST_DiscoverDeviceInfo> CopyPendingTerminals(size_t max);
// What the host is told: up to max pending entries the store still holds (a terminal it let go
// since is never offered), the paired, remembered, designated and whitelisted ones first, then
// the most recently heard.
std::vector<ST_DiscoverDeviceInfo> StoredPendingTerminals(size_t max);
size_t PendingTerminalCount();
void ClearPendingTerminals();
