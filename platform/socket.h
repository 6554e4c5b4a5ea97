// IPv4 sockets for the LAN threads: every wait has a time-out and also ends when a stop signal is
// set, sends never raise SIGPIPE, listeners reuse their address, and addresses are parsed strictly.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace tb::net {

// An eventfd that wakes every wait given it once set, and stays set.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void set();
  bool isSet() const { return set_.load(); }
  int fd() const { return fd_; }
  // Sleeps up to ms; true when the signal was set meanwhile (or before).
  bool sleepFor(int ms) const;

 private:
  int fd_;
  std::atomic<bool> set_{false};
};

// Owns one descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void close();

 private:
  int fd_ = -1;
};

enum class Wait { kReady, kTimeout, kStopped, kError };

// Waits until fd has one of events (POLLIN, POLLOUT), the time is up (a negative time-out waits
// without limit) or stop is set (stop may be null).
Wait WaitFor(int fd, short events, int timeoutMs, const StopSignal* stop);

// Dotted-quad text with exactly four decimal parts of 0..255 and nothing else.
bool ParseIPv4(std::string_view text, in_addr* out);
std::string FormatIPv4(in_addr address);
sockaddr_in MakeAddress(in_addr address, int port);
// A dotted quad, or a host name resolved (getaddrinfo) to its first IPv4 address.
bool ResolveIPv4(const char* hostOrAddress, in_addr* out);

// Results of the reads and sends below besides a byte count.
inline constexpr ssize_t kPeerClosed = 0;
inline constexpr ssize_t kFailed = -1;
inline constexpr ssize_t kTimedOut = -2;
inline constexpr ssize_t kStopped = -3;

// A UDP socket, with broadcasting allowed when asked; bound to bindAddress (empty: every local
// address) at port when port > 0. error receives "socket: ..." or "bind: ..." on failure.
Socket OpenUdp(const std::string& bindAddress, int port, bool broadcast, std::string* error);
// A listening TCP socket with SO_REUSEADDR on bindAddress (empty: every local address).
Socket ListenTcp(const std::string& bindAddress, int port, int backlog, std::string* error);
// Accepts one connection; kReady fills connection and peer.
Wait Accept(int listenFd, const StopSignal* stop, Socket* connection, sockaddr_in* peer);
// Connects within timeoutMs, from localAddress when given (port chosen by the system).
Socket ConnectTcp(const sockaddr_in& to, const std::string& localAddress, int timeoutMs, const StopSignal* stop,
                  std::string* error);

// Sends every byte (MSG_NOSIGNAL) within timeoutMs per wait; the number of bytes sent, which is
// less than size on a failure, time-out or stop.
size_t SendAll(int fd, const void* data, size_t size, int timeoutMs, const StopSignal* stop);
// One read of at most size bytes: a byte count, kPeerClosed, kFailed, kTimedOut or kStopped.
ssize_t ReceiveSome(int fd, void* buffer, size_t size, int timeoutMs, const StopSignal* stop);
// One datagram of at most size bytes (a longer one is cut), waiting until one comes or stop.
ssize_t ReceiveDatagram(int fd, void* buffer, size_t size, sockaddr_in* from, const StopSignal* stop);
bool SendDatagram(int fd, const void* data, size_t size, const sockaddr_in& to);

// strerror of errno as a string, for the failure lines.
std::string LastErrorText();

}  // namespace tb::net
