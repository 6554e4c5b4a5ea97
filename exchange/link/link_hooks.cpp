#include "exchange/link/link_hooks.h"

#include <mutex>
#include <vector>

#include "exchange/card_mask.h"
#include "platform/sync.h"
#include "runtime/log.h"

namespace tb::link {
namespace {

std::mutex g_hookLock;  // guards every registration below
FrameReceiver g_serialFrameReceiver;
FrameReceiver g_discoveryFrameReceiver;
StreamDocumentReceiver g_streamDocumentReceiver;

template <typename T>
T Snapshot(const T& registered) {
  return tb::CopyUnder(g_hookLock, registered);
}

template <typename T>
void Register(T& slot, T value) {
  tb::ReplaceUnder(g_hookLock, slot, std::move(value));
}

}  // namespace

void SetSerialFrameReceiver(FrameReceiver receiver) { Register(g_serialFrameReceiver, std::move(receiver)); }
void SetDiscoveryFrameReceiver(FrameReceiver receiver) { Register(g_discoveryFrameReceiver, std::move(receiver)); }
void SetStreamDocumentReceiver(StreamDocumentReceiver receiver) {
  Register(g_streamDocumentReceiver, std::move(receiver));
}

void DeliverSerialFrame(const ReceivedFrame& frame) {
  if (auto receiver = Snapshot(g_serialFrameReceiver)) {
    receiver(frame);
    return;
  }
  LogPrintf("no reply receiver, frame of %d bytes from %s dropped\n", frame.length, frame.portName);
}

void DeliverDiscoveryFrame(const ReceivedFrame& frame) {
  if (auto receiver = Snapshot(g_discoveryFrameReceiver)) {
    receiver(frame);
    return;
  }
  LogPrintf("no discovery receiver, frame of %d bytes from %s dropped\n", frame.length, frame.portName);
}

void DeliverStreamDocument(const StreamDocument& document) {
  if (auto receiver = Snapshot(g_streamDocumentReceiver)) {
    receiver(document);
    return;
  }
  LogPrintf("no stream receiver, document of %d bytes from %s:%d dropped\n", document.length, document.host,
            document.port);
}

std::string PayloadForLog(std::string_view payload) {
  if (!g_logEnabled.load()) return std::string();
  return MaskCardData(payload);
}

void LogMaskedHexDump(const char* label, const void* data, size_t count) {
  if (!g_logEnabled.load()) return;
  std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + count);
  MaskCardDataInPlace(copy.data(), copy.size());
  LogHexDump(label, copy.data(), static_cast<int>(copy.size()));
}

}  // namespace tb::link
