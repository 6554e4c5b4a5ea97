// This register's local IPv4 address as discovery sees it, and its subnet prefix.
//
// Production: the first address of an up wireless interface, else of any up non-loopback
// interface, else the host name's address. Tests replace the address and the address the LAN
// sockets bind (the wildcard in production) with one of their own 127.0.k.1, so every test
// talks in a loopback block of its own.
#pragma once

#include <cstddef>
#include <string>

// Fills ip[ipSize] with the local IPv4 address and name[nameSize] with the interface or host
// name it came from; leaves ip unchanged when none is found. Either buffer may be null.
void GetLocalIpAddress(char* name, size_t nameSize, char* ip, size_t ipSize);
std::string GetLocalIpAddress();  // the same as a string; empty when none is found
// Copies ip up to and including its third dot into prefix[size] ("192.168.1." for
// "192.168.1.20"); false (prefix unchanged) for a missing or empty ip or fewer than three dots.
bool GetSubnetPrefix(const char* ip, char* prefix, size_t size);

// g_localIp: the local address as LAN discovery last found it ("" until then).
void SetLocalIp(const std::string& ip);
std::string CopyLocalIp();
// g_localIp, first filled from GetLocalIpAddress() when empty.
std::string EnsureLocalIp();

// The address the LAN sockets bind: "" (every local address) unless a test set one.
std::string LanBindAddress();

// Tests only: the local address becomes address and the LAN sockets bind it (both empty:
// production behaviour again).
void SetLanTestAddress(const std::string& address);
