// Stand-in for the terminal choice until it lands: explicit routes only.
#pragma once

// Records the service type, settles the terminal and channel of the next request in
// g_SelectedTerminal; false (after reporting through the class's onError) when no worker may
// start. This stand-in knows explicit LAN and serial routes only.
bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUart,
                           const char* bluetooth, const char* terminalSn, const char* serviceId, char* exchangeId,
                           char* targetSn);
