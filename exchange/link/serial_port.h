// The serial port object: one termios device opened from its kernel name, with an optional
// receive thread that reassembles frames and hands them on. Writes are serialised; closing stops
// and joins the receive thread, or, when the receive thread closes its own port from a callback,
// lets the thread finish and free the object itself.
//
// An open port is this program's alone, whoever runs it: TIOCEXCL keeps other users' opens out,
// and an exclusive flock on the device, which root does not pass either, keeps out every other
// program that takes it (every program of this library). The lock goes with the device's last
// descriptor, so a receive thread that still reads the line keeps it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "exchange/link/frame_reassembler.h"
#include "platform/sync.h"

namespace tb::link {

constexpr int kPortNameBuffer = 64;
constexpr size_t kWriteChunk = 4096;
constexpr int kWriteChunkPauseMs = 100;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kThreadStopWaitMs = 2000;

// A kernel tty name: letters, digits, '_', '-' and '.', or "pts/" and digits; never "..", never a
// leading '.', at most 31 characters. Anything else could name a file outside /dev.
bool IsKernelPortName(const char* name);

// What an opening came to.
enum class PortOpening {
  kOpened,
  kHeldElsewhere,  // another program holds the port (its lock, or its TIOCEXCL for another user)
  kFailed,         // no such device, not a tty, a name that is no kernel tty name, no thread ...
};

class Serial : public std::enable_shared_from_this<Serial> {
 public:
  // Null when the object's stop event cannot be made.
  static std::shared_ptr<Serial> Create(bool threaded);
  ~Serial();
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  // Opens /dev/<portName> (a kernel name only), takes the port for this program, discards what
  // came on the line before and, for a threaded object, starts ReadThread.
  PortOpening Open(const char* portName);
  // Discards what either direction holds.
  bool Setup();
  // Raw line, 115200 baud, 8 data bits, no parity, one stop bit.
  bool ApplyLineSettings();
  void Close();
  // Closes a port that this program gives back because nothing of it uses the port any more:
  // unlike Close, the end of the receive thread does not tell the exchanges on the line that it
  // closed (none of this program awaits a reply on it, and one that is about to send on it must
  // not be ended for this closing).
  void CloseUnused();
  bool IsOpen() const { return open_.load(); }
  bool threaded() const { return threaded_; }
  // The run flag: the receive thread runs while it is set.
  bool running() const { return runFlag_.load(); }
  const char* portName() const { return portName_; }

  // Bytes written, or -1 when the port is not open. Fewer than length means the line did not
  // take the rest within the write time-out.
  long Write(const void* data, size_t length);
  // Discards what the driver holds in its receive queue.
  void PurgeInput();
  // Port without receive thread: waits up to timeoutMs for bytes and reads at most capacity.
  // The count read (0 when the time passed), or -1 when the port is closed or hung up.
  int ReadAvailable(uint8_t* buffer, size_t capacity, int timeoutMs);

  // Port with receive thread: the next checked frame goes to the waiter instead of the dispatch.
  // Arm before writing the request, so a fast reply is not missed.
  void ArmFrameTap();
  // Waits up to timeoutMs for the tapped frame; false on time-out or when the thread ended.
  bool WaitTappedFrame(std::vector<uint8_t>* frame, int timeoutMs);
  void DisarmFrameTap();

  // An eventfd that becomes readable once a "/*discover*/" frame has been handed on (the answer
  // to a probe of the port watcher); ForgetDiscoveryFrames makes it unreadable again.
  int discoveryFrameEvent() const { return discoveryFd_; }
  void ForgetDiscoveryFrames();

  // The receive thread's kernel thread id (0 when none), for tests that watch its CPU time.
  int readThreadId() const { return readThreadTid_.load(); }

 private:
  Serial(bool threaded, int stopFd, int discoveryFd);
  void ReadThread();
  bool EndThread();
  bool OfferToTap(const CheckedFrame& frame);
  bool DispatchFrame(const CheckedFrame& frame);
  void ReleaseDeviceLocked();

  const bool threaded_;
  const int stopFd_;  // eventfd: wakes the receive thread or a synchronous reader to stop
  const int discoveryFd_;  // eventfd: counts the "/*discover*/" frames handed on
  char portName_[kPortNameBuffer] = {};  // written by Open before any thread starts

  std::atomic<int> fd_{-1};
  std::atomic<bool> open_{false};
  std::atomic<bool> runFlag_{false};
  std::atomic<int> readThreadTid_{0};
  std::atomic<bool> announceLineClosed_{true};  // the receive thread's end is told to the exchanges

  std::mutex lifecycleLock_;  // serialises Open, Close and EndThread (thread_, threadFinished_)
  std::mutex ioLock_;  // guards writes to the device and the closing of fd_, and the two below
  bool threadExited_ = true;    // the receive thread has left and touches the device no more
  bool closeFdOnExit_ = false;  // Close handed the device to the still-running thread

  std::mutex readLock_;  // held by a synchronous reader; Close takes it before closing fd_

  std::thread thread_;  // joined by Close, or detached by the thread when it frees the object
  std::shared_ptr<Event> threadFinished_;
  std::atomic<std::thread::id> threadId_{};

  std::mutex tapLock_;  // guards tapArmed_, tapReady_ and tapFrame_
  std::condition_variable tapChanged_;
  bool tapArmed_ = false;
  bool tapReady_ = false;
  std::vector<uint8_t> tapFrame_;
};

}  // namespace tb::link
