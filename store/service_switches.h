// The on/off switches of services whose rows a purge of stale terminals deleted.
//
// The window's known-terminal feed, its ageing and the subnet purge delete the service rows of
// terminals not heard from lately; the terminal heard again gets its rows back. A service the user
// switched off must come back switched off, so the purge keeps, per (terminal, service id), the
// services that were off, and a re-created row that names no switch takes the kept one. The
// explicit clears (a terminal removed by the host, every terminal cleared) keep nothing.
#pragma once

class CTerminalDB;

namespace tb::store {

// Keeps which services of sn are switched off (and forgets those switched on), then deletes
// every service row of sn. 0, or -3004 when the delete fails.
int DeleteTerminalServiceKeepingSwitches(CTerminalDB& db, const char* sn);

// "0" when (sn, serviceId) was switched off as its rows went; null when nothing is kept.
const char* KeptServiceSwitch(const char* sn, const char* serviceId);

// A switch written on purpose replaces the kept one.
void ForgetServiceSwitch(const char* sn, const char* serviceId);

}  // namespace tb::store
