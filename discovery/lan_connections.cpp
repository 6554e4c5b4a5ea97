#include "discovery/lan_connections.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/lan_exchange.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 65536;
constexpr int kAcceptsPerRound = 64;  // the reads of open connections are not starved by a flood

struct OpenConnection {
  std::shared_ptr<tb::net::Socket> socket;
  in_addr_t peer = 0;
  std::string sender;
  Clock::time_point accepted;
  Clock::time_point deadline;
  bool overCap = false;  // let in over the cap on its sender's turn
  DocumentAssembly document;
};

// The open connections as a round of accepts weighs new ones against them: what each sender holds,
// counted when first needed after they changed, and, at the cap, their senders' standings, read
// from the ledger when a new sender first needs them.
class CapView {
 public:
  CapView(std::vector<OpenConnection>* open, SenderLedger* ledger) : m_open(open), m_ledger(ledger) {}

  size_t openFrom(in_addr_t peer) { return held().of(peer); }
  // What becomes of a connection from peer (sender) at the cap; *heaviest: whether the sender
  // holding the most gives way.
  CapChoice atTheCap(in_addr_t peer, const std::string& sender, Clock::time_point now, bool* heaviest) {
    const size_t most = held().toClose(peer);
    *heaviest = most != kNoConnection;
    if (*heaviest) return {true, most};
    if (m_view.empty()) {
      std::vector<std::string> senders;
      senders.reserve(m_open->size());
      for (const OpenConnection& c : *m_open) senders.push_back(c.sender);
      const std::vector<SenderStanding> standings = m_ledger->standings(senders, now);
      for (size_t i = 0; i < standings.size(); ++i) {  // each open connection's sender is having its turn
        const OpenConnection& c = (*m_open)[i];
        m_view.push_back({c.accepted, InTurn(standings[i], c.accepted, now), c.overCap});
      }
    }
    return NewSenderAtTheCap(m_view, m_ledger->standings({sender}, now).front(), now);
  }
  // The open connections changed: counted and read afresh when next needed.
  void changed() {
    m_counted = false;
    m_view.clear();
  }

 private:
  const HeldConnections& held() {
    if (!m_counted) {
      std::vector<in_addr_t> peers;
      peers.reserve(m_open->size());
      for (const OpenConnection& c : *m_open) peers.push_back(c.peer);
      m_held = HeldConnections(peers);
      m_counted = true;
    }
    return m_held;
  }

  std::vector<OpenConnection>* m_open;
  SenderLedger* m_ledger;
  bool m_counted = false;
  HeldConnections m_held;        // what each sender of *m_open holds, once counted
  std::vector<OpenPeer> m_view;  // *m_open as the cap sees it, once read
};

// The sender of a connection that ends unread has had its turn, weighed by the time it held its place.
void ServedUnread(SenderLedger* ledger, const OpenConnection& c, Clock::time_point now) {
  ledger->served(c.sender, now, now - c.accepted);
}

// Why connections were refused or closed unread: the causes of ServeConnections' tally, in its order.
enum Refusal { kSenderHoldsItsShare, kNoneCouldGiveWay, kClosedForTheHeaviest, kClosedForAnEarlierTurn };

void AcceptReady(int listenFd, std::vector<OpenConnection>* open, SenderLedger* ledger, LogTally* refused) {
  CapView cap(open, ledger);
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        LogPrintf("\n[TcpServver]Failed to accept connection\n");
      return;
    }
    auto socket = std::make_shared<tb::net::Socket>(fd);
    const std::string sender = tb::net::FormatIPv4(peer.sin_addr);
    if (cap.openFrom(peer.sin_addr.s_addr) >= kMaxConnectionsPerAddress) {
      refused->count(kSenderHoldsItsShare);
      continue;  // closed here
    }
    const Clock::time_point now = Clock::now();
    CapChoice choice{true, kNoConnection};
    bool overCap = false, heaviest = false;
    if (open->size() >= kMaxOpenConnections) {
      choice = cap.atTheCap(peer.sin_addr.s_addr, sender, now, &heaviest);
      if (!choice.admitted) {
        refused->count(kNoneCouldGiveWay);
        continue;  // closed here
      }
      overCap = choice.closed == kNoConnection || (*open)[choice.closed].overCap;
    }
    if (choice.closed != kNoConnection) {
      refused->count(heaviest ? kClosedForTheHeaviest : kClosedForAnEarlierTurn);
      ServedUnread(ledger, (*open)[choice.closed], now);
      open->erase(open->begin() + static_cast<std::ptrdiff_t>(choice.closed));
    }
    OpenConnection c;
    c.overCap = overCap;
    c.socket = std::move(socket);
    c.peer = peer.sin_addr.s_addr;
    c.sender = sender;
    c.accepted = now;
    c.deadline = now + std::chrono::milliseconds(kLanSocketTimeoutMs);
    open->push_back(std::move(c));
    cap.changed();
  }
}

enum class ReadOutcome { kMore, kComplete, kClosed };

ReadOutcome ReadSome(OpenConnection* c, std::vector<char>* chunk) {
  const ssize_t n = ::recv(c->socket->fd(), chunk->data(), std::min(c->document.room(), chunk->size()), MSG_DONTWAIT);
  if (n == 0) {
    tb::DebugOutput("[TcpServver] client disconnect...\n");
    LogAtMostOnceASecond("[TcpServver] client disconnect...\n");  // a peer may connect and close at will
    return ReadOutcome::kClosed;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadOutcome::kMore;
    tb::DebugOutput("[TcpServver]recv -1 " + tb::net::LastErrorText() + "\n");
    return ReadOutcome::kClosed;
  }
  return c->document.add(chunk->data(), static_cast<size_t>(n)) ? ReadOutcome::kComplete : ReadOutcome::kMore;
}

}  // namespace

size_t DocumentAssembly::room() const {
  return bytes.size() < kDiscoveryBufferSize - 1 ? kDiscoveryBufferSize - 1 - bytes.size() : 0;
}

bool DocumentAssembly::add(const char* data, size_t length) {
  bytes.append(data, std::min(length, room()));
  ++reads;
  return IsCompleteDocument(bytes.data(), bytes.size()) || reads >= kMaxReadsPerDocument || room() == 0;
}

namespace {

// Of the open connections that pass, the one whose sender would have its turn last (the oldest of
// equals), or kNoConnection.
template <typename Passes>
size_t LastInTurn(const std::vector<OpenPeer>& open, Passes passes) {
  size_t chosen = kNoConnection;
  for (size_t i = 0; i < open.size(); ++i)
    if (passes(open[i]) && (chosen == kNoConnection || CompareService(open[i].sender, open[chosen].sender) > 0))
      chosen = i;
  return chosen;
}

}  // namespace

CapChoice NewSenderAtTheCap(const std::vector<OpenPeer>& open, const SenderStanding& newcomer, Clock::time_point now) {
  const bool firstTurn = std::none_of(open.begin(), open.end(),
                                      [&](const OpenPeer& c) { return CompareService(c.sender, newcomer) < 0; });
  if (firstTurn && open.size() < kMaxOpenConnections + kTurnReserveConnections) return {true, kNoConnection};
  if (firstTurn) {
    const size_t overCap = LastInTurn(open, [](const OpenPeer& c) { return c.overCap; });
    if (overCap != kNoConnection) return {true, overCap};
  }
  const size_t hadItsChance = LastInTurn(open, [&](const OpenPeer& c) {
    return now - c.accepted >= std::chrono::milliseconds(kConnectionChanceMs);
  });
  if (hadItsChance == kNoConnection || CompareService(newcomer, open[hadItsChance].sender) > 0) return {};
  return {true, hadItsChance};
}

HeldConnections::HeldConnections(const std::vector<in_addr_t>& openPeers) {
  for (size_t i = 0; i < openPeers.size(); ++i) {
    Held& held = m_held[openPeers[i]];
    if (held.count++ == 0) held.first = i;
  }
  for (const auto& entry : m_held) {
    if (entry.second.count > m_most) {
      m_most = entry.second.count;
      m_firstOfMost = entry.second.first;
    } else if (entry.second.count == m_most) {
      m_firstOfMost = std::min(m_firstOfMost, entry.second.first);
    }
  }
}

size_t HeldConnections::of(in_addr_t peer) const {
  const auto found = m_held.find(peer);
  return found != m_held.end() ? found->second.count : 0;
}

size_t HeldConnections::toClose(in_addr_t peer) const {
  const auto own = m_held.find(peer);
  const size_t held = (own != m_held.end() ? own->second.count : 0) + 1;  // the new one counted
  const size_t most = std::max(held, m_most);
  if (most < 2) return kNoConnection;
  size_t first = kNoConnection;
  if (held == most) first = own->second.first;  // held >= 2: it has one open
  if (m_most == most) first = std::min(first, m_firstOfMost);
  return first;
}

size_t ConnectionToClose(const std::vector<in_addr_t>& openPeers, in_addr_t peer) {
  return HeldConnections(openPeers).toClose(peer);
}

int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void ServeConnections(int listenFd, const tb::net::StopSignal& stop, const std::atomic<bool>& running,
                      SenderLedger& ledger, const DocumentHandler& onDocument) {
  std::vector<OpenConnection> open;  // in the order they were accepted
  std::vector<pollfd> fds;
  std::vector<char> chunk(kReadChunk);
  LogTally refused("[TcpServver] connections", {"refused (their sender held its share)", "refused at the cap",
                                                "closed unread (their sender held the most)",
                                                "closed unread (a sender's turn came first)"},
                  kRefusalTallyPeriod);
  // Accepting never blocks: a connection that was reset after poll saw it is simply gone.
  ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
  while (running.load() && !stop.isSet()) {
    fds.clear();
    fds.push_back({stop.fd(), POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    Clock::time_point nearest = Clock::time_point::max();
    for (const OpenConnection& c : open) {
      fds.push_back({c.socket->fd(), POLLIN, 0});
      nearest = std::min(nearest, c.deadline);
    }
    const int timeout = open.empty() ? -1 : std::max(MsUntil(nearest), 1);
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      tb::DebugOutput("[TcpServver] poll failed: " + tb::net::LastErrorText() + "\n");
      if (stop.sleepFor(100)) break;
      continue;
    }
    if (stop.isSet()) break;
    std::vector<ReceivedDocument> complete;
    std::vector<OpenConnection> still;
    still.reserve(open.size());
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < open.size(); ++i) {
      OpenConnection& c = open[i];
      ReadOutcome outcome = ReadOutcome::kMore;
      if (fds[i + 2].revents != 0) outcome = ReadSome(&c, &chunk);
      if (outcome == ReadOutcome::kComplete) {
        complete.push_back(
            {std::move(c.socket), std::move(c.document.bytes), std::move(c.sender), c.deadline, tb::NowMillis()});
      } else if (outcome == ReadOutcome::kMore && now < c.deadline) {
        still.push_back(std::move(c));
      } else {  // closed or reset by its peer, failed, or timed out
        if (outcome == ReadOutcome::kMore) tb::DebugOutput("[TcpServver]recv -1 timed out\n");
        ServedUnread(&ledger, c, now);
      }
    }
    open.swap(still);
    if (fds[1].revents != 0) AcceptReady(listenFd, &open, &ledger, &refused);
    for (ReceivedDocument& document : complete) {
      if (stop.isSet()) break;
      onDocument(std::move(document));
    }
  }
}
