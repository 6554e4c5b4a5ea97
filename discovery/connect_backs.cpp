#include "discovery/connect_backs.h"

#include <algorithm>
#include <utility>

#include "runtime/log.h"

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
  if (m_times.size() >= m_capacity && m_times.find(address) == m_times.end()) {
    const auto stalest = std::min_element(m_times.begin(), m_times.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    m_times.erase(stalest);
  }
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

ConnectBacks::ConnectBacks(Hooks hooks, Limits limits) : m_hooks(std::move(hooks)), m_limits(limits) {}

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
    m_knownWaiting.clear();
    m_otherWaiting.clear();
  }
  m_queueChanged.notify_all();
  for (auto& thread : m_lanes) thread->join();
  m_lanes.clear();
}

bool ConnectBacks::replyAllowed(const std::string& sender) {
  return m_replied.allowOnce(sender, Clock::now(), m_limits.replyPeriod);
}

void ConnectBacks::announced(const std::string& sender) {
  const Clock::time_point now = Clock::now();
  const bool known = m_hooks.isKnown && m_hooks.isKnown(sender);  // may read the store: no lock held
  bool reply = false;
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    if (m_closing) return;
    const auto waiting = [&](const std::deque<std::string>& q) { return std::find(q.begin(), q.end(), sender) != q.end(); };
    if (m_running.count(sender) != 0 || waiting(m_knownWaiting) || waiting(m_otherWaiting)) return;
    Clock::time_point until{};
    if (m_backoffUntil.find(sender, &until) && now < until) {
      // It cannot be called back now; one that could not be reached may open the exchange itself.
      reply = m_unreachableUntil.find(sender, &until) && now < until && replyAllowed(sender);
    } else {
      const size_t total = m_knownWaiting.size() + m_otherWaiting.size();
      if (known && total >= kMaxWaitingConnectBacks && !m_otherWaiting.empty()) {
        m_otherWaiting.pop_back();  // a stored terminal goes before a stranger
        ++m_dropped;
      }
      if (m_knownWaiting.size() + m_otherWaiting.size() >= kMaxWaitingConnectBacks) {
        ++m_dropped;
      } else {
        (known ? m_knownWaiting : m_otherWaiting).push_back(sender);
        m_queueChanged.notify_one();
      }
    }
  }
  if (reply && m_hooks.reply) m_hooks.reply(sender);
}

bool ConnectBacks::takeNext(std::string* sender) {
  int dropped = 0;
  {
    std::unique_lock<std::mutex> hold(m_mtxQueue);
    m_queueChanged.wait(hold, [this] { return m_closing || !m_knownWaiting.empty() || !m_otherWaiting.empty(); });
    if (m_closing) return false;
    std::deque<std::string>& from = m_knownWaiting.empty() ? m_otherWaiting : m_knownWaiting;
    *sender = std::move(from.front());
    from.pop_front();
    m_running.insert(*sender);
    std::swap(dropped, m_dropped);
  }
  if (dropped > 0)
    LogPrintf("\n[UdpServer] %d announcements not called back: too many connect-backs waiting\n", dropped);
  return true;
}

void ConnectBacks::finished(const std::string& sender, ConnectBackOutcome outcome) {
  const Clock::time_point now = Clock::now();
  bool reply = false;
  {
    std::lock_guard<std::mutex> hold(m_mtxQueue);
    m_running.erase(sender);
    if (outcome == ConnectBackOutcome::kAnswered) return;
    m_backoffUntil.put(sender, now + m_limits.backoff);
    if (outcome == ConnectBackOutcome::kNotSent) {
      m_unreachableUntil.put(sender, now + m_limits.backoff);
      reply = !m_closing && replyAllowed(sender);
    }
  }
  LogPrintf("\n[UdpServer] connect-back to %s %s; not again for %llds\n", sender.c_str(),
            outcome == ConnectBackOutcome::kNotSent ? "not sent" : "unanswered",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_limits.backoff).count()));
  if (reply && m_hooks.reply) m_hooks.reply(sender);
}

void ConnectBacks::lane() {
  std::string sender;
  while (takeNext(&sender)) finished(sender, m_hooks.exchange(sender));
}
