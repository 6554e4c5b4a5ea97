#include "discovery/lan_exchange.h"

#include <cjson/cJSON.h>

#include <chrono>

#include "discovery/discovery_documents.h"
#include "platform/debug_output.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// What is left of the time to the deadline, never negative (0 makes a wait return at once).
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool IsCompleteDocument(const char* data, size_t length) {
  size_t skip = 0;
  while (skip < length && data[skip] >= 0x01 && data[skip] <= 0x20) ++skip;
  if (skip == length) return false;
  cJSON* parsed = cJSON_ParseWithLength(data + skip, length - skip);
  cJSON_Delete(parsed);
  return parsed != nullptr;
}

int ReadJsonReply(int fd, char* reply, size_t capacity, int timeoutMs, const tb::net::StopSignal* stop,
                  const char* logPrefix) {
  if (capacity == 0) return -1;
  const Clock::time_point deadline = DeadlineIn(timeoutMs);
  size_t total = 0;
  int emptyReads = 0;
  reply[0] = '\0';
  for (;;) {
    const size_t room = capacity - 1 - total;
    if (room == 0) return static_cast<int>(total);
    const ssize_t n =
        tb::net::ReceiveSome(fd, reply + total, room < kReplyPiece ? room : kReplyPiece, MsLeft(deadline), stop);
    if (n > 0) {
      total += static_cast<size_t>(n);
      reply[total] = '\0';
      if (IsCompleteDocument(reply, total)) {
        LogPrintf("\n[%s]cJSON_Parse%d true", logPrefix, static_cast<size_t>(n) == kReplyPiece ? 1 : 2);
        return static_cast<int>(total);
      }
    } else if (n == tb::net::kPeerClosed) {
      LogPrintf("\n[%s]peer closed: this read=%d,received=%zu", logPrefix, 0, total);
      if (++emptyReads >= kMaxReadsPerDocument) return static_cast<int>(total);
    } else {
      LogPrintf("\n[%s]read failed: this read=%d,received=%d", logPrefix, static_cast<int>(n), -1);
      return -1;
    }
  }
}

int TcpClient(const char* ip, int port, const char* data, size_t length, char* reply, size_t capacity,
              int* replyLength, const std::string& bindAddress, const tb::net::StopSignal* stop, int timeoutMs) {
  if (replyLength != nullptr) *replyLength = 0;
  const Clock::time_point deadline = DeadlineIn(timeoutMs);
  in_addr address{};
  std::string error;
  tb::net::Socket connection;
  if (tb::net::ResolveIPv4(ip, &address))
    connection = tb::net::ConnectTcp(tb::net::MakeAddress(address, port), bindAddress, MsLeft(deadline), stop, &error);
  else
    error = "cannot resolve the address";
  if (!connection.valid() ||
      tb::net::SendAll(connection.fd(), data, length, MsLeft(deadline), stop) != length) {
    LogPrintf("\n[TcpClient]result=%d,send length=%zu %s", -1, length, error.c_str());
    return -1;
  }
  const int got = ReadJsonReply(connection.fd(), reply, capacity, MsLeft(deadline), stop, "TcpClient");
  if (replyLength != nullptr) *replyLength = got;
  return 0;
}

int AuthTcpClient(tb::net::Socket* connection, char* reply, size_t capacity, int* replyLength,
                  const tb::net::StopSignal* stop, int timeoutMs) {
  if (connection == nullptr || !connection->valid()) {
    tb::DebugOutput("Error at socket():-1\n");
    return -1;
  }
  const int got = ReadJsonReply(connection->fd(), reply, capacity, timeoutMs, stop, "AuthTcpClient");
  if (replyLength != nullptr) *replyLength = got;
  connection->close();
  return 0;
}

DocumentRead ReceiveDocument(int fd, char* buffer, size_t capacity, size_t* length, const tb::net::StopSignal* stop) {
  size_t total = 0;
  *length = 0;
  if (capacity == 0) return DocumentRead::kFailed;
  const Clock::time_point deadline = DeadlineIn(kLanSocketTimeoutMs);
  buffer[0] = '\0';
  for (int reads = 0; reads < kMaxReadsPerDocument && total < capacity - 1; ++reads) {
    const ssize_t n = tb::net::ReceiveSome(fd, buffer + total, capacity - 1 - total, MsLeft(deadline), stop);
    if (n == tb::net::kPeerClosed) {
      tb::DebugOutput("[TcpServver] client disconnect...\n");
      LogPrintf("[TcpServver] client disconnect...\n");
      return DocumentRead::kPeerClosed;
    }
    if (n < 0) {
      tb::DebugOutput(n == tb::net::kTimedOut ? "[TcpServver]recv -1 timed out\n" : "[TcpServver]recv -1 failed or stopped\n");
      return DocumentRead::kFailed;
    }
    total += static_cast<size_t>(n);
    buffer[total] = '\0';
    *length = total;
    if (IsCompleteDocument(buffer, total)) break;
  }
  return DocumentRead::kDocument;
}

bool SendUDPSingleAgain(const char* ip, int port, const char* constant, const std::string& bindAddress) {
  std::string error;
  tb::net::Socket s = tb::net::OpenUdp(bindAddress, 0, false, &error);
  if (!s.valid()) {
    tb::DebugOutput(error + "\n");
    LogPrintf("[SendUDPSingleAgain] socket == INVALID_SOCKET");
    return false;
  }
  char document[kAnnouncementBufferSize];
  in_addr address{};
  const int length = PackDiscoverSignature(document, sizeof document, constant);
  if (length <= 0 || !tb::net::ParseIPv4(ip != nullptr ? ip : "", &address)) return false;
  const bool sent = tb::net::SendDatagram(s.fd(), document, static_cast<size_t>(length), tb::net::MakeAddress(address, port));
  // Told to every announcer that cannot be reached, which anyone can make of any address; the
  // document is this register's own announcement.
  LogAtMostOnceASecond("[SendUDPSingleAgain] send upd to %s\n", ip);
  return sent;
}
