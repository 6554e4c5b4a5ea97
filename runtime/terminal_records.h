// One terminal as discovery, the selection window and the current-terminal record hold it.
#pragma once

#include <vector>

#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_types.h"

struct ST_ServiceEntry {
  char sn[64];
  char serviceId[64];
  char packageName[64];
  char serviceName[64];
  char serviceType[32];
  char serviceTypeName[32];
};

// commType holds a CommType (tallybrook/tallybrook_channel.h: COMM_TYPE_NONE, COMM_TYPE_SERIAL,
// COMM_TYPE_LAN, COMM_TYPE_BLUETOOTH_ADDRESS, COMM_TYPE_BLUETOOTH), kept an int because the record
// is stored and exported with that layout; address is "ip:port".
struct ST_TerminalInfo {
  TALLYBROOK_TERMINAL_FIELDS
  std::vector<ST_ServiceEntry> services;  // the first entry is the service addressed
};
