#include "hostile_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostile {
namespace {

constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEtx = 0x03;

void Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Filled(const std::string& text, const std::string& exchangeId) {
  std::string out = text;
  const std::string mark = "{{XchgId}}";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + exchangeId.size()))
    out.replace(at, mark.size(), exchangeId);
  return out;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllTo(int fd, const std::string& bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// Waits for fd to be readable; false when the stop pipe fired first.
bool WaitReadable(int fd, int stopFd, int timeoutMs = -1) {
  pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  const int ready = ::poll(waits, 2, timeoutMs);
  return ready > 0 && waits[1].revents == 0 && waits[0].revents != 0;
}

const Step& StepFor(const std::vector<Step>& steps, int request) {
  static const Step kNone;
  if (steps.empty()) return kNone;
  return steps[std::min(static_cast<size_t>(request), steps.size() - 1)];
}

int DecodeLength(const unsigned char* b) {
  int n = 0;
  for (int i = 0; i < 3; ++i) n = n * 100 + (b[i] >> 4) * 10 + (b[i] & 0x0F);
  return n;
}

}  // namespace

Write Raw(const std::string& text) {
  return [text](const std::string& exchangeId) { return Filled(text, exchangeId); };
}

Write Joined(std::vector<Write> parts) {
  return [parts](const std::string& exchangeId) {
    std::string out;
    for (const Write& part : parts) out += part(exchangeId);
    return out;
  };
}

Write Cut(Write whole, size_t count) {
  return [whole, count](const std::string& exchangeId) { return whole(exchangeId).substr(0, count); };
}

Write HttpResponse(const std::string& body, int status) {
  return [body, status](const std::string& exchangeId) {
    const std::string text = Filled(body, exchangeId);
    return "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: application/xml\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
  };
}

Write HttpChunkedHead() {
  return Raw("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n"
             "Connection: close\r\n\r\n");
}

Write HttpChunk(const std::string& text) {
  return [text](const std::string& exchangeId) {
    const std::string filled = Filled(text, exchangeId);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", filled.size());
    return size + filled + "\r\n";
  };
}

Write HttpLastChunk() { return Raw("0\r\n\r\n"); }

Write SerialFrame(const std::string& marker, const std::string& payload, const std::string& fault) {
  return [marker, payload, fault](const std::string& exchangeId) {
    const std::string body = marker + Filled(payload, exchangeId);
    const int n = static_cast<int>(body.size());
    unsigned char length[3];
    for (int i = 0, scale = 10000; i < 3; ++i, scale /= 100) {
      const int pair = n / scale % 100;
      length[i] = static_cast<unsigned char>((pair / 10) << 4 | (pair % 10));
    }
    if (fault == "too_long") length[0] = length[1] = length[2] = 0x99;
    std::string frame(1, static_cast<char>(kStx));
    frame.append(reinterpret_cast<const char*>(length), 3);
    frame += body;
    frame += static_cast<char>(kEtx);
    unsigned char check = 0;
    for (size_t i = 1; i < frame.size(); ++i) check ^= static_cast<unsigned char>(frame[i]);
    if (fault == "bad_lrc") check ^= 0xFF;
    frame += static_cast<char>(check);
    return frame;
  };
}

std::string ExchangeIdOf(const std::string& request) {
  const size_t open = request.find("<XchgId>");
  if (open == std::string::npos) return "";
  const size_t close = request.find("</XchgId>", open);
  return close == std::string::npos ? "" : request.substr(open + 8, close - open - 8);
}

// ---- LAN ----

LanPeer::LanPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LanPeer::~LanPeer() {
  if (stopPipe_[1] >= 0 && ::write(stopPipe_[1], "x", 1) != 1) std::abort();
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> LanPeer::exchangeIds() const {
  std::lock_guard<std::mutex> hold(receivedLock_);
  return received_;
}

void LanPeer::Run() {
  while (WaitReadable(listener_, stopPipe_[0])) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    ::close(connection);
  }
}

void LanPeer::Answer(int connection) {
  // The request: headers, then Content-Length bytes of body.
  std::string request;
  size_t bodyAt = std::string::npos;
  size_t wanted = 0;
  char buffer[65536];
  while (bodyAt == std::string::npos || request.size() < bodyAt + wanted) {
    if (!WaitReadable(connection, stopPipe_[0])) return;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
    if (bodyAt == std::string::npos && (bodyAt = request.find("\r\n\r\n")) != std::string::npos) {
      bodyAt += 4;
      const size_t header = request.find("Content-Length:");
      wanted = header == std::string::npos ? 0 : std::strtoul(request.c_str() + header + 15, nullptr, 10);
    }
  }
  const Step& step = StepFor(steps_, requests_.fetch_add(1));
  const std::string exchangeId = ExchangeIdOf(request.substr(bodyAt));
  {
    std::lock_guard<std::mutex> hold(receivedLock_);
    received_.push_back(exchangeId);
  }
  if (step.writes.empty()) {  // silent: hold the connection until the test ends
    WaitReadable(stopPipe_[0], stopPipe_[0]);
    return;
  }
  Sleep(step.delayMs);
  for (size_t i = 0; i < step.writes.size(); ++i) {
    if (i > 0) Sleep(step.pauseMs);
    if (!WriteAll(connection, step.writes[i](exchangeId))) return;
  }
}

// ---- serial ----

SerialPeer::SerialPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  const char* name = ::ptsname(master_);
  ptyName_ = name != nullptr ? std::string(name).substr(5) : "";  // without "/dev/"
  thread_ = std::thread([this] { Run(); });
}

SerialPeer::~SerialPeer() {
  if (stopPipe_[1] >= 0 && ::write(stopPipe_[1], "x", 1) != 1) std::abort();
  if (thread_.joinable()) thread_.join();
  HangUp();
  for (int fd : {stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

void SerialPeer::HangUp() {
  std::lock_guard<std::mutex> hold(fdLock_);
  for (int* fd : {&master_, &slave_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void SerialPeer::Run() {
  std::string held;
  char buffer[65536];
  for (;;) {
    int master;
    {
      std::lock_guard<std::mutex> hold(fdLock_);
      master = master_;
    }
    if (master < 0 || !WaitReadable(master, stopPipe_[0])) return;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) {
      Sleep(20);  // the library has the line closed for now
      continue;
    }
    held.append(buffer, static_cast<size_t>(n));
    // Every complete request frame gets its step.
    for (;;) {
      const size_t start = held.find(static_cast<char>(kStx));
      if (start == std::string::npos) {
        held.clear();
        break;
      }
      held.erase(0, start);
      if (held.size() < 6) break;
      const size_t length = static_cast<size_t>(DecodeLength(reinterpret_cast<const unsigned char*>(held.data() + 1)));
      if (held.size() < length + 6) break;
      const std::string request = held.substr(4, length);
      held.erase(0, length + 6);
      const Step& step = StepFor(steps_, requests_.fetch_add(1));
      const std::string exchangeId = ExchangeIdOf(request);
      Sleep(step.delayMs);
      for (size_t i = 0; i < step.writes.size(); ++i) {
        if (i > 0) Sleep(step.pauseMs);
        if (!WriteAllTo(master, step.writes[i](exchangeId))) return;
      }
      if (step.hangUp) {
        Sleep(step.pauseMs);
        HangUp();
        return;
      }
    }
  }
}

}  // namespace hostile
