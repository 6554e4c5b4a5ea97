/*
 * Decides whether a discovered terminal may take a place in the terminal store, and evicts a stale
 * one when the sender's address or the whole store is full. A claim first passes the address pin
 * of a paired terminal, then makes room; StoreAdmittedTerminal makes room again under the same
 * mutex and saves before releasing it. The checks return a reason as text, or null for acceptance.
 * After a pairing, MovePairedTerminal rewrites the pin that later claims are measured against.
 */
#include "discovery/terminal_admission.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"

namespace {

// Serialises the admission checks with the room they make, so two discovery threads do not both
// take the last place.
std::mutex g_mtxAdmission;  // guards the count-and-replace step of AdmitDiscoveredTerminal

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The IPv4 part of "ip:port" (the whole text when it has no colon).
std::string_view HostOf(std::string_view address) { return address.substr(0, address.find(':')); }

// Returns -1 when the query fails, so a caller testing for nonzero treats failure like a found
// row.
int CountSettingRows(const char* sql, tb::store::SqlArgs args) {
  char** table = nullptr;
  int rows = 0, columns = 0;
  if (CSettingDB::GetInstance()->QueryTable(sql, args, &table, &rows, &columns) != 0) return -1;
  sqlite3_free_table(table);
  return rows;
}

}  // namespace

// sn must not be null here, because it goes to strcmp. The three settings tables are joined by
// UNION ALL with LIMIT 1, since one hit in any of them is enough.
bool IsProtectedTerminal(const char* sn) {
  if (IsPairedTerminal(sn)) return true;
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
    if (Same(g_preferredTerminal, sn)) return true;
  }
  // An unreadable settings store protects everything: nothing is replaced on a guess.
  return CountSettingRows(
             "SELECT 1 FROM remember_service WHERE sn = ? UNION ALL SELECT 1 FROM device_access WHERE sn = ? "
             "UNION ALL SELECT 1 FROM local_setting WHERE preferedTerminal = ? LIMIT 1;",
             {sn, sn, sn}) != 0;
}

namespace {

// Call this only after IsProtectedTerminal has said no: the authentication and key rows go too,
// which would undo a pairing.
void RemoveTerminal(const std::string& sn, const char* newcomer, const char* why) {
  LogPrintf("discovery: terminal %s replaced by %s (%s)\n", sn.c_str(), newcomer, why);
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->DeleteDiscoverTerminal(sn.c_str());
  db->DeleteTerminalChannel(sn.c_str());
  db->DeleteTerminalService(sn.c_str());
  db->DeleteTerminalAuthInfo(sn.c_str());  // never paired: nothing of worth is lost
  db->DeleteTerminalCertKeyInfo(sn.c_str());
}

// Replaces the first unprotected terminal of snsStalestFirst. False when every one is protected.
bool ReplaceStalest(const std::vector<std::string>& snsStalestFirst, const char* newcomer, const char* why) {
  // At most one terminal goes per call, enough for the one newcomer; protected ones are passed
  // over, so a fresher terminal may go while a staler one stays.
  for (const std::string& sn : snsStalestFirst) {
    if (IsProtectedTerminal(sn.c_str())) continue;
    RemoveTerminal(sn, newcomer, why);
    return true;
  }
  return false;
}

// Serial numbers, stalest first, of the query's rows (one column).
bool Sns(const char* sql, tb::store::SqlArgs args, std::vector<std::string>* out) {
  tb::store::ResultTable rows;
  if (CTerminalDB::GetInstance()->QueryTable(sql, args, rows) != 0) return false;
  for (int i = 0; i < rows.rows(); ++i) out->emplace_back(rows.cell(i, 0));
  return true;
}

// The stored LAN channel of sn ("ip:port"), or empty.
std::string LanChannelAddress(const char* sn) {
  char address[64] = {}, parameter[16] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[64] = {};
  if (CTerminalDB::GetInstance()->SelectTerminalChannelFromSN(sn, address, parameter, channel, status, failCount,
                                                              time) != 0 ||
      !Same(channel, "0"))
    return std::string();
  return address;
}

// A claim from host for a paired terminal pinned to another host; logged.
bool MovesPairedTerminal(const char* sn, std::string_view host, const char* claimedAddress) {
  // Only hosts are compared, so a new port at the same host is no move. Without a known pin
  // nothing is refused here, whereas ClaimFromOutsidePin counts that case as outside.
  if (!IsPairedTerminal(sn)) return false;
  const std::string pinned = PinnedAddress(sn);
  if (pinned.empty() || HostOf(pinned) == host) return false;
  LogAtMostOnceASecond("terminal %s moved from %s to %s; pair again to use the new address\n", sn, pinned.c_str(),
                       claimedAddress);
  return true;
}

// The cast makes times sort as numbers; as text, "9" would come after "10". The argument must be a
// string literal, because it is pasted into the SQL by literal concatenation.
#define TB_LAST_SEEN(table) \
  "CAST(CASE WHEN ifnull(" table ".lastDiscoverTime, '') <> '' THEN " table ".lastDiscoverTime ELSE " table \
  ".firstDiscoverTime END AS INTEGER)"

const char* PinnedAddressRefusal(const char* sn, const char* sender, const char* claimedAddress) {
  if (sender == nullptr || !MovesPairedTerminal(sn, sender, claimedAddress)) return nullptr;
  return "a paired terminal claimed from another address";
}

const char* MakeRoomAtAddress(const char* sn, const char* sender) {
  std::vector<std::string> atSender;
  // The colon ends the host, so a host ending in .1 does not also match one ending in .12.
  const std::string prefix = std::string(sender) + ":";
  // The left join keeps channels without a discovery row; their time becomes 0, which puts them
  // first in line for replacement.
  if (!Sns("SELECT c.sn FROM terminal_channel c LEFT JOIN discovered_terminal d ON d.sn = c.sn "
           "WHERE c.channel = '0' AND substr(c.address, 1, length(?1)) = ?1 AND c.sn <> ?2 "
           "GROUP BY c.sn ORDER BY max(ifnull(" TB_LAST_SEEN("d") ", 0)), c.sn;",
           {prefix.c_str(), sn}, &atSender))
    return "the store cannot be read";
  // sn itself is left out of the count: three others leave it the fourth place, four others cost
  // one of them its place.
  if (static_cast<int>(atSender.size()) < kMaxTerminalsPerAddress) return nullptr;
  if (ReplaceStalest(atSender, sn, "its address holds 4 terminals already")) return nullptr;
  return "its address holds 4 terminals already, all paired, remembered or allowed";
}

const char* MakeRoomInStore(const char* sn) {
  int stored = 0;
  bool known = false;
  if (CTerminalDB::GetInstance()->CountDiscoverTerminal(sn, &stored, &known) != 0) return "the store cannot be read";
  if (known || stored < kMaxStoredTerminals) return nullptr;
  std::vector<std::string> all;
  if (!Sns("SELECT sn FROM discovered_terminal d GROUP BY sn ORDER BY max(" TB_LAST_SEEN("d") "), sn;", {}, &all))
    return "the store cannot be read";
  if (ReplaceStalest(all, sn, "the store holds 100 terminals")) return nullptr;
  return "the store holds 100 terminals already, all paired, remembered or allowed";
}

#undef TB_LAST_SEEN

// Room for sn from sender (null: USB); the reason there is none. Under g_mtxAdmission.
const char* MakeRoom(const char* sn, const char* sender) {
  // The address goes first: a terminal evicted there also loses its discovery row, so the store
  // count that follows can already find the place free.
  if (sender != nullptr)
    if (const char* refused = MakeRoomAtAddress(sn, sender)) return refused;
  return MakeRoomInStore(sn);
}

}  // namespace

// The pin check changes nothing in the store and runs before the mutex is taken. Acceptance
// reserves no place once the mutex is released, which is why saving goes through
// StoreAdmittedTerminal.
const char* AdmitDiscoveredTerminal(const char* sn, const char* sender, const char* claimedAddress) {
  if (sn == nullptr || sn[0] == '\0') return "no serial number";
  if (const char* refused = PinnedAddressRefusal(sn, sender, claimedAddress != nullptr ? claimedAddress : ""))
    return refused;
  std::lock_guard<std::mutex> hold(g_mtxAdmission);
  return MakeRoom(sn, sender);
}

// save runs with g_mtxAdmission held, and that mutex is not recursive, so save must not call this
// function or AdmitDiscoveredTerminal.
bool StoreAdmittedTerminal(const char* sn, const char* sender, const std::function<void()>& save) {
  std::lock_guard<std::mutex> hold(g_mtxAdmission);
  if (const char* refused = MakeRoom(sn, sender)) {
    LogPrintf("discovery: terminal %s not stored: %s\n", sn, refused);
    if (!IsKnownTerminal(sn)) CTerminalDB::GetInstance()->DeleteTerminalService(sn);  // what its document brought
    return false;
  }
  save();
  return true;
}

bool ClaimMovesPairedTerminal(const char* sn, const char* claimedAddress) {
  if (sn == nullptr || sn[0] == '\0' || claimedAddress == nullptr) return false;
  return MovesPairedTerminal(sn, HostOf(claimedAddress), claimedAddress);
}

// A select that does not return 0 counts as not paired, as does a row with another status;
// IsKnownTerminal accepts such a row.
bool IsPairedTerminal(const char* sn) {
  char status[16] = {}, authType[16] = {}, supported[16] = {}, authTime[64] = {};
  return sn != nullptr && sn[0] != '\0' &&
         CTerminalDB::GetInstance()->SelectTerminalAuthInfoFromSN(sn, status, authType, supported, authTime) == 0 &&
         Same(status, "1");
}

bool IsKnownTerminal(const char* sn) {
  if (sn == nullptr || sn[0] == '\0') return false;
  int stored = 0;
  bool known = false;
  if (CTerminalDB::GetInstance()->CountDiscoverTerminal(sn, &stored, &known) == 0 && known) return true;
  char status[16] = {}, authType[16] = {}, supported[16] = {}, authTime[64] = {};
  return CTerminalDB::GetInstance()->SelectTerminalAuthInfoFromSN(sn, status, authType, supported, authTime) == 0;
}

std::string PinnedAddress(const char* sn) {
  if (sn == nullptr || sn[0] == '\0') return std::string();
  tb::store::ResultTable rows;
  // A pin row with an empty address is treated like a missing one, and the stored channel decides.
  if (CTerminalDB::GetInstance()->QueryTable("SELECT address FROM paired_terminal_address WHERE sn = ?;", {sn},
                                             rows) == 0 &&
      rows.rows() > 0 && rows.cell(0, 0)[0] != '\0')
    return rows.cell(0, 0);
  return LanChannelAddress(sn);  // paired before addresses were pinned: where it is stored
}

bool MovePairedTerminal(const char* sn, const char* peerIp) {
  if (sn == nullptr || sn[0] == '\0' || peerIp == nullptr || peerIp[0] == '\0') return false;
  CTerminalDB* db = CTerminalDB::GetInstance();
  // Read before the write below replaces it: the old pin supplies the port and shows whether the
  // host changed.
  const std::string pinned = PinnedAddress(sn);
  if (pinned.empty()) return false;  // never stored on the LAN: nothing to pin
  const size_t colon = pinned.find(':');
  // With a pin of old:9000 and a peer called new, this gives new:9000; a pin without a port gives
  // just the peer.
  const std::string here = std::string(peerIp) + (colon != std::string::npos ? pinned.substr(colon) : "");
  char now[32];
  std::snprintf(now, sizeof now, "%" PRId64, tb::NowMillis());
  // Written even when the host is unchanged, so a terminal known only by its channel row gains a
  // pin that outlasts that row.
  if (db->LockedWrite("INSERT OR REPLACE INTO paired_terminal_address(sn, address, pairedTime) VALUES(?, ?, ?);",
                      {sn, here.c_str(), now}) != 0)
    LogPrintf("terminal %s paired at %s: its address could not be pinned\n", sn, here.c_str());
  if (HostOf(pinned) == std::string_view(peerIp)) return false;
  char address[64] = {}, parameter[16] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[64] = {};
  // The row is written back with only its address changed. A terminal without a LAN row skips this
  // and still counts as moved.
  if (db->SelectTerminalChannelFromSN(sn, address, parameter, channel, status, failCount, time) == 0 &&
      Same(channel, "0") &&
      db->InsertTerminalChannel(sn, here.c_str(), parameter, channel, status, failCount, time, false) != 0) {
    LogPrintf("terminal %s paired at %s: its address could not be moved from %s\n", sn, peerIp, pinned.c_str());
    return false;
  }
  LogPrintf("terminal %s paired again at %s: moved from %s\n", sn, here.c_str(), pinned.c_str());
  return true;
}

bool ClaimFromOutsidePin(const char* sn, const char* sender) {
  if (sn == nullptr || sn[0] == '\0' || sender == nullptr || !IsPairedTerminal(sn)) return false;
  const std::string pinned = PinnedAddress(sn);
  return pinned.empty() || HostOf(pinned) != std::string_view(sender);
}
