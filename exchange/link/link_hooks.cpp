#include "exchange/link/link_hooks.h"

#include <mutex>
#include <vector>

#include "exchange/received_card_mask.h"
#include "platform/sync.h"
#include "runtime/log.h"

namespace tb::link {
namespace {

// Owners register while the library loads, possibly before this file's own objects would be
// built: the registrations live in one object made on first use.
struct Hooks {
  std::mutex lock;  // guards the four receivers
  FrameReceiver serialFrameReceiver;
  FrameReceiver discoveryFrameReceiver;
  StreamDocumentReceiver streamDocumentReceiver;
  LineClosedReceiver lineClosedReceiver;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

template <typename T>
T Snapshot(T Hooks::*registered) {
  Hooks& hooks = TheHooks();
  return tb::CopyUnder(hooks.lock, hooks.*registered);
}

template <typename T>
void Register(T Hooks::*slot, T value) {
  Hooks& hooks = TheHooks();
  tb::ReplaceUnder(hooks.lock, hooks.*slot, std::move(value));
}

}  // namespace

void SetSerialFrameReceiver(FrameReceiver receiver) { Register(&Hooks::serialFrameReceiver, std::move(receiver)); }
void SetDiscoveryFrameReceiver(FrameReceiver receiver) {
  Register(&Hooks::discoveryFrameReceiver, std::move(receiver));
}
void SetStreamDocumentReceiver(StreamDocumentReceiver receiver) {
  Register(&Hooks::streamDocumentReceiver, std::move(receiver));
}

void SetLineClosedReceiver(LineClosedReceiver receiver) {
  Register(&Hooks::lineClosedReceiver, std::move(receiver));
}

void DeliverSerialFrame(const ReceivedFrame& frame) {
  if (auto receiver = Snapshot(&Hooks::serialFrameReceiver)) {
    receiver(frame);
    return;
  }
  LogPrintf("no reply receiver, frame of %d bytes from %s dropped\n", frame.length, frame.portName);
}

void DeliverDiscoveryFrame(const ReceivedFrame& frame) {
  if (auto receiver = Snapshot(&Hooks::discoveryFrameReceiver)) {
    receiver(frame);
    return;
  }
  LogPrintf("no discovery receiver, frame of %d bytes from %s dropped\n", frame.length, frame.portName);
}

void DeliverStreamDocument(const StreamDocument& document) {
  if (auto receiver = Snapshot(&Hooks::streamDocumentReceiver)) {
    receiver(document);
    return;
  }
  LogPrintf("no stream receiver, document of %d bytes from %s:%d dropped\n", document.length, document.host,
            document.port);
}

void DeliverLineClosed(const char* portName) {
  if (auto receiver = Snapshot(&Hooks::lineClosedReceiver)) receiver(portName);
}

std::string PayloadForLog(std::string_view payload) {
  if (!g_logEnabled.load()) return std::string();
  return MaskReceivedCardDataForLog(payload);
}

void LogMaskedHexDump(const char* label, const void* data, size_t count) {
  if (!g_logEnabled.load()) return;
  std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + count);
  MaskReceivedCardDataInPlace(copy.data(), copy.size());
  LogHexDump(label, copy.data(), static_cast<int>(copy.size()));
}

}  // namespace tb::link
