/*
 * Serves prepared HTTP replies on one thread, one connection at a time. The constructor builds the
 * whole reply, binds the socket and starts Serve, which accepts a client and hands it to
 * ServeConnection; that cuts the byte stream into requests and passes each body to Answer. Both
 * loops poll the stop descriptor beside their own, so stop() ends them even while a client stays
 * connected and idle.
 */
#include "bench/support/prepared_http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace benchsupport {
namespace {

constexpr std::string_view kPlaceholder = "{{XchgId}}";
constexpr size_t kExchangeIdLength = 32;
constexpr size_t kRequestLimit = 1 << 20;

// Content-Length of a request head (its lines up to the empty one), or -1 when it has none.
long ContentLength(std::string_view head) {
  // The leading line break ties the match to the start of a header line, so the name cannot match
  // inside another header's value.
  constexpr std::string_view kName = "\r\ncontent-length:";
  for (size_t at = 0; at + kName.size() <= head.size(); ++at) {
    if (strncasecmp(head.data() + at, kName.data(), kName.size()) == 0)
      return std::strtol(head.data() + at + kName.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

PreparedHttpPeer::PreparedHttpPeer(const char* host, const std::string& replyBody) : host_(host) {
  std::string body = replyBody;
  const size_t placeholder = body.find(kPlaceholder);
  // The 10-character placeholder becomes 32 zeros before the length is taken, so Content-Length
  // already fits the filled-in reply.
  if (placeholder != std::string::npos) body.replace(placeholder, kPlaceholder.size(), kExchangeIdLength, '0');
  reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/xml;charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
  // reply_ holds only the head here, so its size plus the position in the body is the slot's
  // offset in the full buffer.
  if (placeholder != std::string::npos) exchangeIdSlot_ = reply_.size() + placeholder;
  reply_ += body;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  const int one = 1;
  if (fd < 0 || ::inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127 ||  // loopback only
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // Set before the thread starts, because Serve polls it; taken back if the start fails, so that
  // ready() reports false.
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  if (!serving_.Start([this] { Serve(); })) {
    ::close(fd);
    listenFd_ = -1;
  }
}

PreparedHttpPeer::~PreparedHttpPeer() {
  // The thread must be done before the descriptor it polls is closed.
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string PreparedHttpPeer::url() const { return "http://" + host_ + ":" + std::to_string(port_); }

std::string PreparedHttpPeer::firstRequestBody() const {
  std::lock_guard<std::mutex> hold(firstLock_);
  return firstRequest_;
}

void PreparedHttpPeer::stop() { serving_.Stop(); }

void PreparedHttpPeer::Serve() {
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {serving_.stopFd(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Further clients wait in the listen backlog until this one is finished.
    ServeConnection(fd);
    ::close(fd);
  }
}

void PreparedHttpPeer::ServeConnection(int fd) {
  std::vector<char> received;
  received.reserve(64 * 1024);
  char chunk[16 * 1024];
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {serving_.stopFd(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return;  // the client closed the connection
    received.insert(received.end(), chunk, chunk + n);
    // Every complete request in what has arrived gets its answer.
    for (;;) {
      const std::string_view text(received.data(), received.size());
      const size_t headEnd = text.find("\r\n\r\n");
      if (headEnd == std::string_view::npos) break;
      // The two extra bytes keep the last header's line break in the head.
      const long length = ContentLength(text.substr(0, headEnd + 2));
      const size_t bodyStart = headEnd + 4;
      // A missing, zero or negative length counts as a request without a body.
      const size_t bodyLength = length > 0 ? static_cast<size_t>(length) : 0;
      if (bodyStart + bodyLength > kRequestLimit) return;
      // With the head's end at 100 and a length of 20, the body starts at 104 and the request
      // needs 124 bytes. Until then the outer loop reads on.
      if (text.size() < bodyStart + bodyLength) break;
      Answer(fd, received.data() + bodyStart, bodyLength);
      // Erased only after Answer, whose body pointer leads into this buffer. Bytes beyond the
      // request stay as the start of the next one.
      received.erase(received.begin(), received.begin() + static_cast<long>(bodyStart + bodyLength));
    }
  }
}

void PreparedHttpPeer::Answer(int fd, const char* body, size_t bodyLength) {
  const std::string_view request(body, bodyLength);
  // Only this thread raises the count, and only after a full reply, so later requests skip the
  // lock and the copy.
  if (answered_.load() == 0) {
    std::lock_guard<std::mutex> hold(firstLock_);
    firstRequest_.assign(request);
  }
  // 0 can mean no slot because the status line and headers always come before the body.
  if (exchangeIdSlot_ != 0) {
    const size_t open = request.find("<XchgId>");
    const size_t start = open == std::string_view::npos ? open : open + 8;
    const size_t close = start == std::string_view::npos ? start : request.find("</XchgId>", start);
    // An identification of another length is not copied, which keeps the write inside the slot.
    if (close != std::string_view::npos && close - start == kExchangeIdLength)
      std::memcpy(reply_.data() + exchangeIdSlot_, body + start, kExchangeIdLength);
  }
  size_t sent = 0;
  while (sent < reply_.size()) {
    // send may take only part of the reply, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed connection into an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  answered_.fetch_add(1);
}

}  // namespace benchsupport
