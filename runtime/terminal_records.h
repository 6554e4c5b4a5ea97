// One terminal as discovery, the selection window and the current-terminal record hold it.
#pragma once

#include <vector>

struct ST_ServiceEntry {
  char sn[64];
  char serviceId[64];
  char packageName[64];
  char serviceName[64];
  char serviceType[32];
  char serviceTypeName[32];
};

struct ST_TerminalInfo {
  int commType;  // CommType: 0 none, 1 serial, 2 LAN, 3 Bluetooth address, 4 Bluetooth method
  char sn[64];
  char serialPort[16];
  char address[32];  // "ip:port"
  char model[64];
  char parameter[16];
  char isPeripheral[8];
  char isP2p[8];
  char msgType[32];
  char authTypes[32];
  char code[32];
  char message[32];
  char authStatus[8];
  char time[64];
  char signature[64];
  char alias[64];
  char isCommunicationDevice[8];
  char requireResponse[16];
  std::vector<ST_ServiceEntry> services;  // the first entry is the service addressed
};
