// The answers of USB terminals: "/*discover*/" frames that the serial receive thread hands on.
//
// A terminal answers the monitor's probe (serial_port_monitor.h) with its own exchange document.
// The document becomes a terminal record with channel type 1 and the port it came on, is stored
// (channel "1", the port as its address) and, while no service type is requested, offered once
// to the listening window (or kept in the pending list while none listens); see
// discovery_intake.h and terminal_handover.h.
#pragma once

// document: length bytes, no terminator needed; portName: the port's kernel name, which must fit
// the terminal record whole. False when the document is refused (logged) and nothing was kept.
bool HandleUsbDiscoverMessage(const char* document, int length, const char* portName);

// Makes HandleUsbDiscoverMessage the serial link's receiver of "/*discover*/" frames (at load).
void InstallUsbDiscoverReceiver();
// Takes it away again and waits for every call in progress to end (at unload).
void WithdrawUsbDiscoverReceiver();
