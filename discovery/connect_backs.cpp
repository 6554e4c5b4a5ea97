#include "discovery/connect_backs.h"

#include <algorithm>
#include <utility>

#include "discovery/stalest_eighth.h"
#include "runtime/log_limits.h"

bool AddressClock::find(const std::string& address, Clock::time_point* at) const {
  const auto it = m_times.find(address);
  if (it == m_times.end()) return false;
  *at = it->second;
  return true;
}

void AddressClock::forgetOlderThan(Clock::time_point limit) {
  std::erase_if(m_times, [&](const auto& entry) { return entry.second < limit; });
}

void AddressClock::put(const std::string& address, Clock::time_point at) {
  if (m_capacity == 0) return;
  if (m_times.size() >= m_capacity && m_times.find(address) == m_times.end())
    ForgetTheStalestEighth(m_times, [](Clock::time_point t) { return t; });
  m_times[address] = at;
}

bool AddressClock::allowOnce(const std::string& address, Clock::time_point now, Clock::duration period) {
  Clock::time_point last{};
  if (find(address, &last) && now - last < period) return false;
  if (m_times.size() >= m_capacity) forgetOlderThan(now - period);
  if (m_times.size() >= m_capacity && m_times.find(address) == m_times.end()) return false;  // a flood: none
  m_times[address] = now;
  return true;
}

UnansweredSenders::Clock::duration UnansweredSenders::failed(const std::string& sender, Clock::time_point now,
                                                             bool notSent) {
  if (m_capacity == 0) return m_first;
  auto it = m_entries.find(sender);
  if (it == m_entries.end()) {
    if (m_entries.size() >= m_capacity) {
      const auto endedFirst = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
        return a.second.until < b.second.until;
      });
      m_entries.erase(endedFirst);
    }
    it = m_entries.emplace(sender, Entry{}).first;
  }
  Entry& entry = it->second;
  Clock::duration backoff = m_first;
  for (int i = 0; i < entry.inARow && backoff < m_longest; ++i) backoff *= 2;
  backoff = std::min(backoff, std::max(m_longest, m_first));
  ++entry.inARow;
  entry.notSent = notSent;
  entry.until = now + backoff;
  return backoff;
}

const UnansweredSenders::Entry* UnansweredSenders::find(const std::string& sender) const {
  const auto it = m_entries.find(sender);
  return it != m_entries.end() ? &it->second : nullptr;
}

ConnectBacks::ConnectBacks(Hooks hooks, SenderLedger& ledger, Limits limits)
    : m_hooks(std::move(hooks)),
      m_ledger(ledger),
      m_limits(limits),
      m_unanswered(kMaxTrackedAddresses, limits.backoff, limits.longestBackoff) {}

ConnectBacks::~ConnectBacks() { stop(); }

bool ConnectBacks::start() {
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    m_closing = false;
  }
  bool all = true;
  for (size_t i = 0; i < m_limits.lanes; ++i) {
    auto thread = std::make_unique<tb::WorkerThread>();
    if (!thread->start("tb-connect-back", [this] { lane(); })) all = false;
    m_lanes.push_back(std::move(thread));
  }
  return all;
}

void ConnectBacks::stop() {
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    m_closing = true;
    m_waiting.clear();
    m_waitingStored = 0;
  }
  m_queueChanged.notify_all();
  for (auto& thread : m_lanes) thread->join();
  m_lanes.clear();
}

bool ConnectBacks::replyAllowed(const std::string& sender) {
  return m_replied.allowOnce(sender, Clock::now(), m_limits.replyPeriod);
}

std::vector<Contender> ConnectBacks::contenders(std::vector<std::string>* senders, Clock::time_point now,
                                                Among among) const {
  senders->clear();
  std::vector<Rank> ranks;
  for (const auto& [sender, rank] : m_waiting) {
    if (among != Among::kAll && (rank == kStored) != (among == Among::kStored)) continue;
    senders->push_back(sender);
    ranks.push_back(rank);
  }
  std::vector<Contender> all;
  all.reserve(senders->size() + 1);
  auto rank = ranks.begin();
  for (const SenderStanding& standing : m_ledger.standings(*senders, now)) all.push_back({standing, *rank++});
  for (size_t i = 0; i < all.size(); ++i) m_firstHeard.find((*senders)[i], &all[i].standing.firstHeard);
  return all;
}

void ConnectBacks::forget(const std::string& sender) {
  const auto waiting = m_waiting.find(sender);
  if (waiting == m_waiting.end()) return;
  if (waiting->second == kStored) --m_waitingStored;
  m_waiting.erase(waiting);
}

bool ConnectBacks::makeRoom(const SenderStanding& standing, Rank rank, Clock::time_point now) {
  if (rank == kStored || m_waiting.size() < m_limits.waiting + m_waitingStored) return true;
  std::vector<std::string> senders;
  std::vector<Contender> all = contenders(&senders, now, Among::kStrangers);
  all.push_back({standing, rank});
  const size_t last = TurnOrder::last(all);
  if (last < senders.size()) forget(senders[last]);
  m_strangersTurnedAway.count(kNotQueued);
  return last < senders.size();
}

void ConnectBacks::announced(const std::string& sender) {
  const Clock::time_point now = Clock::now();
  const bool known = m_hooks.isKnown && m_hooks.isKnown(sender);  // may read the store: no lock held
  SenderStanding standing = m_ledger.standings({sender}, now).front();
  bool reply = false;
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    if (!m_firstHeard.find(sender, &standing.firstHeard)) m_firstHeard.put(sender, now);
    if (m_closing || m_running.count(sender) != 0 || m_waiting.count(sender) != 0) return;
    const UnansweredSenders::Entry* unanswered = m_unanswered.find(sender);
    if (unanswered != nullptr && now < unanswered->until) {
      // It cannot be called back now; one that could not be reached may open the exchange itself.
      reply = unanswered->notSent && replyAllowed(sender);
    } else {
      const Rank rank = known ? kStored : unanswered == nullptr ? kNeverUnanswered : kLeftOneUnanswered;
      if (makeRoom(standing, rank, now)) {
        m_waiting.emplace(sender, rank);
        if (rank == kStored) ++m_waitingStored;
        m_queueChanged.notify_one();
      }
    }
  }
  if (reply && m_hooks.reply) m_hooks.reply(sender);
}

bool ConnectBacks::takeNext(Next* next) {
  std::unique_lock<std::mutex> hold(m_mtxQueue);
  // Strangers may hold every lane but those kept for stored terminals.
  const size_t strangerLanes =
      m_limits.lanes > m_limits.storedLanes ? m_limits.lanes - m_limits.storedLanes : m_limits.lanes;
  const auto storedOnly = [&] { return m_runningStrangers >= strangerLanes; };
  m_queueChanged.wait(hold, [&] { return m_closing || (storedOnly() ? m_waitingStored > 0 : !m_waiting.empty()); });
  if (m_closing) return false;
  std::vector<std::string> senders;
  const size_t chosen = m_order.next(contenders(&senders, Clock::now(), storedOnly() ? Among::kStored : Among::kAll));
  next->sender = std::move(senders[chosen]);
  const Rank rank = m_waiting.find(next->sender)->second;
  Clock::time_point answeredAt{};
  const bool heard = rank == kStored || m_heard.find(next->sender, &answeredAt);
  forget(next->sender);
  next->timeoutMs = heard ? m_limits.heardExchangeMs : m_limits.newSenderExchangeMs;
  m_running.emplace(next->sender, rank);
  if (rank != kStored) ++m_runningStrangers;
  return true;
}

void ConnectBacks::finished(const std::string& sender, const ConnectBackEnd& end) {
  const ConnectBackOutcome outcome = end.outcome;
  const Clock::time_point now = Clock::now();
  bool reply = false;
  Clock::duration backoff{};
  bool stranger = false;
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    if (const auto running = m_running.find(sender); running != m_running.end()) {
      stranger = running->second != kStored;
      if (stranger) {
        --m_runningStrangers;
        m_queueChanged.notify_one();  // a lane kept for stored terminals may take a stranger again
      }
      m_running.erase(running);
    }
    // Reached, it had its turn, answered or not, weighed by the time it kept the lane waiting; one
    // that could not be reached may be anybody's name.
    if (outcome != ConnectBackOutcome::kNotSent) m_ledger.served(sender, now, end.waited);
    if (outcome == ConnectBackOutcome::kAnswered) {
      m_unanswered.answered(sender);
      m_heard.put(sender, now);
      return;
    }
    const bool notSent = outcome == ConnectBackOutcome::kNotSent;
    backoff = m_unanswered.failed(sender, now, notSent);
    reply = notSent && !m_closing && replyAllowed(sender);
  }
  if (stranger)
    m_strangersTurnedAway.count(outcome == ConnectBackOutcome::kNotSent ? kNotSent : kUnanswered);
  else
    LogAtMostOnceASecond("\n[UdpServer] connect-back to %s %s; not again for %llds\n", sender.c_str(),
                         outcome == ConnectBackOutcome::kNotSent ? "not sent" : "unanswered",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(backoff).count()));
  if (reply && m_hooks.reply) m_hooks.reply(sender);
}

void ConnectBacks::lane() {
  Next next;
  while (takeNext(&next)) finished(next.sender, m_hooks.exchange(next.sender, next.timeoutMs));
}
