// The device whitelist as the settings object fills it from the host's entries.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "tallybrook/tallybrook_settings.h"

// The serial numbers of entries[0 .. count) that can be whitelisted: an entry whose serial
// number is empty, or fills its 64 bytes without a terminator, is left out (logged).
template <class Iterator>
std::vector<std::string> WhitelistSerialNumbers(Iterator first, Iterator last);

// Both switch the whitelist on when given at least one usable entry and return true. Given no
// entry, nothing changes and they return true; given entries of which none is usable, nothing
// changes and they return false. Replacing makes the entries the whole whitelist, in the table as in memory; adding
// keeps what is there. Adding reads at most 100 entries; a null array with a positive count is
// refused (false).
bool ReplaceWhitelistWith(const std::list<WhiteDeviceInfo>& entries);
bool AddToWhitelist(const WhiteDeviceInfo* entries, int count);
