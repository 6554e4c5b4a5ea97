// Discovery for a host that shows no selection window: the terminals found collect in the
// pending list (discovery/terminal_handover.h), and the stop hands them to the host's callback.
#pragma once

#include <atomic>

#include "tallybrook/tallybrook_settings.h"

// The host's discovery callback, kept by the last start of any settings object; the stop calls
// the one kept when it runs.
extern std::atomic<ST_DiscoverDeviceInfo_Callback_Func> g_discoverDeviceCallback;

// The most terminals one report holds.
inline constexpr int kDiscoveryReportCapacity = 30;

// Stops the discovery running (LAN threads and USB monitor), forgets the terminals found so far
// and starts discovery on the stored channel: the USB monitor for the serial line, the LAN
// threads for anything else (the channel becoming LAN). True when the discovery threads started.
bool StartSettingsDiscovery(ST_DiscoverDeviceInfo_Callback_Func callback);
// Stops discovery and, when terminals were found, calls the kept onResult on this thread with
// no library lock held. False only when the report could not be made.
bool StopSettingsDiscovery();
// Copies up to capacity pending terminals the store still holds, the paired, remembered and
// whitelisted first, then the most recently heard (StoredPendingTerminals), into report (cleared
// first): every field but the signature, and the services the entry holds (at most 50). The
// number copied.
int FillDiscoveryReport(ST_DiscoverDeviceInfo* report, int capacity);
