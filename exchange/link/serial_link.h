// The serial frame link: the one process-wide port object, the asynchronous send every request
// class uses (its reply arrives on the receive thread), the synchronous wait for one frame, and
// the closing of the link with what it resets elsewhere in the library.
//
// A port is one program's at a time (serial_port.h). Every opening that finds the port held by
// another program waits for it up to HeldPortWait(), a little longer than one probe of another
// program's port watcher holds it, and then gives up with nothing sent; only the watcher's probe
// does not wait. A port that an exchange or a plain send used stays open afterwards, as it always
// has: the terminal's late replies and its own notifications come on it, so this program keeps the
// line until the link is closed (ExitOrvikProcess, the port gone, a send to another port). The
// port watcher's probe and the find-device request keep a port only while they use it, unless
// something else keeps it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "exchange/link/serial_port.h"
#include "tallybrook/tallybrook_channel.h"

// 1 when the last opening for a send (SendSerialMessage, UseSerialPort) failed, the port held by
// another program included, else 0 (the selection window shows it).
extern std::atomic<int> g_serialOpenFailed;

namespace tb::link {

// A reference to g_serial as it is now (null when there is none); the object stays valid while
// the reference is held, even when the link is closed meanwhile.
std::shared_ptr<Serial> CurrentSerial();

// 0 opened or already open; -1 the channel is not serial; -2 the port object could not be made;
// -3 the device did not open (a name that is no kernel tty name included) or its settings failed;
// -4 another program held the port for the whole of HeldPortWait().
int OpenSerialPort(const ST_CommChannel* channel);
// The same codes, for a port without receive thread; always replaces an existing port object.
int OpenSerialPortSync(const ST_CommChannel* channel);
inline constexpr int kOpenHeldElsewhere = -4;

// How long an opening waits for a port that another program holds: a little longer than one probe
// of a port watcher holds it (discovery/usb_probe.h), so a window probing the ports does not make
// another program's payment fail; not much longer, as the request is waiting to be sent.
inline constexpr std::chrono::milliseconds kDefaultHeldPortWait{2000};
std::chrono::milliseconds HeldPortWait();
// Tests lengthen or shorten it; a value of 0 or less restores the default.
void SetHeldPortWait(std::chrono::milliseconds wait);

// What a use of the port is for.
enum class PortUse {
  kExchange,    // a request and its reply: waits up to HeldPortWait() for another program; the port
                // stays open when the use ends (replaces a port object of another name, without
                // receive thread or whose receive thread ended, as SendSerialMessage does)
  kProbe,       // the port watcher's probe: waits for no other program and takes no link from a use
                // of this program on another port; the port is closed when the use ends, unless
                // something else keeps it
  kSingleWrite, // one write that awaits no answer: opens as an exchange does, closes as a probe does
};

// What a claim of the port for one use came to.
enum class SerialClaim {
  kHeld,           // the port is open, and this program's, for the use
  kHeldElsewhere,  // another program holds the port: nothing can be sent
  kBusyHere,       // a probe: this program uses its link on another port, which a probe leaves be
  kFailed,         // the channel is not serial, or the port did not open
};

// One use of the port object g_serial. The port stays open while a use of it lasts. When the last
// one ends, a port that nothing keeps (only probes and single writes used it) is closed, quietly:
// no exchange awaits a reply on it. A use of a port object that was replaced or closed meanwhile
// ends without touching anything.
class SerialUse {
 public:
  SerialUse() = default;
  ~SerialUse() { End(); }
  SerialUse(const SerialUse&) = delete;
  SerialUse& operator=(const SerialUse&) = delete;

  // The port object of the use (null when none is held).
  Serial* port() const { return port_.get(); }
  void End();

 private:
  friend struct SerialUseAccess;  // the link counts the use as it hands it out
  std::shared_ptr<Serial> port_;
};

// The port with receive thread of the channel's port name for a use, opened when it is not.
// Notes whether it opened in g_serialOpenFailed (a probe that leaves this program's link be notes
// nothing).
SerialClaim UseSerialPort(const ST_CommChannel* channel, PortUse purpose, SerialUse* use);
// Frames and writes one message on the port of the use; 1 when the whole frame went to the port.
int SendOnUse(const SerialUse& use, const char* marker, const char* payload, int payloadLength);

// Frames and writes one message, on the port an exchange's use opens (and which stays open); 1 when
// the whole frame went to the port, 0 when not.
int SendSerialMessage(const ST_CommChannel* channel, const char* marker, const char* payload, int payloadLength);
// Stops the receive thread, closes and deletes the port object, clears the current terminal
// (and, on a serial channel, the discovered-terminal lists) and resets the remember record. Does
// nothing when no port object exists. Safe on the receive thread, from inside a callback.
void CloseSerialPort();
// Deletes the port object without touching anything else (SendAndRecvMessage's close-after).
void DeleteSerialPort();
// The port object to exchange one message and its reply on the channel's port, for the use: the
// open g_serial when it has that port (with or without receive thread), else a new port without
// receive thread that replaces it, waiting up to HeldPortWait() for another program to let go.
// The port stays open after the use, as after an exchange.
SerialClaim AcquirePortForExchange(const ST_CommChannel* channel, SerialUse* use);

// Waits up to timeoutMs for one frame on a port without receive thread. out holds at least 16384
// bytes; the bytes received (at most 16383) are NUL-terminated there. Returns their number, 0
// when the port is not open or closes meanwhile.
int WaitFrame(Serial& port, char* out, int timeoutMs);

}  // namespace tb::link
