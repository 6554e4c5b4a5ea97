// The remembered choice of terminal and service for this process, and its reset.
#pragma once

struct ST_RememberInfo {
  char rememberType[32];    // strategy of the choice: "1", "2" or "3"
  char sn[64];              // remembered terminal
  char serviceId[64];       // remembered service
  char packageName[64];     // package of that service
  char serviceName[64];
  char serviceType[32];     // service type it was chosen for
  char serviceTypeName[32];
  int matchCount;           // services the last selection found; 1 is a unique choice
};

// Guarded by g_csSelectedTerminal (exchange/current_terminal.h), with the current terminal it
// chooses: the window, discovery and the settings functions read and change it from their own threads.
extern ST_RememberInfo g_rememberInfo;

// Forgets the remembered choice: every field emptied, then the remember type set to the
// rememberStrategy option, which becomes "3" (in memory only) when it is empty.
void ResetRememberInfo();
