#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tb::net {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::set() {
  set_.store(true);
  const uint64_t one = 1;
  if (fd_ >= 0) {
    ssize_t ignored = ::write(fd_, &one, sizeof one);
    (void)ignored;
  }
}

bool StopSignal::sleepFor(int ms) const {
  if (isSet()) return true;
  pollfd wait{fd_, POLLIN, 0};
  ::poll(&wait, fd_ >= 0 ? 1 : 0, ms);
  return isSet();
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Wait WaitFor(int fd, short events, int timeoutMs, const StopSignal* stop) {
  pollfd fds[2] = {{fd, events, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
  for (;;) {
    if (stop != nullptr && stop->isSet()) return Wait::kStopped;
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kError;
    if (stop != nullptr && stop->isSet()) return Wait::kStopped;
    if (n == 0) return Wait::kTimeout;
    if (fds[0].revents != 0) return Wait::kReady;  // errors and hang-ups show in the next call
  }
}

bool ParseIPv4(std::string_view text, in_addr* out) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    unsigned part = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      part = part * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || part > 255) return false;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  if (out != nullptr) out->s_addr = htonl(value);
  return true;
}

std::string FormatIPv4(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

sockaddr_in MakeAddress(in_addr address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

bool ResolveIPv4(const char* hostOrAddress, in_addr* out) {
  if (hostOrAddress == nullptr || hostOrAddress[0] == '\0') return false;
  if (ParseIPv4(hostOrAddress, out)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostOrAddress, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

std::string LastErrorText() { return std::strerror(errno); }

namespace {

bool BindTo(int fd, const std::string& bindAddress, int port, std::string* error) {
  in_addr address{};
  address.s_addr = htonl(INADDR_ANY);
  if (!bindAddress.empty() && !ParseIPv4(bindAddress, &address)) {
    if (error) *error = "bind: not an IPv4 address: " + bindAddress;
    return false;
  }
  sockaddr_in local = MakeAddress(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    if (error) *error = "bind: " + LastErrorText();
    return false;
  }
  return true;
}

bool SetFlag(int fd, int level, int option) {
  int on = 1;
  return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

}  // namespace

Socket OpenUdp(const std::string& bindAddress, int port, bool broadcast, std::string* error) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    if (error) *error = "socket: " + LastErrorText();
    return s;
  }
  if (broadcast && !SetFlag(s.fd(), SOL_SOCKET, SO_BROADCAST)) {
    if (error) *error = "socket: " + LastErrorText();
    return Socket();
  }
  if (port > 0) {
    SetFlag(s.fd(), SOL_SOCKET, SO_REUSEADDR);
    if (!BindTo(s.fd(), bindAddress, port, error)) return Socket();
  } else if (!bindAddress.empty() && !BindTo(s.fd(), bindAddress, 0, error)) {
    return Socket();
  }
  return s;
}

Socket ListenTcp(const std::string& bindAddress, int port, int backlog, std::string* error) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    if (error) *error = "socket: " + LastErrorText();
    return s;
  }
  SetFlag(s.fd(), SOL_SOCKET, SO_REUSEADDR);
  if (!BindTo(s.fd(), bindAddress, port, error)) return Socket();
  if (::listen(s.fd(), backlog) != 0) {
    if (error) *error = "listen: " + LastErrorText();
    return Socket();
  }
  return s;
}

Wait Accept(int listenFd, const StopSignal* stop, Socket* connection, sockaddr_in* peer) {
  Wait w = WaitFor(listenFd, POLLIN, -1, stop);
  if (w != Wait::kReady) return w;
  socklen_t length = sizeof *peer;
  int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return Wait::kError;
  *connection = Socket(fd);
  return Wait::kReady;
}

Socket ConnectTcp(const sockaddr_in& to, const std::string& localAddress, int timeoutMs, const StopSignal* stop,
                  std::string* error) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) {
    if (error) *error = "socket: " + LastErrorText();
    return s;
  }
  if (!localAddress.empty() && !BindTo(s.fd(), localAddress, 0, error)) return Socket();
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      if (error) *error = "connect: " + LastErrorText();
      return Socket();
    }
    Wait w = WaitFor(s.fd(), POLLOUT, timeoutMs, stop);
    if (w != Wait::kReady) {
      if (error) *error = w == Wait::kTimeout ? "connect: timed out" : "connect: stopped";
      return Socket();
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
      if (error) *error = std::string("connect: ") + std::strerror(failure != 0 ? failure : errno);
      return Socket();
    }
  }
  return s;
}

size_t SendAll(int fd, const void* data, size_t size, int timeoutMs, const StopSignal* stop) {
  const char* bytes = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd, POLLOUT, timeoutMs, stop) == Wait::kReady) continue;
    }
    break;
  }
  return sent;
}

ssize_t ReceiveSome(int fd, void* buffer, size_t size, int timeoutMs, const StopSignal* stop) {
  for (;;) {
    switch (WaitFor(fd, POLLIN, timeoutMs, stop)) {
      case Wait::kReady: break;
      case Wait::kTimeout: return kTimedOut;
      case Wait::kStopped: return kStopped;
      case Wait::kError: return kFailed;
    }
    ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return kFailed;
  }
}

ssize_t ReceiveDatagram(int fd, void* buffer, size_t size, sockaddr_in* from, const StopSignal* stop) {
  for (;;) {
    switch (WaitFor(fd, POLLIN, -1, stop)) {
      case Wait::kReady: break;
      case Wait::kStopped: return kStopped;
      default: return kFailed;
    }
    socklen_t length = sizeof *from;
    ssize_t n = ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from), &length);
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return kFailed;
  }
}

bool SendDatagram(int fd, const void* data, size_t size, const sockaddr_in& to) {
  ssize_t n = ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(size);
}

}  // namespace tb::net
