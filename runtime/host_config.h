// Local identity and configuration: the host folder, Debug.ini, setting.ini and this register's
// serial number.
#pragma once

#include <cstddef>

// Host program folder with a trailing "/"; set once by GetModuleDirectory (a once flag), which
// every reader calls first, and only read after.
extern char g_moduleDirectory[260];
// This cash register's serial number; guarded by g_localSNLock (host_config.cpp): written only by
// EnsureLocalSerialNumber and read through CopyLocalSerialNumber.
extern char g_localSN[64];
// Service-type name of the request being started; guarded by g_serviceTypeLock (host_config.cpp):
// it is written only by WriteDiscoveryServiceType and SetCurrentServiceType and read only through
// CopyCurrentServiceType, since host threads, discovery and the window read it as a start writes it.
extern char g_currentServiceType[256];

// Fills g_moduleDirectory once, race-free; later calls only read it.
void GetModuleDirectory();
// Switches logging on when Debug.ini in the host folder has [LOG] Debug=1.
void ReadDebugIni();
// The same, once per process, at the first request object or settings call: a host that names
// the route of every request never reaches the terminal choice that reads it too.
void ReadDebugIniAtFirstCall();
// Keeps the name in g_currentServiceType and writes it to setting.ini [DISCOVERRY] ServiceType;
// non-zero when written.
int WriteDiscoveryServiceType(const char* serviceTypeName);
// Keeps the name in g_currentServiceType only (the abort, which chooses no terminal).
void SetCurrentServiceType(const char* serviceTypeName);
// A copy of g_currentServiceType taken under g_serviceTypeLock: how every thread reads it.
void CopyCurrentServiceType(char* out, size_t outSize);

// Reads the baseboard serial number into out[64]; false (out untouched) when it cannot be had.
bool GetBaseboardSerialNumber(char* out);
// The serial number in a management tool's output: everything after the first "SerialNumber",
// without blanks, CR and LF, cut to 63 characters. False when the text has no "SerialNumber".
bool ParseSerialNumberOutput(const char* text, char* out, size_t outSize);
// Where GetBaseboardSerialNumber reads from; tests point it at a file of their own.
void SetBoardSerialSource(const char* path);

// Fills g_localSN while it is empty: from the baseboard, else from fallback when given. Fills are
// serialised, so every reader sees either an empty or a whole serial number.
void EnsureLocalSerialNumber(const char* fallback);
// A copy of g_localSN taken under the same guard.
void CopyLocalSerialNumber(char* out, size_t outSize);
