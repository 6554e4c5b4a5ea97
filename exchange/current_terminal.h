// The current terminal: the terminal, channel and service the next request goes to, the
// remembered choice beside it, the selection window's preferences, and the local_setting row of
// this cash register that saves and restores them between processes.
//
// g_SelectedTerminal is defined with the other process-wide objects; this file owns its guard.
// Code on another thread than the one making the choice works on a snapshot.
#pragma once

#include <mutex>
#include <optional>

#include "platform/sync.h"
#include "runtime/process_objects.h"
#include "exchange/remember_info.h"
#include "runtime/terminal_records.h"

// guards g_SelectedTerminal, g_rememberInfo (exchange/remember_info.h), g_selectionStatus and the four saved preferences
extern tb::CriticalSection g_csSelectedTerminal;
extern int g_selectionStatus;        // a SelectionStatus: the outcome of the last destination-based selection
extern bool g_needAuth;              // a LAN terminal must be paired before use
extern bool g_viewMode;              // the selection window shows a list, not the radar
extern bool g_rememberMode;          // prefer the designated terminal
extern char g_preferredTerminal[64];  // serial number of the designated terminal

// The outcomes g_selectionStatus holds (an int, as the selection window and discovery read it).
enum SelectionStatus : int {
  kSelectionNothingReported = 0,     // reset, or the choice found what it looked for
  kSelectionNothingFound = 1,        // no destination given (or no rule) and nothing found
  kSelectionDestinationMissing = 2,  // nothing found for the destination
  kSelectionOnlyServiceType = 3,     // the named terminal lacks the destination's service but offers the type
  kSelectionNoChannel = 4,           // the destination's service is known, the named terminal has no channel
};

inline constexpr int kDefaultLanPort = 8080;
// Used for g_localSN when the machine gives no serial number.
inline constexpr const char* kFallbackLocalSN = "HKF511625376";

// Runs f(g_SelectedTerminal) under its guard; f must not call back into the host.
template <typename F>
decltype(auto) WithSelectedTerminal(F&& f) {
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  return f(g_SelectedTerminal);
}
// Copies taken under the guard, for workers that must not see a later choice half-made.
ST_TerminalInfo SnapshotSelectedTerminal();
ST_RememberInfo SnapshotRememberInfo();

// Applies the remembered service to the current terminal and, when its channel is not known yet,
// loads the local_setting row. Returns the window result that row held (its isClose) when it
// loaded the row, nothing when it did not.
std::optional<int> RestoreLocalSetting();
// Loads the local_setting row of this register into the records (a missing row loads as empty
// values: channel type 2, window result 0, flags false). Returns the window result the row held,
// which it also writes into the shared result: the caller goes by the value it read, since other
// register programs write the shared one too.
int ReadLocalSetting();
// Upserts the row from the records; the store's result (0 on success).
int SaveLocalSetting();
// Makes sure the current terminal's channel is known, looking it up by serial number (the
// remembered one when the terminal has none); true when it is known.
bool LoadTerminalChannel();
// Takes a terminal_channel row's channel and address into t: "0" is LAN (address "ip:port"), "1"
// and "3" the serial line (address the port's name). False for any other channel, which leaves t
// as it was.
bool TakeStoredChannel(ST_TerminalInfo& t, const char* channel, const char* address);
// Empties every text field and the service list of info; commType keeps its value.
void ClearTerminalInfo(ST_TerminalInfo* info);

// Splits the current terminal's LAN address ("ip:port") into ip (at least 32 characters) and
// port. An empty address writes nothing; without a colon the port is 8080; the port is the
// leading digits after the first colon (0 when there are none). A port above 65535 is handed on
// as written, never wrapped, so the transport refuses it.
void GetLanAddressPort(char* ip, int* port);
// The same split for a given address.
void SplitLanAddress(const char* address, char* ip, int* port);
