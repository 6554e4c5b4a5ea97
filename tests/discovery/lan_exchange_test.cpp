// Reading what a peer sends: a document arriving in pieces, blanks before it, a peer that closes
// early, a reply larger than the buffer, and the pairing initiator's reply read on its own
// connection; and which connection gives way, or lets a new one in, when the TCP server holds all
// it may.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "discovery/lan_connections.h"
#include "discovery/lan_exchange.h"

namespace {

// The reading end of a socket pair whose other end sent the pieces and closed.
tb::net::Socket PeerSent(const std::vector<std::string>& pieces) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  for (const std::string& piece : pieces) EXPECT_EQ(write(pair[1], piece.data(), piece.size()), ssize_t(piece.size()));
  close(pair[1]);
  return tb::net::Socket(pair[0]);
}

TEST(DocumentReading, TheServerReadsUntilTheBytesParse) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    DocumentRead result;
    std::string document;
  } cases[] = {
      {"whole", {"{\"sn\":\"A\"}\r\n"}, DocumentRead::kDocument, "{\"sn\":\"A\"}\r\n"},
      {"blanks first", {"\r\n\t {\"sn\":\"A\"}"}, DocumentRead::kDocument, "\r\n\t {\"sn\":\"A\"}"},
      {"closed before a document", {"{\"sn\":"}, DocumentRead::kPeerClosed, ""},
      {"closed at once", {}, DocumentRead::kPeerClosed, ""},
  };
  for (const auto& c : cases) {
    tb::net::Socket s = PeerSent(c.pieces);
    char buffer[256];
    size_t length = 0;
    EXPECT_EQ(ReceiveDocument(s.fd(), buffer, sizeof buffer, &length, nullptr), c.result) << c.name;
    if (c.result == DocumentRead::kDocument) {
      EXPECT_EQ(std::string(buffer, length), c.document) << c.name;
    }
  }
  EXPECT_TRUE(IsCompleteDocument("\x01 {}", 4));
  EXPECT_FALSE(IsCompleteDocument("  \r\n", 4));
}

TEST(DocumentReading, AClientReadsTheReplyWithinItsBuffer) {
  const std::string reply = "{\"sn\":\"" + std::string(2500, 'x') + "\"}\r\n";
  {
    tb::net::Socket s = PeerSent({reply.substr(0, 700), reply.substr(700)});
    std::vector<char> buffer(4096);
    EXPECT_EQ(ReadJsonReply(s.fd(), buffer.data(), buffer.size(), 1000, nullptr, "test"), int(reply.size()));
    EXPECT_EQ(std::string(buffer.data()), reply);
  }
  {
    tb::net::Socket s = PeerSent({reply});
    char small[1024];
    EXPECT_EQ(ReadJsonReply(s.fd(), small, sizeof small, 1000, nullptr, "test"), 1023);  // full: what fits
    EXPECT_EQ(small[1023], '\0');
  }
  {
    tb::net::Socket s = PeerSent({"{\"unfinished\":"});
    char buffer[256];
    EXPECT_EQ(ReadJsonReply(s.fd(), buffer, sizeof buffer, 1000, nullptr, "test"), 14);  // the peer closed
  }
}

TEST(DocumentReading, APeerThatSaysNothingTimesOutAndAStopEndsTheWaitAtOnce) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  tb::net::Socket quiet(pair[1]);
  char buffer[64];
  EXPECT_EQ(ReadJsonReply(pair[0], buffer, sizeof buffer, 50, nullptr, "test"), -1);
  tb::net::StopSignal stop;
  stop.set();
  tb::net::Socket connection(pair[0]);
  int length = 0;
  EXPECT_EQ(AuthTcpClient(&connection, buffer, sizeof buffer, &length, &stop), 0);
  EXPECT_EQ(length, -1);
  EXPECT_FALSE(connection.valid());  // closed once read
  EXPECT_EQ(AuthTcpClient(&connection, buffer, sizeof buffer, &length, &stop), -1);
}

// Senders are numbered; each row lists the senders of the open connections in the order they came.
TEST(ConnectionCap, TheSenderHoldingTheMostGivesWayNeverASendersOnlyConnection) {
  const struct {
    const char* name;
    std::vector<in_addr_t> open;
    in_addr_t peer;
    size_t closed;
  } cases[] = {
      {"the oldest of the sender holding the most", {1, 2, 2, 3, 2}, 4, 1},
      {"not the oldest connection of all", {1, 2, 2}, 3, 1},
      {"the new one's own sender holds the most", {1, 2, 3, 1}, 1, 0},
      {"a tie: the sender whose connection is oldest", {1, 2, 1, 2}, 3, 0},
      {"the new one makes its sender's second", {1, 2, 3}, 2, 1},
      {"everyone holds one: the new one is refused", {1, 2, 3}, 4, kNoConnection},
      {"nothing open", {}, 1, kNoConnection},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionToClose(c.open, c.peer), c.closed) << c.name;
}

// When every sender holds one: a new sender whose turn comes first is let in over the cap, or in
// place of one let in so whose turn comes later; else it takes the place of a connection that has
// had its chance, unless its own turn comes after that one's; else it is refused. Each row: the
// open connections (how long open, their sender's last service, whether over the cap), the new
// sender's last service, and what becomes of it.
TEST(ConnectionCap, WhenEveryoneHoldsOneANewSenderGetsInOnItsTurnOrInPlaceOfOneThatHadItsChance) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  const auto never = std::optional<std::chrono::seconds>();
  struct Open {
    std::chrono::milliseconds age;
    std::optional<std::chrono::seconds> servedAgo;
    bool overCap;
  };
  const auto openOf = [&](std::vector<Open> open, size_t count) {
    std::vector<OpenPeer> peers;
    for (size_t i = 0; i < count; ++i) {
      const Open& o = open[std::min(i, open.size() - 1)];  // the last row repeats up to count
      SenderStanding s{now - 1h, {}, o.servedAgo.has_value()};
      if (o.servedAgo) s.lastServed = now - *o.servedAgo;
      peers.push_back({now - o.age, s, o.overCap});
    }
    return peers;
  };
  const struct {
    const char* name;
    std::vector<OpenPeer> open;
    std::optional<std::chrono::seconds> newcomerServedAgo;
    CapChoice choice;
  } cases[] = {
      {"never served, all young: let in over the cap", openOf({{100ms, 1s, false}}, 256), never, {true, kNoConnection}},
      {"served long ago, before all: let in over the cap", openOf({{100ms, 1s, false}}, 256), 60s,
       {true, kNoConnection}},
      {"reserve full: in place of the one over the cap served most recently",
       openOf({{100ms, 5s, true}, {100ms, 1s, true}, {100ms, 3s, false}}, 272), never, {true, 1}},
      {"a sender served after some: in place of the oldest that had its chance",
       openOf({{100ms, 30s, false}, {3s, 2s, false}, {2500ms, 2s, false}, {100ms, 1s, false}}, 256), 10s, {true, 1}},
      {"of those that had their chance, the one served most recently",
       openOf({{3s, 20s, false}, {2500ms, 5s, false}, {100ms, 30s, false}}, 256), 25s, {true, 1}},
      {"its turn after the one that had its chance: refused",
       openOf({{100ms, never, false}, {3s, 20s, false}, {100ms, 1s, false}}, 256), 10s, {}},
      {"none had its chance, a sender before it: refused", openOf({{100ms, never, false}, {1s, 1s, false}}, 256), 2s,
       {}},
  };
  for (const auto& c : cases) {
    SenderStanding newcomer{now, {}, c.newcomerServedAgo.has_value()};
    if (c.newcomerServedAgo) newcomer.lastServed = now - *c.newcomerServedAgo;
    const CapChoice choice = NewSenderAtTheCap(c.open, newcomer, now);
    EXPECT_EQ(choice.admitted, c.choice.admitted) << c.name;
    EXPECT_EQ(choice.closed, c.choice.closed) << c.name;
  }
}

}  // namespace
