// The TCP side of LAN discovery: one exchange as client (TcpClient), the reply to a pairing
// message (AuthTcpClient), and reading the document a peer sends to the TCP server. Each has one
// deadline for the whole exchange, so a peer that drips its bytes holds a thread no longer than
// a silent one; every wait also ends at once when the stop signal is set, and sends never raise
// SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/socket.h"

inline constexpr int kLanSocketTimeoutMs = 5000;   // a whole exchange: connect, send and every read
inline constexpr int kAuthReplyTimeoutMs = 65000;  // beyond the responder's 60 s pairing-code wait
inline constexpr int kMaxReadsPerDocument = 11;
inline constexpr size_t kReplyPiece = 1000;
// How often the tallies of what strangers can make LAN discovery refuse in bulk are told: a flood
// from every side leaves the log room for a payment's lines.
inline constexpr std::chrono::seconds kRefusalTallyPeriod{5};

// True when the bytes, after leading control characters and blanks (0x01 to 0x20), parse as
// one JSON value.
bool IsCompleteDocument(const char* data, size_t length);

// Opens a connection to ip:port (from bindAddress when given), sends data and reads the reply
// into reply[capacity] (NUL-terminated) in pieces of up to 1000 bytes until the bytes parse, the
// peer closes 11 times without them parsing, or the buffer is full, all within timeoutMs (5 s
// unless given). *replyLength: the bytes read, or -1 when a read failed or the time was up.
// Returns 0 when the data was sent (the reply may still be empty), -1 when it was not.
int TcpClient(const char* ip, int port, const char* data, size_t length, char* reply, size_t capacity,
              int* replyLength, const std::string& bindAddress, const tb::net::StopSignal* stop,
              int timeoutMs = kLanSocketTimeoutMs);
// Reads the reply on a connection the pairing initiator opened and wrote to, as TcpClient does
// (within timeoutMs in all, 65 s unless given), then closes it. -1 when the connection is
// not open.
int AuthTcpClient(tb::net::Socket* connection, char* reply, size_t capacity, int* replyLength,
                  const tb::net::StopSignal* stop, int timeoutMs = kAuthReplyTimeoutMs);
// The reading step both share, within timeoutMs in all; logPrefix names the caller in the log
// lines.
int ReadJsonReply(int fd, char* reply, size_t capacity, int timeoutMs, const tb::net::StopSignal* stop,
                  const char* logPrefix);

enum class DocumentRead { kDocument, kPeerClosed, kFailed };
// Reads what a peer sends to the TCP server into buffer[capacity] (NUL-terminated): each read
// appends until the bytes parse (IsCompleteDocument) or after 11 reads, when the bytes are
// handled as they are; the reads end 5 s after the first began (kFailed). *length: the bytes
// read.
DocumentRead ReceiveDocument(int fd, char* buffer, size_t capacity, size_t* length, const tb::net::StopSignal* stop);

// Sends one announcement (signed with constant) to ip:port by UDP unicast, from bindAddress
// when given. False when it could not be sent.
bool SendUDPSingleAgain(const char* ip, int port, const char* constant, const std::string& bindAddress);
