// Forgetting LAN terminals that are not on this register's subnet.
#pragma once

#include <string>

// The local IPv4 address: a wireless interface's first, else any up, non-loopback interface's.
// Empty when there is none.
std::string GetLocalIpAddress();

// Deletes the discovery rows (terminal, channel, services) of every LAN terminal whose address
// does not share the first three octets of the local address. Does nothing without a local
// address. Pairing rows stay. Returns the number of terminals removed.
int PurgeForeignSubnetTerminals();
