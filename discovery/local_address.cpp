#include "discovery/local_address.h"

#include <mutex>

#include "platform/net_interfaces.h"
#include "platform/socket.h"
#include "platform/text.h"

namespace {

std::mutex g_mtxLocalIp;      // guards g_localIp
std::string g_localIp;
std::mutex g_mtxTestAddress;  // guards g_testAddress
std::string g_testAddress;

std::string TestAddress() {
  std::lock_guard<std::mutex> hold(g_mtxTestAddress);
  return g_testAddress;
}

// Wireless first, then any other up interface that is not the loopback; the interface's name
// comes along.
bool FromInterfaces(std::string* name, std::string* ip) {
  const auto interfaces = tb::net::ListIpv4Interfaces();
  for (bool wireless : {true, false}) {
    for (const auto& i : interfaces) {
      if (i.loopback || (wireless && !i.wireless)) continue;
      *name = i.name;
      *ip = i.address;
      return true;
    }
  }
  return false;
}

bool FromHostName(std::string* name, std::string* ip) {
  const std::string host = tb::net::HostName();
  in_addr address{};
  if (host.empty() || !tb::net::ResolveIPv4(host.c_str(), &address)) return false;
  *name = host;
  *ip = tb::net::FormatIPv4(address);
  return true;
}

}  // namespace

void GetLocalIpAddress(char* name, size_t nameSize, char* ip, size_t ipSize) {
  std::string foundName, foundIp = TestAddress();
  if (!foundIp.empty()) foundName = "test";
  else if (!FromInterfaces(&foundName, &foundIp) && !FromHostName(&foundName, &foundIp)) return;
  if (name != nullptr) tb::CopyText(name, nameSize, foundName);
  if (ip != nullptr) tb::CopyText(ip, ipSize, foundIp);
}

std::string GetLocalIpAddress() {
  char ip[64] = {};
  GetLocalIpAddress(nullptr, 0, ip, sizeof ip);
  return ip;
}

bool GetSubnetPrefix(const char* ip, char* prefix, size_t size) {
  if (ip == nullptr || ip[0] == '\0' || prefix == nullptr || size == 0) return false;
  int dots = 0;
  size_t end = 0;
  for (; ip[end] != '\0'; ++end) {
    if (ip[end] == '.' && ++dots == 3) break;
  }
  if (dots < 3) return false;
  tb::CopyText(prefix, size, std::string_view(ip, end + 1));
  return true;
}

void SetLocalIp(const std::string& ip) {
  std::lock_guard<std::mutex> hold(g_mtxLocalIp);
  g_localIp = ip;
}

std::string CopyLocalIp() {
  std::lock_guard<std::mutex> hold(g_mtxLocalIp);
  return g_localIp;
}

std::string EnsureLocalIp() {
  std::string ip = CopyLocalIp();
  if (!ip.empty()) return ip;
  ip = GetLocalIpAddress();
  if (!ip.empty()) SetLocalIp(ip);
  return ip;
}

std::string LanBindAddress() { return TestAddress(); }

void SetLanTestAddress(const std::string& address) {
  {
    std::lock_guard<std::mutex> hold(g_mtxTestAddress);
    g_testAddress = address;
  }
  SetLocalIp(std::string());
}
