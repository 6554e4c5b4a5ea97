// SendAndRecvMessage: one message out on either transport, one answer back.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "exchange/link/http_link.h"
#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_frame.h"
#include "exchange/link/serial_link.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_link.h"

namespace tb::link {
namespace {

constexpr int kSerialReplyBuffer = 16384;
constexpr size_t kHeldPortTextSize = 96;  // within the 16384 bytes every caller's receive buffer has

// One request and its reply on the serial line at a time: a second caller would take the first
// one's reply.
std::mutex g_serialExchangeLock;  // guards the request-reply pairing on the serial line

int SendAndRecvLan(const ST_CommChannel& channel, const char* message, int length, char* receive,
                   int* receiveLength, int timeoutMs) {
  ClearRequestLeft();
  if (channel.host[0] == '\0') return -2;
  if (channel.port < 1) return -3;
  char host[sizeof channel.host];
  std::memcpy(host, channel.host, sizeof host);
  host[sizeof host - 1] = '\0';
  int status = 0;
  const int result = SendDataFunc(host, channel.port, message, length > 0 ? static_cast<uint32_t>(length) : 0, "",
                                  &status, receive, receiveLength, timeoutMs == 0);
  if (result != 0) LogPrintf("\nHTTP exchange failed, result=%d", result);
  return result;
}

// Waits for the reply frame: taken from the receive thread when the port runs one, read from the
// line otherwise. The raw frame bytes land in frame.
bool AwaitReplyFrame(Serial& port, bool tapped, int timeoutMs, char* frame, size_t frameSize, int* count) {
  if (tapped) {
    std::vector<uint8_t> bytes;
    if (!port.WaitTappedFrame(&bytes, timeoutMs)) return false;
    const size_t n = bytes.size() < frameSize - 1 ? bytes.size() : frameSize - 1;
    std::memcpy(frame, bytes.data(), n);
    frame[n] = '\0';
    *count = static_cast<int>(n);
    return n > 0;
  }
  *count = WaitFrame(port, frame, timeoutMs);
  return *count > 0;
}

int SendAndRecvSerial(const ST_CommChannel& channel, const char* marker, const char* message, int length,
                      char* receive, int* receiveLength, bool closeAfter, int timeoutMs) {
  std::lock_guard<std::mutex> exchangeHold(g_serialExchangeLock);
  int result = -1;
  SerialUse use;
  const SerialClaim claim =
      channel.portName[0] != '\0' ? AcquirePortForExchange(&channel, &use) : SerialClaim::kFailed;
  if (claim == SerialClaim::kHeldElsewhere) {
    // Nothing was sent: the caller may try again; the receive buffer says why, as it holds
    // libcurl's text for a failed LAN transfer.
    std::snprintf(receive, kHeldPortTextSize, "not sent: another program holds the serial port (%.31s)",
                  channel.portName);
  }
  Serial* const port = use.port();
  if (port != nullptr) {
    // Buffers of the exact size, filled before they are read: nothing is zeroed first.
    const size_t frameSize = OutgoingFrameSize(marker, length);
    std::unique_ptr<uint8_t[]> frame(new uint8_t[frameSize]);
    int frameLength = 0;
    const bool packed = PackFrame(marker, message, length, frame.get(), frameSize, &frameLength);
    // A port with a running receive thread: the thread hands the next frame here instead of
    // dispatching it, so there is only ever one reader of the line.
    const bool tapped = port->threaded() && port->running();
    if (tapped) port->ArmFrameTap();
    else port->PurgeInput();
    const auto start = std::chrono::steady_clock::now();
    const long written = packed ? port->Write(frame.get(), static_cast<size_t>(frameLength)) : -1;
    if (packed) LogMaskedHexDump("SendBuff", frame.get(), static_cast<size_t>(frameLength));
    if (written == frameLength && timeoutMs > 0) {
      std::unique_ptr<char[]> reply(new char[kSerialReplyBuffer]);
      int count = 0;
      if (AwaitReplyFrame(*port, tapped, timeoutMs, reply.get(), kSerialReplyBuffer, &count)) {
        LogMaskedHexDump("RecvBuff", reply.get(), static_cast<size_t>(count));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        LogPrintf("WaitFrame timeout %lld\n", static_cast<long long>(waited.count()));
        char replyMarker[kMarkerBuffer] = {};
        std::memset(receive, 0, static_cast<size_t>(kReceivedPayloadBuffer));
        if (ParseFrame(replyMarker, reinterpret_cast<const uint8_t*>(reply.get()), static_cast<size_t>(count),
                       receive, receiveLength)) {
          LogPrintf("RecvMsgType:%s\n", replyMarker);
          LogPrintf("RecvFrame(%d):%s\n", *receiveLength,
                    PayloadForLog(std::string_view(receive, static_cast<size_t>(*receiveLength))).c_str());
          result = 0;
        }
      }
    }
    if (tapped) port->DisarmFrameTap();
  }
  use.End();  // without close-after the port stays open, as after any exchange
  if (closeAfter) DeleteSerialPort();
  return result;
}

}  // namespace
}  // namespace tb::link

extern "C" TALLYBROOK_API int SendAndRecvMessage(ST_CommChannel* channel, const char* marker, const char* message,
                                                 int length, char* receive, int* receiveLength, bool closeAfter,
                                                 int timeoutMs) {
  try {
    if (receiveLength != nullptr) *receiveLength = 0;
    if (channel == nullptr || receive == nullptr || receiveLength == nullptr) return -1;
    switch (channel->commType) {
      case COMM_TYPE_LAN:
        return tb::link::SendAndRecvLan(*channel, message, length, receive, receiveLength, timeoutMs);
      case COMM_TYPE_SERIAL:
        return tb::link::SendAndRecvSerial(*channel, marker, message, length, receive, receiveLength, closeAfter,
                                           timeoutMs);
      default:
        return -1;
    }
  } catch (...) {
    LogPrintf("SendAndRecvMessage failed\n");
    return -1;
  }
}
