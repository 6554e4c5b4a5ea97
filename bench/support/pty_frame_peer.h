// The serial terminal of the benchmarks: the far end of a pseudo-terminal that answers every
// complete frame it reads with a frame prepared once, in one write. Nothing else runs per frame,
// so a benchmark's ratio measures the line's user and not the peer.
#pragma once

#include <atomic>
#include <string>

#include "bench/support/serving_thread.h"

namespace benchsupport {

class PtyFramePeer {
 public:
  explicit PtyFramePeer(std::string replyFrame);
  ~PtyFramePeer();
  PtyFramePeer(const PtyFramePeer&) = delete;
  PtyFramePeer& operator=(const PtyFramePeer&) = delete;

  bool ready() const { return masterFd_ >= 0; }
  // The line's kernel name ("pts/N") and its path.
  const std::string& portName() const { return portName_; }
  std::string devicePath() const { return "/dev/" + portName_; }
  long framesAnswered() const { return answered_.load(); }
  void stop();

 private:
  void Serve();

  std::string reply_;
  std::string portName_;
  int masterFd_ = -1;
  int keepOpenFd_ = -1;  // the peer's own opening of the line, so the far end never hangs up
  std::atomic<long> answered_{0};
  ServingThread serving_;  // last: stopped before the members Serve reads go
};

// A frame's total length from its first bytes (STX, three packed-BCD length bytes), or 0 when
// fewer than four bytes are given or the first is not STX.
size_t FrameLengthOf(const std::string& bytes);

}  // namespace benchsupport
