#include "discovery/job_lane.h"

#include <utility>

JobLane::JobLane(std::string name, size_t capacity) : m_name(std::move(name)), m_capacity(capacity) {}

JobLane::~JobLane() { stop(); }

bool JobLane::start() {
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    m_closing = false;
  }
  return m_thread.start(m_name.c_str(), [this] { run(); });
}

bool JobLane::push(Job job) {
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    if (m_closing || m_jobs.size() >= m_capacity) return false;
    m_jobs.push_back(std::move(job));
  }
  m_jobsChanged.notify_one();
  return true;
}

void JobLane::stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> hold(m_mtxJobs);
    m_closing = true;
    dropped.swap(m_jobs);
  }
  m_jobsChanged.notify_all();
  dropped.clear();  // their connections close here, outside the lock
  m_thread.join();
}

void JobLane::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(m_mtxJobs);
      m_jobsChanged.wait(hold, [this] { return m_closing || !m_jobs.empty(); });
      if (m_closing) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job();
  }
}
