// The serial frame link: the one process-wide port object, the asynchronous send every request
// class uses (its reply arrives on the receive thread), the synchronous wait for one frame, and
// the closing of the link with what it resets elsewhere in the library.
#pragma once

#include <atomic>
#include <memory>

#include "exchange/link/serial_port.h"
#include "tallybrook/tallybrook_channel.h"

// 1 when the last open attempt of SendSerialMessage failed, else 0 (the selection window shows it).
extern std::atomic<int> g_serialOpenFailed;

namespace tb::link {

// A reference to g_serial as it is now (null when there is none); the object stays valid while
// the reference is held, even when the link is closed meanwhile.
std::shared_ptr<Serial> CurrentSerial();

// 0 opened or already open; -1 the channel is not serial; -2 the port object could not be made;
// -3 the device did not open (a name that is no kernel tty name included) or its settings failed.
int OpenSerialPort(const ST_CommChannel* channel);
// The same codes, for a port without receive thread; always replaces an existing port object.
int OpenSerialPortSync(const ST_CommChannel* channel);
// Frames and writes one message; 1 when the whole frame went to the port, 0 when not.
int SendSerialMessage(const ST_CommChannel* channel, const char* marker, const char* payload, int payloadLength);
// Stops the receive thread, closes and deletes the port object, clears the current terminal
// (and, on a serial channel, the discovered-terminal lists) and resets the remember record. Does
// nothing when no port object exists. Safe on the receive thread, from inside a callback.
void CloseSerialPort();
// Deletes the port object without touching anything else (SendAndRecvMessage's close-after).
void DeleteSerialPort();
// The port object to exchange one message and its reply on portName: the open g_serial when it
// has that port (with or without receive thread), else a new port without receive thread that
// replaces it. Null when the port cannot be opened.
std::shared_ptr<Serial> AcquirePortForExchange(const ST_CommChannel* channel);

// Waits up to timeoutMs for one frame on a port without receive thread. out holds at least 16384
// bytes; the bytes received (at most 16383) are NUL-terminated there. Returns their number, 0
// when the port is not open or closes meanwhile.
int WaitFrame(Serial& port, char* out, int timeoutMs);

}  // namespace tb::link
