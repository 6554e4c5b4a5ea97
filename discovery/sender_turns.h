// The order in which LAN discovery serves the senders that compete for it: the connect-backs, the
// TCP server's lanes and, at its connection cap, its connections.
//
// Senders take turns by how long they have waited: since their last service or, never served,
// since they were first heard; and every other turn is the newcomer's: the sender never served
// that was heard last. So a sender never served, or served longest ago, goes before the senders
// served since, whatever its rank; a rank (a connect-back's: stored terminals first) only breaks
// ties; and a newcomer heard after any number of strangers waits one turn at most. When there is
// no room, what gives way is the entry of the sender served most recently, never one never served
// while one served waits; of those never served, the one the turns would reach last.
//
// Served means that the register spent a turn on the sender through a TCP exchange with its own
// address: a connect-back it accepted, a document or pairing message of its that a lane ran, a
// connection of its that ended unread however it ended (closed or reset by the sender, timed out,
// closed for another at the cap). An announcement, which anyone can send in another's name, is
// heard but never counts as service, nor does a connect-back that could not reach the sender, so
// no stranger can make a newcomer look served.
//
// A turn weighs what it cost: one that kept a lane or a connection waiting counts as served
// kTurnCostWeight times that time later than it ended. So a sender answering at once, or bringing
// its document at once, comes round again before senders that keep the register waiting, up to
// some hundreds of them, and a sender that hangs up unread pays for the time it held its place.
//
// The ledger remembers kMaxRememberedSenders senders, heard through TCP only, so that no flood of
// announcements can make it forget. When full, it forgets those heard or served longest ago; such
// a sender is heard anew as a newcomer.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr size_t kMaxRememberedSenders = 4096;
// How much later than it ended a costly turn counts as served, per unit of its cost: the share of
// one sender among some hundreds that keep every lane busy.
inline constexpr int kTurnCostWeight = 100;

using TurnClock = std::chrono::steady_clock;

struct SenderStanding {
  TurnClock::time_point firstHeard{};
  TurnClock::time_point lastServed{};  // when served, its turn's cost weighed in (above)
  bool served = false;
};

// The standing of a sender whose turn has been under way since `since`: as if served then, the
// cost so far weighed in, unless its last service counts later.
SenderStanding InTurn(SenderStanding standing, TurnClock::time_point since, TurnClock::time_point now);

// Negative when a goes before b by their last service alone, positive when after, 0 when that does
// not tell them apart (neither was served, or both at the same moment).
int CompareService(const SenderStanding& a, const SenderStanding& b);

// Senders by address, with when each was first heard and last served; safe to share between
// threads.
class SenderLedger {
 public:
  explicit SenderLedger(size_t capacity = kMaxRememberedSenders) : m_capacity(capacity) {}
  SenderLedger(const SenderLedger&) = delete;
  SenderLedger& operator=(const SenderLedger&) = delete;

  // The sender was heard at now; its standing.
  SenderStanding heard(const std::string& sender, TurnClock::time_point now);
  // The sender was served; its turn, ended at now, kept a lane or a connection waiting for cost.
  void served(const std::string& sender, TurnClock::time_point now, TurnClock::duration cost = {});
  // The standing of each sender; one the ledger does not hold is as if heard at now (not noted).
  std::vector<SenderStanding> standings(const std::vector<std::string>& senders, TurnClock::time_point now) const;
  size_t size() const;

 private:
  SenderStanding& entry(const std::string& sender, TurnClock::time_point now);  // under m_mtxSenders

  const size_t m_capacity;
  mutable std::mutex m_mtxSenders;  // guards m_senders
  std::unordered_map<std::string, SenderStanding> m_senders;
};

// A sender competing for a turn or for room.
struct Contender {
  SenderStanding standing;
  int rank = 0;  // higher goes first among senders of the same standing
};

class TurnOrder {
 public:
  // The index of the contender whose turn it is; contenders is not empty.
  size_t next(const std::vector<Contender>& contenders);
  // The index of the contender that gives way when there is no room: the one served most recently
  // or, all never served, of the lowest rank, the middle one by when they were first heard, which
  // the turns reach last. contenders is not empty.
  static size_t last(const std::vector<Contender>& contenders);

 private:
  bool m_newcomersTurn = false;  // whether the next turn is the newcomer's
};
