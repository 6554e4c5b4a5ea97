// Connect-backs: the exchanges this register opens towards the senders of signed announcements.
//
// They run side by side on up to kConnectBackLanes threads, so a sender that accepts and stays
// silent holds one lane for one deadline, not the others. Each sender is waited for or called
// back once at a time. A sender whose connect-back failed or timed out is not called back again
// for kConnectBackBackoff. Senders at the LAN address of a stored terminal (which covers the
// paired, remembered and whitelisted ones the store holds) are called back before the others.
// A sender whose connect-back could not even be sent is told this register's announcement
// instead, so it may open the exchange itself: at most one datagram per kReplyDatagramPeriod
// per address, from a bounded table, whatever the number of announcements.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread.h"

inline constexpr size_t kConnectBackLanes = 8;
inline constexpr size_t kMaxWaitingConnectBacks = 64;
inline constexpr std::chrono::seconds kConnectBackBackoff{30};
inline constexpr std::chrono::seconds kReplyDatagramPeriod{5};
inline constexpr size_t kMaxTrackedAddresses = 1024;

// Addresses with a time each, at most `capacity` of them: the back-off table and the table of
// datagrams sent. Entries whose time is older than `now - keep` are forgotten first when room is
// needed.
class AddressClock {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AddressClock(size_t capacity) : m_capacity(capacity) {}
  // The time stored for address, or none.
  bool find(const std::string& address, Clock::time_point* at) const;
  // Stores at for address; when the table is full, the stalest entry gives way.
  void put(const std::string& address, Clock::time_point at);
  // Records now for address and says true when the address had no time within `period` before
  // now and there is room (the table forgets entries older than period); false otherwise.
  bool allowOnce(const std::string& address, Clock::time_point now, Clock::duration period);
  size_t size() const { return m_times.size(); }

 private:
  void forgetOlderThan(Clock::time_point limit);
  const size_t m_capacity;
  std::map<std::string, Clock::time_point> m_times;
};

enum class ConnectBackOutcome { kAnswered, kNoAnswer, kNotSent };

class ConnectBacks {
 public:
  using Clock = std::chrono::steady_clock;
  // exchange(sender): one connect-back, on a lane thread. reply(sender): sends the announcement
  // datagram. isKnown(sender): whether a stored terminal has that LAN address (asked on the
  // announcing thread).
  struct Hooks {
    std::function<ConnectBackOutcome(const std::string& sender)> exchange;
    std::function<void(const std::string& sender)> reply;
    std::function<bool(const std::string& sender)> isKnown;
  };
  struct Limits {
    size_t lanes = kConnectBackLanes;
    Clock::duration backoff = kConnectBackBackoff;
    Clock::duration replyPeriod = kReplyDatagramPeriod;
  };
  explicit ConnectBacks(Hooks hooks) : ConnectBacks(std::move(hooks), Limits{}) {}
  ConnectBacks(Hooks hooks, Limits limits);
  ~ConnectBacks();  // stops
  ConnectBacks(const ConnectBacks&) = delete;
  ConnectBacks& operator=(const ConnectBacks&) = delete;

  bool start();
  // A signed announcement of another party from sender (announcing thread only).
  void announced(const std::string& sender);
  // Drops what waits and joins the lanes; the caller ends the running exchanges first (their
  // waits end on the run's stop signal).
  void stop();

 private:
  void lane();
  bool takeNext(std::string* sender);  // false when closing
  void finished(const std::string& sender, ConnectBackOutcome outcome);
  bool replyAllowed(const std::string& sender);

  Hooks m_hooks;
  const Limits m_limits;
  std::vector<std::unique_ptr<tb::WorkerThread>> m_lanes;

  std::mutex m_mtxQueue;  // guards everything below
  std::condition_variable m_queueChanged;
  std::deque<std::string> m_knownWaiting, m_otherWaiting;
  std::set<std::string> m_running;
  AddressClock m_backoffUntil{kMaxTrackedAddresses};  // sender -> the end of its back-off
  AddressClock m_unreachableUntil{kMaxTrackedAddresses};  // the same, for those whose request was not sent
  AddressClock m_replied{kMaxTrackedAddresses};  // sender -> the last announcement sent to it
  bool m_closing = false;
  int m_dropped = 0;  // announcements dropped since the last log line
};
