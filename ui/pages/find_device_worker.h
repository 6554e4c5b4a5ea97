// The detail page's find-device request, run off the window's thread: a LAN terminal that never
// answers would otherwise hold the page (no painting, no input) for the whole answer wait.
//
// One request runs at a time in the process; a press while one runs is refused. When it ends, its
// result (SendFindDevice's code, discovery/find_device.h) is posted to the window that asked, as
// WM_FIND_DEVICE_RESULT with the code in wParam; a window that has gone by then gets nothing.
// The worker works on its own copy of the terminal. A request still running when the library
// stops is waited for then.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"
#include "runtime/terminal_records.h"

inline constexpr uint32_t WM_FIND_DEVICE_RESULT = tb::ui::WM_USER + 120;

// Starts the request for terminal; false (nothing started) while an earlier one still runs.
bool StartFindDevice(const ST_TerminalInfo& terminal, tb::ui::WindowHandle notify);
// True while a request runs.
bool FindDeviceRunning();
