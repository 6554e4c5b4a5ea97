// One probe of the USB port watcher: this register's exchange document in a "/*discover*/" frame
// to a port, whose terminal answers on the serial receive thread (usb_discover_message.h).
//
// The probe has the port only for as long as it needs it: it takes the port for this program
// without waiting (a port another program holds is skipped, and so is a port while this program
// uses its link on another one), writes the probe, keeps the port until the answer has been
// handled or kProbeAnswerWaitMs have passed, and gives it back (unless an exchange of this program
// keeps it open), so another program's request waiting for the port
// (exchange/link/serial_link.h, HeldPortWait) has it soon after.
#pragma once

#include <string>
#include <vector>

#include "exchange/link/serial_link.h"
#include "platform/socket.h"

// How long a probe keeps the port for its answer; a terminal answers well within it.
inline constexpr int kProbeAnswerWaitMs = 1000;
// A request that finds the port in a probe waits longer than the probe keeps it, opening and
// closing included.
static_assert(kProbeAnswerWaitMs + 500 <= tb::link::kDefaultHeldPortWait.count());

enum class UsbProbe {
  kAnswered,       // the terminal's answer came and was handed on
  kUnanswered,     // written; no answer within kProbeAnswerWaitMs (or the stop came)
  kHeldElsewhere,  // another program holds the port: not probed
  kLinkBusy,       // this program uses its serial link on another port: not probed
  kNotSent,        // a name too long to keep, no document, a port that did not open or take it
};

// Probes port with the document buffer (kDiscoveryBufferSize bytes, overwritten); stop ends the
// wait for the answer early.
UsbProbe ProbeUsbPort(const std::string& port, std::vector<char>& document, const tb::net::StopSignal& stop);
