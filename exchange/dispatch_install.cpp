// Connects the reply dispatch to the transports: the serial receive thread hands over every
// casp reply frame and says when its line closes, and the HTTP link hands over every streamed
// intermediate document (both mask card data in their log lines themselves).
#include <atomic>

#include "exchange/dispatch.h"
#include "exchange/link/link_hooks.h"

namespace {

void Register() {
  tb::link::SetSerialFrameReceiver([](const tb::link::ReceivedFrame& frame) {
    DispatchSerialReply(frame.portName, frame.payload, frame.length);
  });
  tb::link::SetStreamDocumentReceiver([](const tb::link::StreamDocument& document) {
    DispatchStreamDocument(document.host, document.port, document.text, document.length);
  });
  tb::link::SetLineClosedReceiver([](const char* portName) { EndExchangesOnSerialLine(portName); });
}

std::atomic<bool> g_installedAfterStart{false};

// At load, so that an event notification on a port opened for discovery finds its receiver.
// The registration is made again on first use after start-up (InstallReplyDispatch), since the
// order in which the library's globals are initialised at load is not fixed.
struct RegisterAtLoad {
  RegisterAtLoad() { Register(); }
} g_registerAtLoad;

}  // namespace

void InstallReplyDispatch() {
  if (g_installedAfterStart.exchange(true)) return;
  Register();
}
