/*
 * Turns the host's whitelist entries into serial numbers and hands them to the whitelist store, as
 * the whole list or as an addition. Both paths filter the entries first and stop before changing
 * anything when none is left. Only then is the whitelist switched on and the numbers stored.
 */
#include "settings/whitelist_settings.h"

#include <algorithm>
#include <cstring>

#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"

namespace {

// A failure of the second step is only logged, so the callers still store their numbers.
void SwitchWhitelistOn() {
  ChangeSettingOptions([](ST_SettingOption& options) { options.allowDeviceList = true; });
  if (int rc = SetAllowDeviceList(true); rc != 0) LogPrintf("SetAllowDeviceList failed (%d)\n", rc);
}

// Entries were given but none names a terminal: the whitelist must not be switched on (or, when
// replacing, emptied) by them. True when there is something to store.
bool HasUsableEntry(const std::vector<std::string>& serialNumbers) {
  // Callers have already returned on empty input, so an empty list here means every entry was left
  // out.
  if (!serialNumbers.empty()) return true;
  LogPrintf("Whitelist unchanged: no entry names a terminal\n");
  return false;
}

}  // namespace

template <class Iterator>
std::vector<std::string> WhitelistSerialNumbers(Iterator first, Iterator last) {
  std::vector<std::string> serialNumbers;
  int index = 0;
  for (Iterator it = first; it != last; ++it, ++index) {
    const WhiteDeviceInfo& entry = *it;
    // The bound keeps the scan inside the field: 63 characters and a terminator pass, 64 without
    // one give length 64.
    const size_t length = strnlen(entry.sn, sizeof entry.sn);
    if (length == 0 || length == sizeof entry.sn) {
      LogPrintf("Whitelist entry %d left out: its serial number is %s\n", index, length == 0 ? "empty" : "not terminated");
      continue;
    }
    serialNumbers.emplace_back(entry.sn, length);
  }
  return serialNumbers;
}

// The template's body is visible only here, so other files can link just these two iterator types.
template std::vector<std::string> WhitelistSerialNumbers(std::list<WhiteDeviceInfo>::const_iterator,
                                                         std::list<WhiteDeviceInfo>::const_iterator);
template std::vector<std::string> WhitelistSerialNumbers(const WhiteDeviceInfo*, const WhiteDeviceInfo*);

bool ReplaceWhitelistWith(const std::list<WhiteDeviceInfo>& entries) {
  if (entries.empty()) return true;
  const std::vector<std::string> serialNumbers = WhitelistSerialNumbers(entries.cbegin(), entries.cend());
  if (!HasUsableEntry(serialNumbers)) return false;
  SwitchWhitelistOn();
  ReplaceWhitelist(serialNumbers);
  return true;
}

bool AddToWhitelist(const WhiteDeviceInfo* entries, int count) {
  // Tested before the pointer, so a null array with count 0 succeeds.
  if (count <= 0) return true;
  if (entries == nullptr) return false;
  // The array holds 100 entries; a larger count never reads past it.
  count = std::min(count, TALLYBROOK_WHITELIST_ARRAY_SIZE);
  const std::vector<std::string> serialNumbers = WhitelistSerialNumbers(entries, entries + count);
  if (!HasUsableEntry(serialNumbers)) return false;
  SwitchWhitelistOn();
  ExtendWhitelist(serialNumbers);
  return true;
}
