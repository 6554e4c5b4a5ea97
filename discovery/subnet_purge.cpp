#include "discovery/subnet_purge.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "store/service_switches.h"
#include "store/terminal_db.h"

bool PurgeForeignSubnetTerminals() {
  char localIp[64] = {}, localPrefix[64] = {};
  GetLocalIpAddress(nullptr, 0, localIp, sizeof localIp);
  if (!GetSubnetPrefix(localIp, localPrefix, sizeof localPrefix)) return false;
  CTerminalDB* db = CTerminalDB::GetInstance();
  tb::store::ResultTable rows;
  if (db->QueryTable("SELECT sn, address, channel FROM terminal_channel", {}, rows) != 0) return true;
  std::vector<std::string> foreign;
  for (int i = 0; i < rows.rows(); ++i) {
    if (std::strcmp(rows.cell(i, 2), "0") != 0) continue;
    char prefix[64] = {};
    if (GetSubnetPrefix(rows.cell(i, 1), prefix, sizeof prefix) && std::strcmp(prefix, localPrefix) != 0)
      foreign.emplace_back(rows.cell(i, 0));
  }
  for (const std::string& sn : foreign) {
    LogPrintf("Purge terminal %s outside subnet %s\n", sn.c_str(), localPrefix);
    db->DeleteDiscoverTerminal(sn.c_str());
    db->DeleteTerminalChannel(sn.c_str());
    tb::store::DeleteTerminalServiceKeepingSwitches(*db, sn.c_str());
  }
  return true;
}
