#include "exchange/link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_frame.h"
#include "platform/debug_output.h"
#include "platform/thread.h"
#include "runtime/log.h"

namespace tb::link {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

void SignalEvent(int eventFd) {
  const uint64_t one = 1;
  ssize_t ignored = ::write(eventFd, &one, sizeof one);
  (void)ignored;
}

void ClearEvent(int eventFd) {
  uint64_t value = 0;
  ssize_t ignored = ::read(eventFd, &value, sizeof value);  // non-blocking: nothing to clear is fine
  (void)ignored;
}

int MillisLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool IsKernelPortName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  const size_t length = strnlen(name, 32);
  if (length > 31) return false;
  const std::string_view text(name, length);
  if (text.find("..") != std::string_view::npos) return false;
  if (text.find('/') != std::string_view::npos) {
    // The one form with a slash: a pseudo-terminal, pts/<number>.
    if (text.substr(0, 4) != "pts/" || text.size() == 4) return false;
    for (char c : text.substr(4))
      if (c < '0' || c > '9') return false;
    return true;
  }
  for (char c : text)
    if (!IsNameCharacter(c)) return false;
  return true;
}

std::shared_ptr<Serial> Serial::Create(bool threaded) {
  const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd < 0) return nullptr;
  const int discoveryFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (discoveryFd < 0) {
    ::close(stopFd);
    return nullptr;
  }
  std::shared_ptr<Serial> port(new (std::nothrow) Serial(threaded, stopFd, discoveryFd));
  if (!port) {
    ::close(stopFd);
    ::close(discoveryFd);
  }
  return port;
}

Serial::Serial(bool threaded, int stopFd, int discoveryFd)
    : threaded_(threaded), stopFd_(stopFd), discoveryFd_(discoveryFd) {}

Serial::~Serial() {
  Close();
  if (thread_.joinable()) {
    // The receive thread frees the object itself when it held the last reference: it is at its
    // last step and touches nothing after this.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
  ::close(stopFd_);
  ::close(discoveryFd_);
  LogPrintf("\r\nUnInit()\n");
}

PortOpening Serial::Open(const char* portName) {
  if (IsOpen()) Close();
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  if (!IsKernelPortName(portName)) {
    LogPrintf("refused port name\n");
    return PortOpening::kFailed;
  }
  std::memset(portName_, 0, sizeof portName_);
  std::memcpy(portName_, portName, strnlen(portName, 31));
  const std::string path = std::string("/dev/") + portName_;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY ? PortOpening::kHeldElsewhere : PortOpening::kFailed;  // EBUSY: TIOCEXCL
  if (!::isatty(fd)) {
    ::close(fd);
    return PortOpening::kFailed;
  }
  // The lock first: a port another program holds is left exactly as it is.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? PortOpening::kHeldElsewhere : PortOpening::kFailed;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return PortOpening::kFailed;
  }
  // What came while this program did not hold the line was sent to no one here (another
  // program's reply that came late, say): the receive thread must not take it for its own.
  ::tcflush(fd, TCIFLUSH);
  ClearEvent(stopFd_);
  announceLineClosed_.store(true);
  {
    std::lock_guard<std::mutex> hold(ioLock_);
    fd_.store(fd);
    open_.store(true);
  }
  if (!threaded_) return PortOpening::kOpened;

  std::lock_guard<std::mutex> hold(ioLock_);
  if (threadExited_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();  // the thread of an earlier opening, already gone
    threadId_.store(std::thread::id());
  }
  if (!threadExited_ || thread_.joinable()) {
    // A thread of an earlier opening is still finishing.
    ReleaseDeviceLocked();
    return PortOpening::kFailed;
  }
  LogPrintf("receive thread run flag = true\n");
  runFlag_.store(true);
  threadExited_ = false;
  closeFdOnExit_ = false;
  threadFinished_ = std::make_shared<Event>(true, false);
  auto self = shared_from_this();
  auto finished = threadFinished_;
  try {
    thread_ = std::thread([self, finished]() mutable {
      tb::NameThisThread("tb-serial-rx");
      self->ReadThread();
      finished->set();
      self.reset();  // may free the object on this thread: nothing of it is touched after this
    });
  } catch (...) {
    runFlag_.store(false);
    threadExited_ = true;
    ReleaseDeviceLocked();
    return PortOpening::kFailed;
  }
  threadId_.store(thread_.get_id());
  pthread_setname_np(thread_.native_handle(), "tb-serial-read");
  return PortOpening::kOpened;
}

bool Serial::Setup() {
  const int fd = fd_.load();
  if (!IsOpen() || fd < 0) return false;
  return ::tcflush(fd, TCIOFLUSH) == 0;
}

bool Serial::ApplyLineSettings() {
  const int fd = fd_.load();
  if (!IsOpen() || fd < 0) return false;
  termios line{};
  if (::tcgetattr(fd, &line) != 0) return false;
  ::cfmakeraw(&line);
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  line.c_cflag |= CS8 | CLOCAL | CREAD;
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  if (::cfsetispeed(&line, B115200) != 0 || ::cfsetospeed(&line, B115200) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &line) == 0;
}

void Serial::ReleaseDeviceLocked() {
  open_.store(false);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void Serial::Close() {
  DebugOutput("\r\nClose()");
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  const bool wasOpen = open_.exchange(false);
  runFlag_.store(false);
  SignalEvent(stopFd_);
  EndThread();
  std::lock_guard<std::mutex> reader(readLock_);
  std::lock_guard<std::mutex> hold(ioLock_);
  const bool onReadThread = threadId_.load() == std::this_thread::get_id();
  if (fd_.load() < 0) return;
  if (threadExited_ || onReadThread) {
    // The receive thread is gone, or it is this thread, inside a callback: it touches the device
    // no more once the callback returns, as the run flag is clear.
    const int fd = fd_.exchange(-1);
    ::close(fd);
    if (wasOpen) LogPrintf("serial port device closed");
  } else {
    closeFdOnExit_ = true;  // still inside a long callback: the thread closes the device as it leaves
  }
}

void Serial::CloseUnused() {
  announceLineClosed_.store(false);
  Close();
}

bool Serial::EndThread() {
  if (!thread_.joinable()) return false;
  LogPrintf("EndThread()");
  runFlag_.store(false);
  SignalEvent(stopFd_);
  if (thread_.get_id() == std::this_thread::get_id()) return true;  // finishes after the callback
  if (threadFinished_ && threadFinished_->waitFor(std::chrono::milliseconds(kThreadStopWaitMs))) {
    thread_.join();
    threadId_.store(std::thread::id());
    LogPrintf("EndThread() called - this=%p", static_cast<void*>(this));
    LogPrintf("receive thread joined");
  }
  // Otherwise the thread is stuck in a host callback; it holds its own reference and ends later.
  return true;
}

long Serial::Write(const void* data, size_t length) {
  std::lock_guard<std::mutex> hold(ioLock_);
  const int fd = fd_.load();
  if (!IsOpen() || fd < 0) {
    LogPrintf("IsOpen():%s=false", portName_);
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t written = 0;
  while (written < length) {
    const size_t chunk = length - written < kWriteChunk ? length - written : kWriteChunk;
    if (written > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kWriteChunkPauseMs));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    size_t done = 0;
    while (done < chunk) {
      const ssize_t n = ::write(fd, bytes + written + done, chunk - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return static_cast<long>(written + done);
      pollfd wait{fd, POLLOUT, 0};
      const int left = MillisLeft(deadline);
      if (left == 0 || ::poll(&wait, 1, left) <= 0 || (wait.revents & (POLLERR | POLLHUP)) != 0)
        return static_cast<long>(written + done);
    }
    written += done;
  }
  return static_cast<long>(written);
}

void Serial::PurgeInput() {
  const int fd = fd_.load();
  if (!IsOpen() || fd < 0) return;
  // Nearly always nothing is waiting: a look costs less than a flush of the driver's queue.
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, 0) != 0) ::tcflush(fd, TCIFLUSH);
}

int Serial::ReadAvailable(uint8_t* buffer, size_t capacity, int timeoutMs) {
  std::lock_guard<std::mutex> hold(readLock_);
  const int fd = fd_.load();
  if (!IsOpen() || fd < 0) return -1;
  if (capacity == 0) return 0;
  pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  const int ready = ::poll(waits, 2, timeoutMs > 0 ? timeoutMs : 0);
  if (ready <= 0) return 0;
  if (waits[1].revents != 0 || !IsOpen()) return -1;
  const ssize_t n = ::read(fd, buffer, capacity);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // end of file or a hung-up line
}

void Serial::ForgetDiscoveryFrames() { ClearEvent(discoveryFd_); }

void Serial::ArmFrameTap() {
  std::lock_guard<std::mutex> hold(tapLock_);
  tapArmed_ = true;
  tapReady_ = false;
  tapFrame_.clear();
}

bool Serial::WaitTappedFrame(std::vector<uint8_t>* frame, int timeoutMs) {
  std::unique_lock<std::mutex> hold(tapLock_);
  const bool arrived = tapChanged_.wait_for(hold, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                            [this] { return tapReady_ || !runFlag_.load(); });
  const bool got = arrived && tapReady_;
  if (got && frame != nullptr) frame->swap(tapFrame_);
  tapArmed_ = false;
  tapReady_ = false;
  return got;
}

void Serial::DisarmFrameTap() {
  std::lock_guard<std::mutex> hold(tapLock_);
  tapArmed_ = false;
  tapReady_ = false;
}

bool Serial::OfferToTap(const CheckedFrame& frame) {
  std::lock_guard<std::mutex> hold(tapLock_);
  if (!tapArmed_ || tapReady_) return false;
  tapFrame_.assign(frame.bytes, frame.bytes + frame.frameLength);
  tapReady_ = true;
  tapChanged_.notify_all();
  return true;
}

bool Serial::DispatchFrame(const CheckedFrame& frame) {
  if (!OfferToTap(frame)) {
    const ReceivedFrame received{frame.marker, frame.payload, frame.length, portName_};
    if (std::strcmp(frame.marker, kMarkerCaspReply) == 0) {
      LogPrintf("RecvFrame:%s\n", PayloadForLog(std::string_view(frame.payload, frame.length)).c_str());
      DeliverSerialFrame(received);
    } else if (std::strcmp(frame.marker, kMarkerDiscover) == 0) {
      DeliverDiscoveryFrame(received);
      SignalEvent(discoveryFd_);  // handled: a probe that waits for its answer may give the port back
    } else {
      LogPrintf("RecvMsgType does not match, RecvBuf:%s\n",
                PayloadForLog(std::string_view(frame.payload, frame.length)).c_str());
    }
  }
  if (!IsOpen() || !runFlag_.load()) {
    LogPrintf("==>serial port closed or run flag clear\n");
    return false;
  }
  return true;
}

void Serial::ReadThread() {
  readThreadTid_.store(static_cast<int>(::syscall(SYS_gettid)));
  const int fd = fd_.load();
  std::vector<uint8_t> readBuffer(kReadChunk);
  FrameReassembler reassembler;
  const auto sink = [this](const CheckedFrame& frame) { return DispatchFrame(frame); };
  while (IsOpen() && runFlag_.load()) {
    // Sleeps in the kernel until bytes arrive or the stop event is signalled.
    pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents != 0 || !runFlag_.load()) break;
    if (waits[0].revents == 0) continue;
    const ssize_t n = ::read(fd, readBuffer.data(), readBuffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // End of file, or the line hung up (a pseudo-terminal whose other side closed).
      LogPrintf("read errno= %d, end of file= %d\n", n < 0 ? errno : 0, 1);
      runFlag_.store(false);
      break;
    }
    if (!reassembler.Feed(readBuffer.data(), static_cast<size_t>(n), sink)) break;
  }
  if (!IsOpen()) LogPrintf("serial port is not open\n");
  else LogPrintf("receive thread run flag= %d\n", runFlag_.load() ? 1 : 0);
  runFlag_.store(false);
  {
    std::lock_guard<std::mutex> hold(tapLock_);
    tapChanged_.notify_all();
  }
  // Nothing more arrives on this line: exchanges that await their reply here end now rather than
  // wait for their time-out.
  if (announceLineClosed_.load()) DeliverLineClosed(portName_);
  std::lock_guard<std::mutex> hold(ioLock_);
  threadExited_ = true;
  if (closeFdOnExit_) {
    const int owned = fd_.exchange(-1);
    if (owned >= 0) ::close(owned);
    closeFdOnExit_ = false;
  }
  readThreadTid_.store(0);
  LogPrintf("Return ReadThread\n");
}

}  // namespace tb::link
