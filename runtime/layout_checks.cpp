// Exported records cross the library boundary: their sizes and offsets are fixed.
#include <cstddef>

#include "tallybrook/tallybrook.h"

static_assert(sizeof(WhiteDeviceInfo) == 64);
static_assert(sizeof(ST_TerminalServiceInfo) == 320);
static_assert(offsetof(ST_TerminalServiceInfo, serviceId) == 192);
static_assert(offsetof(ST_DiscoverDeviceInfo, sn) == 4);
// The terms add up to 564, the figure the size check below starts from.
static_assert(offsetof(ST_DiscoverDeviceInfo, serviceCount) == 4 + 64 + 16 + 32 + 64 + 16 + 8 + 8 + 32 + 32 + 32 + 32 + 8 + 64 + 64 + 64 + 8 + 16);
// 564 bytes, 4 for serviceCount and 50 records of 320 make 16568, which leaves no room for
// padding.
static_assert(sizeof(ST_DiscoverDeviceInfo) == 564 + 4 + 50 * 320);
static_assert(offsetof(ST_CommChannel, portName) == 4);
static_assert(offsetof(ST_CommChannel, baudRate) == 36);
static_assert(offsetof(ST_CommChannel, dataBits) == 40);
static_assert(offsetof(ST_CommChannel, reserved1) == 44);
static_assert(offsetof(ST_CommChannel, reserved2) == 48);
static_assert(offsetof(ST_CommChannel, host) == 52);
// From 52 to 564 there are 512 bytes for host, and the total of 568 leaves 4 for port.
static_assert(offsetof(ST_CommChannel, port) == 564);
static_assert(sizeof(ST_CommChannel) == 568);
