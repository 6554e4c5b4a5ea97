#include "discovery/usb_probe.h"

#include <poll.h>

#include "discovery/discovery_documents.h"
#include "exchange/link/serial_frame.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_channel.h"

namespace {

// The name a USB terminal is known by: it must fit the terminal record's port field whole, since
// a cut name would be another port.
constexpr size_t kPortNameLimit = sizeof(ST_TerminalInfo{}.serialPort);

void SayNotProbed(const std::string& port, const char* why) {
  const std::string text = "USB port " + port + " not probed: " + why + "\n";
  tb::DebugOutput(text);
  LogPrintf("%s", text.c_str());
}

}  // namespace

UsbProbe ProbeUsbPort(const std::string& port, std::vector<char>& document, const tb::net::StopSignal& stop) {
  if (port.size() >= kPortNameLimit) {
    LogPrintf("USB port name %s is too long to be kept whole: not probed\n", port.c_str());
    return UsbProbe::kNotSent;
  }
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_SERIAL;
  tb::CopyText(channel.portName, port);
  channel.baudRate = 115200;
  channel.dataBits = 8;
  const int length = PackDiscoverMessage(document.data(), document.size(), kDiscoverUsb, false);
  if (length < 0) return UsbProbe::kNotSent;
  LogPrintf("\nUSB_DiscoveryBuf(%s):%s", channel.portName, document.data());
  tb::link::SerialUse use;
  switch (tb::link::UseSerialPort(&channel, tb::link::PortUse::kProbe, &use)) {
    case tb::link::SerialClaim::kHeld:
      break;
    case tb::link::SerialClaim::kHeldElsewhere:
      SayNotProbed(port, "another program holds it");
      return UsbProbe::kHeldElsewhere;
    case tb::link::SerialClaim::kBusyHere:
      SayNotProbed(port, "the serial link is in use on another port");
      return UsbProbe::kLinkBusy;
    case tb::link::SerialClaim::kFailed:
      return UsbProbe::kNotSent;
  }
  tb::link::Serial& serial = *use.port();
  serial.ForgetDiscoveryFrames();
  if (tb::link::SendOnUse(use, tb::link::kMarkerDiscover, document.data(), length) != 1) return UsbProbe::kNotSent;
  // The receive thread hands the answer on; the port stays this program's until it has. The use
  // ends as the probe returns: the port is given back unless an exchange of this program keeps it.
  const tb::net::Wait answered = tb::net::WaitFor(serial.discoveryFrameEvent(), POLLIN, kProbeAnswerWaitMs, &stop);
  return answered == tb::net::Wait::kReady ? UsbProbe::kAnswered : UsbProbe::kUnanswered;
}
