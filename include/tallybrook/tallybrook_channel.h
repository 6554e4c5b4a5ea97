/* The channel a message travels on, as every sender hands it to the transports. */
#ifndef TALLYBROOK_CHANNEL_H
#define TALLYBROOK_CHANNEL_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* Channel types: 0 none chosen, 1 serial line (USB or UART port), 2 LAN, 3 Bluetooth address,
 * 4 Bluetooth connection method. Only 1 and 2 have a transport. */
typedef enum CommType {
  COMM_TYPE_NONE = 0,
  COMM_TYPE_SERIAL = 1,
  COMM_TYPE_LAN = 2,
  COMM_TYPE_BLUETOOTH_ADDRESS = 3,
  COMM_TYPE_BLUETOOTH = 4
} CommType;

/* The channel a message travels on: a serial port or a LAN address and port. */
typedef struct ST_CommChannel {
  int commType;       /* 1 serial line, 2 LAN; any other value is not a transport */
  char portName[32];  /* serial port's kernel name (ttyUSB0, ttyACM1, pts/3) */
  int baudRate;       /* 115200 by every sender; the line always runs at 115200 */
  int dataBits;       /* 8 by every sender */
  int reserved1;
  int reserved2;
  char host[512];     /* terminal IPv4 address or host name */
  int port;           /* terminal TCP port, 1-65535 */
} ST_CommChannel;

TALLYBROOK_EXTERN_C_END

#endif
