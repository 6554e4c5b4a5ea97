/* Records shared by several parts of the interface. */
#ifndef TALLYBROOK_TYPES_H
#define TALLYBROOK_TYPES_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* A whitelist entry: the start holds a terminal serial number, NUL-terminated, at most 63
 * characters; the rest is zero. */
typedef struct WhiteDeviceInfo {
  char sn[64];
} WhiteDeviceInfo;

/* One service of a terminal as the host's service-list callback sees it. */
typedef struct ST_TerminalServiceInfo {
  char sn[64];
  char serviceType[32];
  char serviceTypeName[32];
  char packageName[64];
  char serviceId[64];
  char serviceName[64];
} ST_TerminalServiceInfo;

/* The fields of one terminal that discovery reports, in record order. */
#define TALLYBROOK_TERMINAL_FIELDS \
  int commType; /**< the channel type (CommType) */ \
  char sn[64];                     \
  char serialPort[16];             \
  char address[32];                \
  char model[64];                  \
  char parameter[16];              \
  char isPeripheral[8];            \
  char isP2p[8];                   \
  char msgType[32];                \
  char authTypes[32];              \
  char code[32];                   \
  char message[32];                \
  char authStatus[8];              \
  char time[64];                   \
  char signature[64];              \
  char alias[64];                  \
  char isCommunicationDevice[8];   \
  char requireResponse[16];

/* A discovered terminal as the host's discovery callback sees it. */
typedef struct ST_DiscoverDeviceInfo {
  TALLYBROOK_TERMINAL_FIELDS
  int serviceCount;                    /**< how many entries of services are filled */
  ST_TerminalServiceInfo services[50]; /**< the terminal's services */
} ST_DiscoverDeviceInfo;

TALLYBROOK_EXTERN_C_END

#endif
