#include "discovery/subnet_purge.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "runtime/log.h"
#include "store/terminal_db.h"

namespace {

bool IsWireless(const char* interfaceName) {
  std::string path = std::string("/sys/class/net/") + interfaceName + "/wireless";
  struct stat st {};
  return std::strchr(interfaceName, '/') == nullptr && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string GetLocalIpAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string wireless, other;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (wireless.empty() && IsWireless(a->ifa_name)) wireless = text;
    if (other.empty()) other = text;
  }
  freeifaddrs(list);
  return wireless.empty() ? other : wireless;
}

int PurgeForeignSubnetTerminals() {
  std::string local = GetLocalIpAddress();
  size_t lastDot = local.rfind('.');
  if (lastDot == std::string::npos) return 0;
  const std::string prefix = local.substr(0, lastDot + 1);  // "a.b.c."
  CTerminalDB* db = CTerminalDB::GetInstance();
  tb::store::ResultTable rows;
  if (db->QueryTable("SELECT sn, address FROM terminal_channel WHERE channel = '0'", {}, rows) != 0) return 0;
  std::vector<std::string> foreign;
  for (int i = 0; i < rows.rows(); ++i) {
    if (std::strncmp(rows.cell(i, 1), prefix.c_str(), prefix.size()) != 0) foreign.emplace_back(rows.cell(i, 0));
  }
  for (const std::string& sn : foreign) {
    LogPrintf("Purge terminal %s outside subnet %s\n", sn.c_str(), prefix.c_str());
    db->DeleteDiscoverTerminal(sn.c_str());
    db->DeleteTerminalChannel(sn.c_str());
    db->DeleteTerminalService(sn.c_str());
  }
  return static_cast<int>(foreign.size());
}
