// The find-device request: asks a terminal to show a small self location report naming this
// register, so the user can match a terminal on the counter with the entry on the screen.
//
// For the terminal detail page: SendFindDevice(record) on the page's thread; it blocks until the
// exchange ends (a LAN terminal: up to the transport's 120 s time-outs). The result only says
// what happened; nothing is shown to the user:
//    0  a LAN terminal answered (the transport succeeded and the answer is not empty)
//   -1  the record has no serial port (USB) or no address (LAN)
//   -2  the LAN address has no usable port (1-65535)
//   -3  no answer: a USB terminal always (the port is given back after the write, unless an
//       exchange of this program goes on on it, so an answer is not read), a LAN exchange that
//       failed or came back empty, or any other channel type
#pragma once

#include <cstddef>

#include "runtime/terminal_records.h"

inline constexpr size_t kFindDeviceBufferSize = 133120;

// The casp device request (SaleToPOIDvcReq, service DDYQ) whose display output carries the self
// location report, into out[size]; also written to the debugger output. False, and out empty,
// only when it does not fit.
bool PackFindDevice(const ST_TerminalInfo& terminal, char* out, size_t size);

int SendFindDevice(const ST_TerminalInfo& terminal);
