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
// connection of its closed unread once it had its chance. An announcement, which anyone can send
// in another's name, is heard but never counts as service, nor does a connect-back that could not
// reach the sender, so no stranger can make a newcomer look served.
//
// The ledger remembers kMaxRememberedSenders senders, heard through TCP only, so that no flood of
// announcements can make it forget. When full, it forgets those heard or served longest ago; such
// a sender is heard anew as a newcomer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr size_t kMaxRememberedSenders = 4096;

using TurnClock = std::chrono::steady_clock;

struct SenderStanding {
  TurnClock::time_point firstHeard{};
  TurnClock::time_point lastServed{};  // when served
  bool served = false;
};

// Negative when a goes before b by their last service alone, positive when after, 0 when that does
// not tell them apart (neither was served, or both at the same moment).
int CompareService(const SenderStanding& a, const SenderStanding& b);

// Makes room in a full table of keys with a time each: forgets an eighth of them at once (at least
// one), those whose time is oldest, so a flood of new keys costs one pass over the table per eighth
// of it. timeOf(value) gives an entry's time.
template <typename Table, typename TimeOf>
void ForgetTheStalestEighth(Table& table, TimeOf timeOf) {
  if (table.empty()) return;
  std::vector<TurnClock::time_point> times;
  times.reserve(table.size());
  for (const auto& entry : table) times.push_back(timeOf(entry.second));
  const size_t forget = std::max<size_t>(1, table.size() / 8);
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(forget - 1), times.end());
  const TurnClock::time_point limit = times[forget - 1];
  size_t forgotten = 0;
  for (auto it = table.begin(); it != table.end() && forgotten < forget;) {
    if (timeOf(it->second) <= limit) {
      it = table.erase(it);
      ++forgotten;
    } else {
      ++it;
    }
  }
}

// Senders by address, with when each was first heard and last served; safe to share between
// threads.
class SenderLedger {
 public:
  explicit SenderLedger(size_t capacity = kMaxRememberedSenders) : m_capacity(capacity) {}
  SenderLedger(const SenderLedger&) = delete;
  SenderLedger& operator=(const SenderLedger&) = delete;

  // The sender was heard at now; its standing.
  SenderStanding heard(const std::string& sender, TurnClock::time_point now);
  void served(const std::string& sender, TurnClock::time_point now);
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
