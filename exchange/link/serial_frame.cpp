#include "exchange/link/serial_frame.h"

#include <cstring>
#include <string_view>

#include "runtime/log.h"

namespace tb::link {

uint8_t CalcLRC(const uint8_t* bytes, size_t count) {
  const auto n = static_cast<uint16_t>(count);  // the peers count in 16 bits
  uint8_t lrc = 0;
  for (uint16_t i = 0; i < n; ++i) lrc ^= bytes[i];
  return lrc;
}

int DecodeFrameLength(const uint8_t* length) {
  int value = 0;
  for (int i = 0; i < 3; ++i) value = value * 100 + (length[i] >> 4) * 10 + (length[i] & 0x0F);
  return value;
}

void EncodeFrameLength(int bodyLength, uint8_t* length) {
  const int pairs[3] = {(bodyLength / 10000) % 100, (bodyLength / 100) % 100, bodyLength % 100};
  for (int i = 0; i < 3; ++i) length[i] = static_cast<uint8_t>(((pairs[i] / 10) << 4) | (pairs[i] % 10));
}

bool PackFrame(const char* marker, const void* payload, int payloadLength, uint8_t* out, size_t outCapacity,
               int* outLength) {
  if (payload == nullptr || payloadLength <= 0 || out == nullptr || outLength == nullptr) return false;
  const size_t markerLength = marker != nullptr ? std::strlen(marker) : 0;
  const size_t bodyLength = markerLength + static_cast<size_t>(payloadLength);
  const size_t frameLength = bodyLength + kFrameOverhead;
  // Bound first: the frame must fit the caller's buffer and the outgoing limit.
  if (frameLength > outCapacity || frameLength > static_cast<size_t>(kMaxOutgoingFrame)) return false;
  out[0] = kStx;
  EncodeFrameLength(static_cast<int>(bodyLength), out + 1);
  if (markerLength > 0) std::memcpy(out + kFrameHeadBytes, marker, markerLength);
  std::memcpy(out + kFrameHeadBytes + markerLength, payload, static_cast<size_t>(payloadLength));
  out[kFrameHeadBytes + bodyLength] = kEtx;
  out[kFrameHeadBytes + bodyLength + 1] = CalcLRC(out + 1, bodyLength + 4);
  *outLength = static_cast<int>(frameLength);
  return true;
}

size_t OutgoingFrameSize(const char* marker, int payloadLength) {
  const size_t markerLength = marker != nullptr ? strnlen(marker, kMaxOutgoingFrame) : 0;
  const size_t payload = payloadLength > 0 ? static_cast<size_t>(payloadLength) : 0;
  const size_t needed = markerLength + payload + kFrameOverhead;
  return needed < static_cast<size_t>(kMaxOutgoingFrame) ? needed : static_cast<size_t>(kMaxOutgoingFrame);
}

bool ParseFrame(char* marker, const uint8_t* frame, size_t count, char* payload, int* payloadLength) {
  if (frame == nullptr || payload == nullptr || count == 0) return false;
  if (frame[0] != kStx) return false;
  if (count < static_cast<size_t>(kFrameHeadBytes)) return false;
  const int bodyLength = DecodeFrameLength(frame + 1);
  LogPrintf("AllRecvLen %zu, RecvDataLen %d", count, bodyLength + kFrameOverhead);
  // The count and the length are checked before any byte past the head is read.
  if (count < static_cast<size_t>(bodyLength) + kFrameOverhead) return false;
  if (bodyLength > kMaxReceivedBody) return false;
  if (frame[kFrameHeadBytes + bodyLength] != kEtx) {
    LogPrintf("frame end byte:%02X != 0x03\n", frame[kFrameHeadBytes + bodyLength]);
    return false;
  }
  if (CalcLRC(frame + 1, static_cast<size_t>(bodyLength) + 4) != frame[kFrameHeadBytes + bodyLength + 1]) {
    LogPrintf("tmp != lrc\n");
    return false;
  }
  // The body whole: a NUL byte in it is the terminal's, and what follows it is kept for the
  // journal and for judging the reply, never silently dropped.
  const char* body = reinterpret_cast<const char*>(frame + kFrameHeadBytes);
  const std::string_view text(body, static_cast<size_t>(bodyLength));
  std::string_view rest = text;
  const size_t close = text.find("*/");
  if (close != std::string_view::npos) {
    const size_t markerLength = close + 2;
    if (marker != nullptr) {
      const size_t copied = markerLength < kMarkerBuffer - 1 ? markerLength : kMarkerBuffer - 1;
      std::memcpy(marker, text.data(), copied);
    }
    rest = text.substr(markerLength);
  }
  std::memcpy(payload, rest.data(), rest.size());
  if (payloadLength != nullptr) *payloadLength = static_cast<int>(rest.size());
  return true;
}

}  // namespace tb::link
