// The choice of terminal, channel and service before each request: an explicit route on the
// request, a remembered route, the remember rules, or the selection window.
#pragma once

#include <functional>

#include "runtime/terminal_records.h"

// Records the service type, settles the terminal of the next request in g_SelectedTerminal and
// reports -501 / -601 to the request class's onError on this thread. True when the request may
// start its worker. exchangeIdentification and targetSN are the request's own fields (64 each):
// after the remember rules or the window they get a new identification and the chosen serial
// number; after a route they are left alone. Whether it goes on is this request's own outcome
// (its route, remember rule, named terminal, the local_setting row it loaded, or its window),
// never the shared window result, which other register programs write too.
bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUartPort,
                           const char* bluetoothAddress, const char* terminalSn, const char* serviceDestination,
                           char* exchangeIdentification, char* targetSN);

// Calls the onError of the request class that uses serviceType; nothing for a type no class uses
// or a null onError.
void NotifyServiceError(int serviceType, int code, const char* text);

// The remember-rule step for a request without its own terminal or destination.
void ApplyRememberStrategy();
// The selection step for a request that names a terminal, a destination or both.
void SelectServiceTerminal(const char* terminalSn, const char* serviceDestination, ST_TerminalInfo* current);

// The selection window, run modally on the calling thread. It leaves the chosen terminal in
// g_SelectedTerminal, saves the local_setting row and returns its own outcome: 1 a terminal was
// chosen, 0 closed without a choice. The choice goes by that outcome, never by a value another
// window (of this or another process) may have left in the shared window result. Until the window
// is installed (and on a host without a display) the choice behaves as a window closed without a
// choice. Tests install a scripted chooser.
using SelectionWindowRunner = std::function<int()>;
void SetSelectionWindowRunner(SelectionWindowRunner runner);

// The hidden device-notification window of the first-use initialisation, created once per
// process by the first request that runs it.
void SetDeviceNotificationWindowFactory(std::function<void()> create);
// The forgetting of LAN terminals on other subnets that the first-use initialisation runs each
// time; discovery owns it and installs it while the library loads. Without it nothing is purged.
void SetForeignSubnetPurge(std::function<void()> purge);
