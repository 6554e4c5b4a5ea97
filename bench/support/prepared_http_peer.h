// The LAN terminal of the benchmarks: an HTTP peer on a loopback address that answers every POST
// from a reply prepared once (status line, headers and body in one buffer, sent with one write on
// a TCP_NODELAY socket). It starts no thread per request and writes no file, so a benchmark's ratio
// measures the library and not the peer.
//
// A reply prepared with an exchange identification slot ("<XchgId>" followed by 32 characters)
// gets the request's own identification copied into that slot, so the library takes the reply as
// the answer to the request it sent.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "bench/support/serving_thread.h"

namespace benchsupport {

class PreparedHttpPeer {
 public:
  // Listens on host (a 127.0.0.0/8 address) at a port of the system's choosing.
  PreparedHttpPeer(const char* host, const std::string& replyBody);
  ~PreparedHttpPeer();
  PreparedHttpPeer(const PreparedHttpPeer&) = delete;
  PreparedHttpPeer& operator=(const PreparedHttpPeer&) = delete;

  bool ready() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  std::string url() const;
  // The body of the first request answered (copied once, for the bare side to send).
  std::string firstRequestBody() const;
  long requestsAnswered() const { return answered_.load(); }
  void stop();

 private:
  void Serve();
  // Serves the requests of one connection until the client closes it.
  void ServeConnection(int fd);
  void Answer(int fd, const char* body, size_t bodyLength);

  std::string host_;
  std::string reply_;           // status line, headers and body; only the serving thread writes it
  size_t exchangeIdSlot_ = 0;   // offset of the 32 identification characters in reply_, 0 if none
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<long> answered_{0};
  mutable std::mutex firstLock_;  // guards firstRequest_
  std::string firstRequest_;
  ServingThread serving_;  // last: stopped before the members Serve reads go
};

}  // namespace benchsupport
