// The other register program of the two-program serial tests: one whose selection window's port
// watcher probes the terminal's port while the test program pays on it. It runs the watcher's own
// probe and takes commands, one a line, on its standard input, answering each with one line:
//   probe    one probe of the port, as the watcher makes it  -> "probe answered|unanswered|held
//            elsewhere|link busy|not sent"
//   hold     takes the port as a probe does, and keeps it    -> "hold held|held elsewhere|other"
//   release  lets it go                                      -> "released"
//   quit     -> "replies read N": how many casp replies its receive thread ever read; then it ends
//   serial_rival PORT   (a kernel name, "pts/3")
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/usb_probe.h"
#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_link.h"
#include "platform/socket.h"
#include "platform/text.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

const char* ProbeText(UsbProbe probe) {
  switch (probe) {
    case UsbProbe::kAnswered:
      return "answered";
    case UsbProbe::kUnanswered:
      return "unanswered";
    case UsbProbe::kHeldElsewhere:
      return "held elsewhere";
    case UsbProbe::kLinkBusy:
      return "link busy";
    case UsbProbe::kNotSent:
      return "not sent";
  }
  return "?";
}

const char* ClaimText(tb::link::SerialClaim claim) {
  if (claim == tb::link::SerialClaim::kHeld) return "held";
  return claim == tb::link::SerialClaim::kHeldElsewhere ? "held elsewhere" : "other";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string port = argv[1];
  // Every casp reply frame its receive thread reads is counted here instead of dispatched: none
  // is this program's.
  std::atomic<int> repliesRead{0};
  tb::link::SetSerialFrameReceiver([&](const tb::link::ReceivedFrame&) { ++repliesRead; });
  tb::net::StopSignal stop;
  std::vector<char> document(kDiscoveryBufferSize);
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_SERIAL;
  tb::CopyText(channel.portName, port);
  tb::link::SerialUse held;
  for (std::string command; std::getline(std::cin, command) && command != "quit";) {
    if (command == "probe") {
      Say(std::string("probe ") + ProbeText(ProbeUsbPort(port, document, stop)));
    } else if (command == "hold") {
      Say(std::string("hold ") + ClaimText(tb::link::UseSerialPort(&channel, tb::link::PortUse::kProbe, &held)));
    } else if (command == "release") {
      held.End();
      Say("released");
    }
  }
  held.End();
  tb::link::CloseSerialPort();
  Say("replies read " + std::to_string(repliesRead.load()));
  return 0;
}
