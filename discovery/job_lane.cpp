#include "discovery/job_lane.h"

#include <algorithm>
#include <utility>
#include <vector>

JobLane::JobLane(std::string name, Limits limits, SenderLedger& ledger)
    : m_name(std::move(name)), m_limits(limits), m_ledger(ledger) {}

JobLane::~JobLane() { stop(); }

bool JobLane::start() {
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    m_closing = false;
  }
  return m_thread.start(m_name.c_str(), [this] { run(); });
}

std::map<std::string, std::deque<JobLane::Job>>::iterator JobLane::giveWay(size_t held,
                                                                          const SenderStanding& standing) {
  // A sender's second job runs only after its first has served it, so the jobs beyond one a sender
  // go last: those of the sender holding the most first.
  const auto heaviest = std::max_element(m_waiting.begin(), m_waiting.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
  if (heaviest == m_waiting.end()) return m_waiting.end();
  if (heaviest->second.size() >= held + 2) return heaviest;
  if (heaviest->second.size() > 1 || held > 0) return m_waiting.end();
  // Every sender holds one: that of the sender served most recently, unless it is the new job.
  std::vector<std::string> senders;
  for (const auto& waiting : m_waiting) senders.push_back(waiting.first);
  std::vector<Contender> all;
  for (const SenderStanding& s : m_ledger.standings(senders, Clock::now())) all.push_back({s, 0});
  all.push_back({standing, 0});
  const size_t last = TurnOrder::last(all);
  return last < senders.size() ? m_waiting.find(senders[last]) : m_waiting.end();
}

JobLane::Pushed JobLane::push(const std::string& sender, Job job, std::string* displaced) {
  const SenderStanding standing = m_ledger.heard(sender, Clock::now());
  Job givenWay;  // destroyed after the lock is let go: it may close a connection
  Pushed pushed = Pushed::kQueued;
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    if (m_closing) return Pushed::kStopped;
    const auto own = m_waiting.find(sender);
    const size_t held = own != m_waiting.end() ? own->second.size() : 0;
    if (held >= m_limits.share) return Pushed::kOverShare;
    if (m_count >= m_limits.capacity) {
      const auto victim = giveWay(held, standing);
      if (victim == m_waiting.end()) return Pushed::kFull;
      givenWay = std::move(victim->second.back());
      victim->second.pop_back();
      --m_count;
      if (displaced != nullptr) *displaced = victim->first;
      if (victim->second.empty()) m_waiting.erase(victim);
      pushed = Pushed::kQueuedInPlaceOfAnother;
    }
    m_waiting[sender].push_back(std::move(job));
    ++m_count;
  }
  m_jobsChanged.notify_one();
  return pushed;
}

void JobLane::stop() {
  std::map<std::string, std::deque<Job>> dropped;
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    m_closing = true;
    dropped.swap(m_waiting);
    m_pausedUntil.clear();
    m_count = 0;
  }
  m_jobsChanged.notify_all();
  dropped.clear();  // their connections close here, outside the lock
  m_thread.join();
}

bool JobLane::nextSender(std::string* sender, Clock::time_point* wakeAt) {
  const Clock::time_point now = Clock::now();
  std::erase_if(m_pausedUntil, [&](const auto& entry) { return entry.second <= now; });
  *wakeAt = Clock::time_point::max();
  std::vector<std::string> ready;
  for (const auto& waiting : m_waiting) {
    const auto paused = m_pausedUntil.find(waiting.first);
    if (paused == m_pausedUntil.end()) ready.push_back(waiting.first);
    else *wakeAt = std::min(*wakeAt, paused->second);
  }
  if (ready.empty()) return false;
  std::vector<Contender> all;
  for (const SenderStanding& s : m_ledger.standings(ready, now)) all.push_back({s, 0});
  *sender = std::move(ready[m_order.next(all)]);
  return true;
}

void JobLane::run() {
  for (;;) {
    Job job;
    std::string sender;
    {
      std::unique_lock<std::mutex> hold(m_mtxJobs);
      Clock::time_point wakeAt{};
      while (!m_closing && !nextSender(&sender, &wakeAt)) {
        if (m_waiting.empty()) m_jobsChanged.wait(hold);
        else m_jobsChanged.wait_until(hold, wakeAt);
      }
      if (m_closing) return;
      const auto own = m_waiting.find(sender);
      job = std::move(own->second.front());
      own->second.pop_front();
      --m_count;
      if (own->second.empty()) m_waiting.erase(own);
      m_ledger.served(sender, Clock::now());  // its next job waits for each other sender's turn
    }
    job();
    job = nullptr;
    if (m_limits.senderPause.count() > 0) {
      std::lock_guard<std::mutex> hold(m_mtxJobs);
      m_pausedUntil[sender] = Clock::now() + m_limits.senderPause;
    }
  }
}
