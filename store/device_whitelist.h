// The device whitelist in memory: the image g_whiteDeviceList of table device_access that
// discovery checks every reported terminal against, and the switch that turns it on.
#pragma once

#include <mutex>
#include <string>
#include <vector>

// Discovery threads read the image while host threads rebuild it; every read and every change
// of it holds this lock.
extern std::mutex g_mtxWhiteDeviceList;  // guards g_whiteDeviceList

// Rebuilds the image from device_access (ascending id). The new image replaces the old one only
// when the table was read: true; after a failed read the previous image stays: false.
bool LoadDeviceAccessList();
// True when the whitelist is off, the image is empty, or an entry equals sn exactly.
bool IsDeviceAllowed(const char* sn);
// Stores "allow_device_list" as "true" or "false"; leaves g_settingOption.allowDeviceList alone.
int SetAllowDeviceList(bool on);

// Changes of the image made by the settings object and the whitelist page: each entry holds one
// serial number cut to 63 characters.
void ReplaceWhiteDeviceList(const std::vector<std::string>& serialNumbers);
void AppendWhiteDeviceList(const std::vector<std::string>& serialNumbers);
void ClearWhiteDeviceList();

// Whitelist changes that are kept across restarts: table and image change together. The table is
// written in one transaction, each allowed terminal's row with the same time (now); a write that
// fails is logged and the writes after it still run, and the image changes all the same, as an
// in-memory setting does when its store fails. A serial number that is empty or longer than 63
// characters is left out of both. Each returns the first failed write's code, or 0.
//
// The whitelist page's Save: the allowed terminals get their rows, the removed ones lose theirs,
// and the image becomes exactly the allowed ones.
int SaveWhitelist(const std::vector<std::string>& allowed, const std::vector<std::string>& removed);
// The whole whitelist replaced: every stored terminal that is not allowed counts as removed.
int ReplaceWhitelist(const std::vector<std::string>& allowed);
// Terminals added: each gets its row, and the image grows by them.
int ExtendWhitelist(const std::vector<std::string>& added);
