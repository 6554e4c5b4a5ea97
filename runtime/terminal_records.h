// One terminal as discovery, the selection window and the current-terminal record hold it.
#pragma once

#include <vector>

#include "tallybrook/tallybrook_types.h"

struct ST_ServiceEntry {
  char sn[64];
  char serviceId[64];
  char packageName[64];
  char serviceName[64];
  char serviceType[32];
  char serviceTypeName[32];
};

// commType is the CommType (0 none, 1 serial, 2 LAN, 3 Bluetooth address, 4 Bluetooth method);
// address is "ip:port".
struct ST_TerminalInfo {
  TALLYBROOK_TERMINAL_FIELDS
  std::vector<ST_ServiceEntry> services;  // the first entry is the service addressed
};
