// The TCP server's connections, served side by side on one thread. Each connection reads one
// document within its own deadline for the whole exchange (kLanSocketTimeoutMs from its accept),
// so silent or dripping peers cost their own time only. One sender address holds at most
// kMaxConnectionsPerAddress open connections (more are closed at once), and all senders together
// at most kMaxOpenConnections. At that cap a new connection closes the oldest connection of the
// sender holding the most, never a sender's only one. When every sender holds one, a new sender
// whose turn comes first (never served, or served longer ago than every open connection's sender,
// which is having its turn since its connection came: sender_turns.h) is let in over the cap, up
// to kTurnReserveConnections; otherwise its connection takes the place of one that has had its
// chance (open kConnectionChanceMs without bringing its document) whose sender does not go before
// it. A connection that ends unread, however it ends (its peer closed or reset it, its deadline
// passed, it gave way to another), has served its sender, weighed by the time it held its place;
// so no sender stays "never served" by hanging up first. So a terminal that connects once and
// sends its document is read, and a new one gets in, however many connections strangers keep
// opening, from one address or from many.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/sender_turns.h"
#include "platform/socket.h"

inline constexpr size_t kMaxOpenConnections = 256;
inline constexpr size_t kMaxConnectionsPerAddress = 4;
// A terminal sends its document as soon as it has connected; this leaves it room on a busy LAN.
inline constexpr int kConnectionChanceMs = 2000;
// Connections over the cap for senders whose turn comes first: a flood of documents keeps every
// connection young, so that none has had its chance.
inline constexpr size_t kTurnReserveConnections = 16;

// One document as a connection brings it: the bytes so far and the reads that brought them.
struct DocumentAssembly {
  std::string bytes;
  int reads = 0;
  // The bytes one more read may bring (the buffer holds kDiscoveryBufferSize with its NUL).
  size_t room() const;
  // Appends one read's bytes (at most room()); true when the document is complete: its bytes
  // parse (IsCompleteDocument), this was the 11th read, or the buffer is full.
  bool add(const char* data, size_t length);
};

struct ReceivedDocument {
  std::shared_ptr<tb::net::Socket> connection;  // shared, so a queued job may own it
  std::string text;
  std::string sender;  // dotted IPv4
  std::chrono::steady_clock::time_point deadline;  // the end of the connection's exchange
  int64_t heardAtMs = 0;  // when the document was complete (ms since 1970)
};
using DocumentHandler = std::function<void(ReceivedDocument document)>;

// Accepts on listenFd and reads documents until stop is set or running is false. A document is
// complete when its bytes parse (IsCompleteDocument), after 11 reads, or when the buffer of
// kDiscoveryBufferSize is full; it then goes to onDocument, on this thread. A peer that closes
// first, a failed read and a deadline that passes close the connection (logged), and serve its
// sender.
// ledger: the senders' turns, shared with the lanes and the connect-backs.
void ServeConnections(int listenFd, const tb::net::StopSignal& stop, const std::atomic<bool>& running,
                      SenderLedger& ledger, const DocumentHandler& onDocument);

// At the cap, which open connection gives way to a new one from peer. openPeers: the senders of
// the open connections, in the order they were accepted. The oldest connection of the sender
// holding the most, the new one counted, when that sender holds two or more; otherwise none
// (kNoConnection) and the new one is closed instead: no sender loses its only connection.
inline constexpr size_t kNoConnection = static_cast<size_t>(-1);
size_t ConnectionToClose(const std::vector<in_addr_t>& openPeers, in_addr_t peer);

// The senders of the open connections counted once, so that the many new connections a round of
// accepts may refuse are each weighed without counting them all again.
class HeldConnections {
 public:
  HeldConnections() = default;
  explicit HeldConnections(const std::vector<in_addr_t>& openPeers);
  size_t of(in_addr_t peer) const;  // how many open connections peer holds
  size_t toClose(in_addr_t peer) const;  // ConnectionToClose(openPeers, peer)

 private:
  struct Held {
    size_t count = 0;
    size_t first = 0;  // the index of its first open connection
  };
  std::unordered_map<in_addr_t, Held> m_held;
  size_t m_most = 0;                     // the most open connections one sender holds
  size_t m_firstOfMost = kNoConnection;  // the first connection of a sender holding m_most
};

// An open connection as the cap sees it.
struct OpenPeer {
  std::chrono::steady_clock::time_point accepted;
  SenderStanding sender;
  bool overCap = false;  // let in over the cap on its sender's turn
};
// At the cap, when no sender holds two, what becomes of a connection from a sender that holds
// none, heard as newcomer. When its turn comes first (no open connection's sender goes before it)
// it is let in over the cap while kTurnReserveConnections allow, else in place of the connection
// let in so whose sender would have its turn last. Otherwise it takes the place of the connection
// open kConnectionChanceMs whose sender would have its turn last (the oldest of equals), unless it
// would have its own turn after that one; or it is refused.
struct CapChoice {
  bool admitted = false;
  size_t closed = kNoConnection;  // the connection that gives way, if one does
};
CapChoice NewSenderAtTheCap(const std::vector<OpenPeer>& open, const SenderStanding& newcomer,
                            std::chrono::steady_clock::time_point now);

// Milliseconds left until deadline, never negative.
int MsUntil(std::chrono::steady_clock::time_point deadline);
