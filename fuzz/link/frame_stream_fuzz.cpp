// The serial byte stream: the input is cut into reads of sizes taken from its own first bytes and
// fed to the reassembler; every frame it hands on must pass the frame check again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange/link/frame_reassembler.h"
#include "exchange/link/serial_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t sizesCount = data[0] % 16;
  if (size < 1 + sizesCount) return 0;
  const uint8_t* sizes = data + 1;
  const uint8_t* stream = data + 1 + sizesCount;
  const size_t streamSize = size - 1 - sizesCount;

  tb::link::FrameReassembler reassembler;
  const auto sink = [](const tb::link::CheckedFrame& frame) {
    if (frame.length < 0 || frame.length > tb::link::kMaxReceivedBody) std::abort();
    if (std::strlen(frame.payload) != static_cast<size_t>(frame.length)) std::abort();
    char marker[tb::link::kMarkerBuffer] = {};
    std::vector<char> payload(tb::link::kReceivedPayloadBuffer, 0);
    int length = 0;
    if (!tb::link::ParseFrame(marker, frame.bytes, frame.frameLength, payload.data(), &length)) std::abort();
    return true;
  };
  size_t at = 0;
  for (size_t i = 0; at < streamSize; ++i) {
    size_t chunk = sizesCount > 0 ? static_cast<size_t>(sizes[i % sizesCount]) + 1 : streamSize;
    if (chunk > streamSize - at) chunk = streamSize - at;
    reassembler.Feed(stream + at, chunk, sink);
    if (reassembler.dataCount() >= tb::link::kDiscardAt) std::abort();
    at += chunk;
  }

  // The frame check on the raw input, with an exact-size copy.
  char marker[tb::link::kMarkerBuffer] = {};
  std::vector<char> payload(tb::link::kReceivedPayloadBuffer, 0);
  int length = 0;
  std::vector<uint8_t> exact(stream, stream + streamSize);
  if (!exact.empty()) tb::link::ParseFrame(marker, exact.data(), exact.size(), payload.data(), &length);
  return 0;
}
