/*
 * Plays the far end of a serial line on a pseudo-terminal. The constructor opens the master, puts
 * the line in raw mode and starts Serve, which gathers bytes, cuts them into frames with
 * FrameLengthOf and writes the prepared reply for each. Serve runs until stop() makes the stop
 * descriptor readable.
 */
#include "bench/support/pty_frame_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace benchsupport {

size_t FrameLengthOf(const std::string& bytes) {
  if (bytes.size() < 4 || bytes[0] != 0x02) return 0;
  size_t body = 0;
  for (int i = 1; i <= 3; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    // Each byte holds two decimal digits, one per nibble: 0x00 0x01 0x25 gives 0, then 1, then 1 *
    // 100 + 25 = 125, a frame of 131 bytes in all.
    body = body * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  }
  return body + 6;  // STX, three length bytes, ETX and the check byte
}

PtyFramePeer::PtyFramePeer(std::string replyFrame) : reply_(std::move(replyFrame)) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  const char* slave = nullptr;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (slave = ::ptsname(master)) == nullptr ||
      std::strncmp(slave, "/dev/", 5) != 0) {
    ::close(master);
    return;
  }
  // Skips the five characters of "/dev/" checked above.
  portName_ = slave + 5;
  keepOpenFd_ = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios line{};
  // Raw mode matters: a line in its default mode would echo the replies back to the master and
  // translate some control bytes.
  if (keepOpenFd_ < 0 || ::tcgetattr(keepOpenFd_, &line) != 0) {
    ::close(master);
    return;
  }
  ::cfmakeraw(&line);
  ::tcsetattr(keepOpenFd_, TCSANOW, &line);
  // Set only once the line is ready, and before Serve polls it. On the earlier failures it stays
  // -1, and the destructor still closes keepOpenFd_.
  masterFd_ = master;
  if (!serving_.Start([this] { Serve(); })) {
    ::close(master);
    masterFd_ = -1;
  }
}

PtyFramePeer::~PtyFramePeer() {
  stop();
  for (int fd : {masterFd_, keepOpenFd_})
    if (fd >= 0) ::close(fd);
}

void PtyFramePeer::stop() { serving_.Stop(); }

void PtyFramePeer::Serve() {
  std::string received;
  char chunk[16 * 1024];
  for (;;) {
    pollfd waits[2] = {{masterFd_, POLLIN, 0}, {serving_.stopFd(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
    if (n <= 0) continue;
    received.append(chunk, static_cast<size_t>(n));
    // Bytes before a frame's head are dropped; every complete frame gets the reply.
    for (;;) {
      const size_t head = received.find('\x02');
      if (head == std::string::npos) {
        received.clear();
        break;
      }
      received.erase(0, head);
      const size_t length = FrameLengthOf(received);
      // An incomplete frame stays in received until more bytes arrive.
      if (length == 0 || received.size() < length) break;
      // The frame goes as a whole, so a 0x02 inside its body is not taken for a new head.
      received.erase(0, length);
      size_t sent = 0;
      while (sent < reply_.size()) {
        const ssize_t w = ::write(masterFd_, reply_.data() + sent, reply_.size() - sent);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
      }
      answered_.fetch_add(1);
    }
  }
}

}  // namespace benchsupport
