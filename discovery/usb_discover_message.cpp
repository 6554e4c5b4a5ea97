/*
 * Turns a serial frame from a USB terminal into a terminal record, saves it and offers it to the
 * listening window. The serial link calls ReceiveFrame, which passes a call gate before the frame
 * is handled. Installing and withdrawing the receiver open and close that gate.
 */
#include "discovery/usb_discover_message.h"

#include <cstring>

#include "discovery/discovery_documents.h"
#include "discovery/discovery_intake.h"
#include "discovery/terminal_handover.h"
#include "exchange/link/link_hooks.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

namespace {

// The receiver runs on the serial receive thread, which may outlive discovery's objects at
// unload; the gate lets unloading wait until no call is inside.
tb::CallGate& ReceiverGate() {
  static tb::CallGate gate;
  return gate;
}

void ReceiveFrame(const tb::link::ReceivedFrame& frame) {
  // Once the gate is closed, frames are dropped; each successful enter needs its leave, or closing
  // would wait forever.
  if (!ReceiverGate().enter()) return;
  HandleUsbDiscoverMessage(frame.payload, frame.length, frame.portName);
  ReceiverGate().leave();
}

}  // namespace

bool HandleUsbDiscoverMessage(const char* document, int length, const char* portName) {
  if (document == nullptr || length <= 0 || portName == nullptr) return false;
  const size_t size = static_cast<size_t>(length);
  GetMessageType(document, size);  // logs a document it cannot read
  ST_TerminalInfo record{};
  record.commType = kDiscoveryChannelUsb;
  // The name needs room for its terminator: one that fills the whole field is refused.
  if (strnlen(portName, sizeof record.serialPort) >= sizeof record.serialPort) {
    LogPrintf("discovery document from a port whose name does not fit whole refused\n");
    return false;
  }
  tb::CopyText(record.serialPort, portName);
  if (!UnPackDiscoverItem(kIntakeFromUsb, kDiscoveryChannelUsb, document, size, nullptr, &record)) return false;
  SaveDiscoveredTerminal(record);
  char serviceType[sizeof g_currentServiceType] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  OfferFoundTerminal(record, serviceType);
  return true;
}

void InstallUsbDiscoverReceiver() {
  ReceiverGate().open();
  tb::link::SetDiscoveryFrameReceiver(&ReceiveFrame);
}

void WithdrawUsbDiscoverReceiver() {
  // The receiver goes first so that no new frames arrive while close waits for the calls inside.
  tb::link::SetDiscoveryFrameReceiver(nullptr);
  ReceiverGate().close();
}
