// Connect-backs: the exchanges this register opens towards the senders of signed announcements.
//
// They run side by side on up to kConnectBackLanes threads, so a sender that accepts and stays
// silent holds one lane for one deadline, not the others. Each sender is waited for or called
// back once at a time, in the turn order of sender_turns.h: by how long each has waited since it
// was last served (or, never served, first heard), every other turn the newcomer's (the sender
// never served heard last). Ties go to senders at the LAN address of a stored terminal (which
// covers the paired, remembered and whitelisted ones the store holds), then to those that never
// left a connect-back unanswered. A connect-back that reached its sender, answered or not, serves
// it, weighed by the time the sender kept it waiting (sender_turns.h), so that senders answering
// slowly or never wait longer for their next one than a terminal answering at once; one that
// could not reach it does not serve it, since anyone can announce in another's name.
//
// Strangers (senders at no stored terminal's address) hold at most kMaxWaitingConnectBacks places
// in the queue and all lanes but kStoredTerminalLanes; a stored terminal always finds a place (the
// store's cap bounds them) and those lanes. So however many strangers are waiting, never served,
// a stored terminal is called back within a few turns of the stored ones. With the strangers'
// places full, the stranger served most recently gives way, the newcomer included.
//
// A sender whose connect-back went unanswered (no reply, or the request not even sent) is not
// called back again for a growing time: kConnectBackBackoff, doubled at each further one in a
// row, at most kLongestConnectBackBackoff; an answer forgets them. A connect-back to a sender
// never heard from (not stored, never answered) has kNewSenderExchangeMs for its whole exchange,
// the others kLanSocketTimeoutMs, so that many silent strangers hold the lanes briefly.
//
// A sender whose connect-back could not even be sent is told this register's announcement
// instead, so it may open the exchange itself: at most one datagram per kReplyDatagramPeriod
// per address, from a bounded table, whatever the number of announcements.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "discovery/lan_exchange.h"  // kLanSocketTimeoutMs
#include "discovery/sender_turns.h"
#include "platform/thread.h"
#include "runtime/log_limits.h"

inline constexpr size_t kConnectBackLanes = 8;
inline constexpr size_t kStoredTerminalLanes = 2;
inline constexpr size_t kMaxWaitingConnectBacks = 256;
inline constexpr std::chrono::seconds kConnectBackBackoff{30};
inline constexpr std::chrono::minutes kLongestConnectBackBackoff{10};
// A terminal on the LAN answers an exchange in milliseconds; this leaves it room on a busy one.
inline constexpr int kNewSenderExchangeMs = 2000;
inline constexpr std::chrono::seconds kReplyDatagramPeriod{5};
inline constexpr size_t kMaxTrackedAddresses = 1024;

// Addresses with a time each, at most `capacity` of them: the tables of senders first heard, of
// senders that answered and of datagrams sent. When room is needed, those whose time is oldest are
// forgotten first.
class AddressClock {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AddressClock(size_t capacity) : m_capacity(capacity) {}
  // The time stored for address, or none.
  bool find(const std::string& address, Clock::time_point* at) const;
  // Stores at for address; when the table is full, the stalest entries give way (an eighth).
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

// Senders whose connect-backs went unanswered: how many in a row, whether the last one could not
// even be sent, and until when they are not called back. At most `capacity` of them; when full,
// the one whose back-off ended first is forgotten.
class UnansweredSenders {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point until;
    int inARow = 0;
    bool notSent = false;
  };
  UnansweredSenders(size_t capacity, Clock::duration first, Clock::duration longest)
      : m_capacity(capacity), m_first(first), m_longest(longest) {}
  // One more unanswered connect-back of sender, ended at now; the back-off it starts: first,
  // doubled for each earlier one in a row, at most longest.
  Clock::duration failed(const std::string& sender, Clock::time_point now, bool notSent);
  // The sender answered: its failures are forgotten.
  void answered(const std::string& sender) { m_entries.erase(sender); }
  // The sender's entry, or null when it never left one unanswered (or was forgotten).
  const Entry* find(const std::string& sender) const;
  size_t size() const { return m_entries.size(); }

 private:
  const size_t m_capacity;
  const Clock::duration m_first, m_longest;
  std::map<std::string, Entry> m_entries;
};

enum class ConnectBackOutcome { kAnswered, kNoAnswer, kNotSent };
// How a connect-back ended, and how long its sender kept it waiting: the connection and the reply,
// not this register's own handling of it.
struct ConnectBackEnd {
  ConnectBackOutcome outcome = ConnectBackOutcome::kNotSent;
  std::chrono::steady_clock::duration waited{};
};

class ConnectBacks {
 public:
  using Clock = std::chrono::steady_clock;
  // exchange(sender, timeoutMs): one connect-back, on a lane thread, within timeoutMs. reply(sender):
  // sends the announcement datagram. isKnown(sender): whether a stored terminal has that LAN
  // address (asked on the announcing thread).
  struct Hooks {
    std::function<ConnectBackEnd(const std::string& sender, int timeoutMs)> exchange;
    std::function<void(const std::string& sender)> reply;
    std::function<bool(const std::string& sender)> isKnown;
  };
  struct Limits {
    size_t lanes = kConnectBackLanes;
    size_t storedLanes = kStoredTerminalLanes;  // of them, kept for stored terminals
    size_t waiting = kMaxWaitingConnectBacks;
    Clock::duration backoff = kConnectBackBackoff;
    Clock::duration longestBackoff = kLongestConnectBackBackoff;
    Clock::duration replyPeriod = kReplyDatagramPeriod;
    int heardExchangeMs = kLanSocketTimeoutMs;
    int newSenderExchangeMs = kNewSenderExchangeMs;
  };
  // ledger: the turns of the LAN intake's senders, which outlives this object.
  ConnectBacks(Hooks hooks, SenderLedger& ledger) : ConnectBacks(std::move(hooks), ledger, Limits{}) {}
  ConnectBacks(Hooks hooks, SenderLedger& ledger, Limits limits);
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
  // The ranks that order senders of the same standing, higher first.
  enum Rank { kLeftOneUnanswered, kNeverUnanswered, kStored };
  struct Next {
    std::string sender;
    int timeoutMs = 0;
  };
  void lane();
  bool takeNext(Next* next);  // false when closing
  void finished(const std::string& sender, const ConnectBackEnd& end);
  bool replyAllowed(const std::string& sender);
  enum class Among { kAll, kStored, kStrangers };  // which waiting senders: of rank kStored or not
  // The waiting senders as contenders (and their names), under m_mtxQueue.
  std::vector<Contender> contenders(std::vector<std::string>* senders, Clock::time_point now, Among among) const;
  void forget(const std::string& sender);  // no longer waiting; under m_mtxQueue
  // Room for sender, heard as standing, of rank: true when there is (always for a stored terminal),
  // or another waiting stranger that would be called back later gave way. Under m_mtxQueue.
  bool makeRoom(const SenderStanding& standing, Rank rank, Clock::time_point now);

  Hooks m_hooks;
  SenderLedger& m_ledger;
  const Limits m_limits;
  std::vector<std::unique_ptr<tb::WorkerThread>> m_lanes;

  std::mutex m_mtxQueue;  // guards everything below; taken before the ledger's lock
  std::condition_variable m_queueChanged;
  std::map<std::string, Rank> m_waiting;  // the senders waiting for a connect-back
  size_t m_waitingStored = 0;              // of them, those of rank kStored
  TurnOrder m_order;
  std::map<std::string, Rank> m_running;   // the senders being called back
  size_t m_runningStrangers = 0;           // of them, those not of rank kStored
  UnansweredSenders m_unanswered;
  // sender -> when its announcements were first heard: the ledger keeps only what came by TCP,
  // since anyone can announce in another's name
  AddressClock m_firstHeard{kMaxRememberedSenders};
  AddressClock m_heard{kMaxTrackedAddresses};    // sender -> its last answer
  AddressClock m_replied{kMaxTrackedAddresses};  // sender -> the last announcement sent to it
  bool m_closing = false;
  // Strangers' announcements not called back and their connect-backs that failed, by cause (a
  // stored terminal's failure is logged with its address).
  enum TurnedAway { kNotQueued, kNotSent, kUnanswered };
  LogTally m_strangersTurnedAway{"[UdpServer] strangers' announcements",
                                 {"not called back (too many waiting)", "called back in vain (not sent)",
                                  "called back in vain (unanswered)"},
                                 kRefusalTallyPeriod};
};
