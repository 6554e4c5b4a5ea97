// The machine's network interfaces as discovery needs them: IPv4 addresses of interfaces that are
// up, and the host name.
#pragma once

#include <string>
#include <vector>

namespace tb::net {

struct Ipv4Interface {
  std::string name;     // kernel name (eth0, wlan0)
  std::string address;  // dotted quad
  bool loopback;
  bool wireless;        // an IEEE 802.11 interface
};

// Every IPv4 address of an interface that is up, in the order the kernel lists them.
std::vector<Ipv4Interface> ListIpv4Interfaces();
// The host name; empty when it cannot be read.
std::string HostName();

}  // namespace tb::net
