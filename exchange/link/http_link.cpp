#include "exchange/link/http_link.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "exchange/link/link_hooks.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/stream_cutter.h"
#include "platform/debug_output.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace tb::link {
namespace {

constexpr long kShortTimeoutMs = 8000;
constexpr uint32_t kLoggedPrefix = 1024;

// The sockets of the transfers in flight, so a stop can end them at once. A socket leaves the set
// as libcurl closes it, under the lock, so a stop never touches a descriptor number that has
// been closed and reused meanwhile.
std::mutex g_transfersLock;  // guards g_transferSockets and g_transfersStopped
std::unordered_set<curl_socket_t> g_transferSockets;
bool g_transfersStopped = false;

curl_socket_t OpenTransferSocket(void*, curlsocktype, curl_sockaddr* address) {
  std::lock_guard<std::mutex> hold(g_transfersLock);
  if (g_transfersStopped) return CURL_SOCKET_BAD;
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    g_transferSockets.insert(fd);
  } catch (...) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int CloseTransferSocket(void*, curl_socket_t fd) {
  std::lock_guard<std::mutex> hold(g_transfersLock);
  g_transferSockets.erase(fd);
  return ::close(fd);
}

thread_local bool t_requestMayHaveLeft = false;

// libcurl calls this once it has a connection, right before the request goes out on it.
int NoteRequestLeaving(void*, char*, char*, int, int) {
  t_requestMayHaveLeft = true;
  return CURL_PREREQFUNC_OK;
}

struct Exchange {
  StreamCutter body;
  StreamCutter headers;  // collected and never read
  const char* host;
  int port;
};

size_t RecvDataFunc2(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const size_t n = size * count;
  const size_t taken = exchange->body.Append(data, n, [exchange](std::string_view document) {
    // A terminal may stream as many documents as it likes: their routine lines (this one, and what
    // taking each in logs) are those of one document every two seconds. The final reply is logged
    // again, whole, by the request that reads it.
    LogLinesOfOnePieceEveryTwoSeconds lines("streamed documents taken in");
    LogPrintf("streamed document(%zu):%s\n", document.size(), PayloadForLog(document).c_str());
    const std::string copy(document);
    DeliverStreamDocument(StreamDocument{copy.c_str(), static_cast<int>(copy.size()), exchange->host, exchange->port});
  });
  if (taken < n) LogPrintf("\nRecvDataFunc2:%s", PayloadForLog(std::string_view(data, n)).c_str());
  return taken;
}

size_t HeaderDataFunc2(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const size_t n = size * count;
  const size_t taken = AppendToHttpBuffer(exchange->headers.buffer(), data, n);
  if (taken < n) LogPrintf("\nHeaderDataFunc2:[%zu bytes]", n);
  return taken;
}

void CopyReply(std::string_view text, char* recvBuf, int* recvLength) {
  const size_t n = text.size() < kHttpBufferSize - 1 ? text.size() : kHttpBufferSize - 1;
  std::memcpy(recvBuf, text.data(), n);
  recvBuf[n] = '\0';
  if (recvLength != nullptr) *recvLength = static_cast<int>(n);
}

bool IsHostNameLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// One easy handle kept from one exchange to the next for what it has allocated (its buffers and
// the socket pair libcurl wakes itself with), never for a connection: see SendDataFunc. Exchanges
// at the same time make handles of their own; one handle at most is kept, so what stays open does
// not grow with the threads that ever sent.
std::atomic<CURL*> g_spareHandle{nullptr};

// A handle with every option at its default, ready for one exchange; null when none can be made.
CURL* TakeHandle() {
  CURL* curl = g_spareHandle.exchange(nullptr);
  if (curl == nullptr) return curl_easy_init();
  curl_easy_reset(curl);
  return curl;
}

void GiveBackHandle(CURL* curl) {
  if (CURL* other = g_spareHandle.exchange(curl)) curl_easy_cleanup(other);
}

// The kept handle goes when the library unloads or the process ends.
struct SpareHandleRelease {
  ~SpareHandleRelease() {
    if (CURL* curl = g_spareHandle.exchange(nullptr)) curl_easy_cleanup(curl);
  }
} g_spareHandleRelease;

}  // namespace

// Set up once per process: the per-exchange global set-up of libcurl is not safe when two threads
// run it at once.
void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void StopTransfers() {
  std::lock_guard<std::mutex> hold(g_transfersLock);
  g_transfersStopped = true;
  for (curl_socket_t fd : g_transferSockets) ::shutdown(fd, SHUT_RDWR);
}

bool IsUsableHost(const char* host) {
  if (host == nullptr || host[0] == '\0') return false;
  const size_t length = strnlen(host, 254);
  if (length > 253) return false;
  in_addr address{};
  if (inet_pton(AF_INET, host, &address) == 1) return true;
  // A resolver reads hexadecimal, octal and shortened forms as addresses too; none is a name.
  if (inet_aton(host, &address) != 0) return false;
  std::string_view rest(host, length);
  bool allDigitsAndDots = true;
  for (char c : rest)
    if (!((c >= '0' && c <= '9') || c == '.')) allDigitsAndDots = false;
  if (allDigitsAndDots) return false;  // looks like an address but is not a valid one
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    if (!IsHostNameLabel(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
    if (rest.empty()) return false;
  }
  return true;
}

bool IsUsablePortText(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return false;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

int CheckLanRoute(std::string_view route) {
  const size_t colon = route.find(':');
  const std::string host(route.substr(0, colon));
  if (host.size() != strnlen(host.c_str(), host.size()) || !IsUsableHost(host.c_str())) return -2;
  if (colon != std::string_view::npos && !IsUsablePortText(route.substr(colon + 1))) return -3;
  return 0;
}

std::string BuildTerminalUrl(const char* host, int port) {
  if (!IsUsableHost(host) || port < 1 || port > 65535) return std::string();
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

bool LastRequestMayHaveLeft() { return t_requestMayHaveLeft; }
void ClearRequestLeft() { t_requestMayHaveLeft = false; }

bool FailedExchangeMayHaveReached(int result) {
  if (result == -2 || result == -3) return false;
  return (result >= 100 && result <= 999) || LastRequestMayHaveLeft();
}

void DescribeFailedExchange(int result, const char* transportText, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  const char* text = transportText != nullptr && transportText[0] != '\0' ? transportText : "no further detail";
  if (result == -2) {
    std::snprintf(out, size, "Nothing was sent: the terminal's address is not usable.");
  } else if (result == -3) {
    std::snprintf(out, size, "Nothing was sent: the terminal's port is not usable (1 to 65535).");
  } else if (result >= 100 && result <= 999) {
    // The terminal answered, with a status other than 200: it had the request.
    std::snprintf(out, size, "The terminal answered with HTTP status %d; the outcome is unknown.", result);
  } else if (!FailedExchangeMayHaveReached(result)) {
    std::snprintf(out, size, "Nothing was sent: no connection to the terminal (%s).", text);
  } else {
    const char* cause = "the exchange failed after the request was sent";
    switch (result) {
      case CURLE_OPERATION_TIMEDOUT: cause = "no reply came in time"; break;
      case CURLE_WRITE_ERROR: cause = "the reply was too large"; break;
      case CURLE_PARTIAL_FILE: cause = "the reply was cut short"; break;
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR: cause = "the connection closed after the request was sent"; break;
      default: break;
    }
    std::snprintf(out, size, "The exchange failed: %s (%s); the outcome is unknown.", cause, text);
  }
}

int SendDataFunc(const char* server, int port, const char* data, uint32_t dataLength, const char* headerPrefix,
                 int* httpStatus, char* recvBuf, int* recvLength, bool shortTimeout) {
  ClearRequestLeft();
  LogPrintf("server=%s,port=%d", server != nullptr ? server : "", port);
  if (!IsUsableHost(server)) return -2;
  if (port < 1 || port > 65535) return -3;
  if (data == nullptr) dataLength = 0;
  const std::string url = BuildTerminalUrl(server, port);

  Exchange exchange{StreamCutter(), StreamCutter(), server, port};
  EnsureCurlGlobal();
  // One connection per exchange: a handle may be kept, but every exchange opens a fresh
  // connection and closes it as it ends (FRESH_CONNECT, FORBID_REUSE below). A connection kept for
  // the next exchange would let libcurl send that POST again when the kept-alive connection turns
  // out to have died, and a terminal that had taken the first copy would then charge the card
  // twice.
  CURL* curl = TakeHandle();
  if (curl == nullptr) {
    CopyReply(curl_easy_strerror(CURLE_OUT_OF_MEMORY), recvBuf, recvLength);
    return CURLE_OUT_OF_MEMORY;
  }
  const std::string first = std::string(headerPrefix != nullptr ? headerPrefix : "") + "Connection: Keep-Alive";
  curl_slist* headers = nullptr;
  for (const char* header : {first.c_str(), "Content-Type:application/xml;charset=UTF-8",
                             "support-long-connection: true", "Accept-Encoding: identity", "Expect:"})
    headers = curl_slist_append(headers, header);

  const long timeout = shortTimeout ? kShortTimeoutMs : static_cast<long>(ReplyTimeout().count());
  char errorBuffer[CURL_ERROR_SIZE + 1] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, RecvDataFunc2);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderDataFunc2);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenTransferSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseTransferSocket);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(dataLength));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data != nullptr ? data : "");
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, NoteRequestLeaving);
  // Terminal traffic goes to the terminal and nowhere else: plain http only, no redirect, no proxy
  // (an empty proxy overrides the proxy variables of the environment), and no signals, as the
  // library runs inside the host's process on threads of its own.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

  if (dataLength > kHttpBufferSize)
    LogPrintf("SendBuffer:%s", PayloadForLog(std::string_view(data, kLoggedPrefix)).c_str());
  LogPrintf("SendDataFunc:%zu,dataLength=%u", data != nullptr ? strnlen(data, dataLength) : 0, dataLength);

  int result;
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    DebugOutput("\nerr\n");
    LogPrintf("\n err curl code=%d\n", static_cast<int>(code));
    const char* text = curl_easy_strerror(code);
    CopyReply(text, recvBuf, recvLength);
    LogPrintf("Error: %s\n", text);
    LogPrintf("received:%s", PayloadForLog(exchange.body.text()).c_str());
    result = static_cast<int>(code);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    CopyReply(exchange.body.text(), recvBuf, recvLength);
    if (httpStatus != nullptr) *httpStatus = static_cast<int>(status);
    if (status != 200) {
      DebugOutput("\n http :err \n");
      LogPrintf("\nhttpCode:%ld\n", status);
      LogPrintf("\nerr pucRecvBuf:%s\n", PayloadForLog(exchange.body.text()).c_str());
      result = static_cast<int>(status);
    } else {
      LogPrintf("httpCode:%ld", status);
      result = 0;
    }
  }
  if (errorBuffer[0] != '\0') LogPrintf("errorBuffer: %s", errorBuffer);
  // The kept handle must not point at the headers or the error buffer once they are gone.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  GiveBackHandle(curl);
  return result;
}

}  // namespace tb::link
