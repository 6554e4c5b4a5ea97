// The LAN transport: one HTTP POST of a message to a terminal with libcurl, returning the reply
// body; intermediate documents streamed on the same connection are handed on while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tb::link {

// A dotted IPv4 address of plain decimal octets, or a host name (letters, digits and '-' in
// dot-separated labels) that no resolver would read as a number ("0x7f.1", "127.1", "010.0.0.1").
bool IsUsableHost(const char* host);
// A port as plain decimal digits, 1 to 65535, without sign, leading zero, blanks or anything after.
bool IsUsablePortText(std::string_view text);
// A terminal's LAN route "host:port" (or "host", for port 8080) read strictly: 0 when both parts
// are usable, -2 for an unusable host, -3 for an unusable port (DescribeFailedExchange's codes).
int CheckLanRoute(std::string_view route);
// "http://" host ":" port, from checked parts only; empty when a part is unusable.
std::string BuildTerminalUrl(const char* host, int port);

// One exchange, within the reply time-out (exchange/link/reply_timeout.h), or 8 s when
// shortTimeout is set. Result: 0 for HTTP 200, the HTTP status for any other status (recvBuf holds the
// body), or a libcurl code when the transfer failed (recvBuf holds libcurl's text for it); -2 for
// an unusable host and -3 for a port outside 1..65535, before any network activity. *httpStatus
// receives the status when there was one. recvBuf holds at least 16384 bytes.
int SendDataFunc(const char* server, int port, const char* data, uint32_t dataLength, const char* headerPrefix,
                 int* httpStatus, char* recvBuf, int* recvLength, bool shortTimeout);

// Whether the calling thread's last LAN exchange got as far as a connection to the terminal with
// its request going out, so that the terminal may have it whatever the exchange's result says.
// Cleared as each exchange begins (ClearRequestLeft), set once the request starts to leave.
bool LastRequestMayHaveLeft();
void ClearRequestLeft();

// Whether the calling thread's last LAN exchange, which failed with result, may have reached the
// terminal: it answered with an HTTP status, or the request had started to leave.
bool FailedExchangeMayHaveReached(int result);
// The error text of the calling thread's last LAN exchange, which failed with result (a
// SendDataFunc result, or -2/-3 for a channel without usable host or port) and left
// transportText in the reply buffer. It says either that nothing was sent (the request never
// left: no connection, an unusable address or port) or that the outcome is unknown, and names
// the cause; never empty. Written into out[size].
void DescribeFailedExchange(int result, const char* transportText, char* out, size_t size);

// libcurl's process-wide set-up (and OpenSSL's under it), done once; SendDataFunc calls it too.
void EnsureCurlGlobal();

// Ends every transfer in flight at once (each fails as a connection the peer dropped) and fails
// every later one before it connects. The library calls it as the process exits, so no exchange
// holds the exit up waiting for its terminal.
void StopTransfers();

}  // namespace tb::link
