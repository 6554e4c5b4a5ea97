// Forgetting LAN terminals that are not on this register's subnet.
#pragma once

#include "discovery/local_address.h"

// Deletes the discovery rows (terminal, channel, services) of every LAN terminal (channel "0")
// whose address has three dots and a first three octets other than the local address's. Pairing
// rows stay. False when there is no local address or it has no three-octet prefix.
bool PurgeForeignSubnetTerminals();
