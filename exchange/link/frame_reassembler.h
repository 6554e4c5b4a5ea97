// Reassembles frames from the bytes of the serial line as they arrive, resynchronising after
// garbage, a cut or corrupt frame, a corrupt length, or a head whose announced length is never
// met while a complete frame follows it. Owned by one receive thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tb::link {

constexpr size_t kReadChunk = 66560;     // most bytes taken from one read
constexpr size_t kHeldLimit = 133120;    // accumulation buffer
constexpr size_t kDiscardAt = 66560;     // held bytes without a complete frame are thrown away
constexpr size_t kMinimumHeld = 17;      // no frame with a reply marker is shorter

struct CheckedFrame {
  const char* marker;    // NUL-terminated, as the body names it
  const char* payload;   // NUL-terminated
  int length;            // payload bytes
  const uint8_t* bytes;  // the whole frame on the line
  size_t frameLength;
};

class FrameReassembler {
 public:
  // Receives each frame that passed its checks, in order; false stops parsing at once (the port
  // was closed under the receive thread).
  using FrameSink = std::function<bool(const CheckedFrame&)>;

  FrameReassembler();
  // Takes the bytes of one read and parses everything complete. False when the sink stopped.
  bool Feed(const uint8_t* bytes, size_t count, const FrameSink& sink);
  size_t dataCount() const { return dataCount_; }

 private:
  bool Parse(const FrameSink& sink);
  // First position at or after from that opens a frame head: STX, then "/*" four bytes on.
  bool FindHead(size_t from, size_t* at) const;
  // As FindHead, and the ETX is where the head's length puts it.
  bool FindHeadWithEtx(size_t from, size_t* at) const;
  // As FindHeadWithEtx, and the whole frame with its check byte is held and the check byte is
  // right.
  bool FindValidFrame(size_t from, size_t* at) const;
  void DropFront(size_t count);
  void DiscardAll();

  std::vector<uint8_t> held_;  // g_pRecvData: the first dataCount_ bytes are valid
  size_t dataCount_ = 0;
  std::vector<char> payload_;
};

}  // namespace tb::link
