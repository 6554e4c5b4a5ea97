#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tb::net {
namespace {

// A wireless interface has a "wireless" folder in sysfs; the name is the kernel's own, but a
// name with a slash would leave the folder, so it is never wireless.
bool IsWireless(const char* name) {
  if (std::strchr(name, '/') != nullptr) return false;
  std::string path = std::string("/sys/class/net/") + name + "/wireless";
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  std::vector<Ipv4Interface> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
    if ((a->ifa_flags & IFF_UP) == 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    found.push_back({a->ifa_name, text, (a->ifa_flags & IFF_LOOPBACK) != 0, IsWireless(a->ifa_name)});
  }
  ::freeifaddrs(list);
  return found;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

}  // namespace tb::net
