// The service listing: the services stored in the terminal database whose terminal is reachable
// on the current channel, handed to the host's callback on a thread of the library.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>

#include "tallybrook/tallybrook_settings.h"

// The host's service-list callback, kept by the last listing started by any settings object.
// Each listing calls the callback its own start was given.
extern std::atomic<ST_TerminalServiceInfo_Callback_Func> g_terminalServiceCallback;
// The services the last listing reported.
extern std::list<ST_TerminalServiceInfo> g_terminalServiceList;  // guarded by g_mtxTerminalServiceList
extern std::mutex g_mtxTerminalServiceList;

// The most services one report holds.
inline constexpr int kServiceReportCapacity = 1000;

// Whether a terminal whose terminal_channel row has this channel serves the channel type: LAN (2)
// needs "0", the serial line (1) "1" or "3"; any other channel type lists nothing.
bool ChannelServesCommType(const char* channel, int commType);

// Starts a listing on a thread of its own, which runs entry with the address of its copy of
// callback; the listing's handle (never null), or null when no thread could be started (nothing
// will be called back then).
using ServiceListingEntry = unsigned int (*)(void* callback);
void* StartServiceListing(ServiceListingEntry entry, ST_TerminalServiceInfo_Callback_Func callback);
// The listing, on the calling thread: reads the stored channel type, keeps the services of the
// reachable terminals in table order (at most kServiceReportCapacity), makes them the content of
// g_terminalServiceList and calls onResult once with them, with no library lock held; with
// services stored but none reachable it calls back with 0. With no service stored, or when the
// database cannot be read (logged), it empties the list and calls nothing back.
void ListTerminalServices(ST_TerminalServiceInfo_Callback_Func callback);
// Waits up to timeout for every listing started so far to end; true when none is left.
bool WaitForServiceListings(std::chrono::milliseconds timeout);
