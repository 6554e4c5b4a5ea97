// A worker thread that runs jobs one at a time from a bounded queue, so that the thread handing
// them over never waits for one. The LAN threads use lanes for the work that may take long: the
// intake of a received terminal (store writes, the window's handling) and a pairing message
// (the wait for the cashier's code).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/thread.h"

class JobLane {
 public:
  using Job = std::function<void()>;

  // name: the thread's name (at most 15 characters); capacity: the jobs that may wait.
  JobLane(std::string name, size_t capacity);
  ~JobLane();  // stops
  JobLane(const JobLane&) = delete;
  JobLane& operator=(const JobLane&) = delete;

  bool start();
  // Queues job; false (the job dropped) when the queue is full or the lane stopped.
  bool push(Job job);
  // Drops the jobs still waiting, lets the running one finish and joins the thread. The caller
  // makes the running job end first (its waits end on the run's stop signal).
  void stop();

 private:
  void run();

  const std::string m_name;
  const size_t m_capacity;
  std::mutex m_mtxJobs;  // guards m_jobs and m_closing
  std::condition_variable m_jobsChanged;
  std::deque<Job> m_jobs;
  bool m_closing = false;
  tb::WorkerThread m_thread;
};
