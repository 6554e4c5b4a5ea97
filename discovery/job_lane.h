// A worker thread that runs jobs one at a time from a bounded queue shared fairly by sender, so
// that the thread handing them over never waits for one and no sender keeps another's out. The
// LAN threads use lanes for the work that may take long: the intake of a received terminal
// (store writes, the window's handling) and a pairing message (the wait for the cashier's code).
//
// Each sender (a peer's address) holds at most its share of the waiting jobs, and the senders
// take their turns in the order of sender_turns.h: by how long each has waited since it was last
// served, by this lane or anything else, or first heard; every other turn the newcomer's. Running
// a job serves its sender. So a flood from one address, or from many, delays another sender's job
// by one job of each, never pushes it out. When the queue is full, a new job takes the place of
// the newest job of the sender holding the most, when that sender would still hold more than the
// new job's sender; when every sender holds one, of the job of the sender served most recently (of
// those never served, the one the turns reach last); otherwise it is refused. A job that gives
// way, or is dropped by a stop, is destroyed without being run.
//
// A sender's next job waits senderPause after its last one ended; the others run meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "discovery/sender_turns.h"
#include "platform/thread.h"

class JobLane {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  struct Limits {
    size_t capacity = 1;  // jobs waiting, of all senders together
    size_t share = 1;     // jobs waiting of one sender
    std::chrono::milliseconds senderPause{0};
  };
  enum class Pushed {
    kQueued,
    kQueuedInPlaceOfAnother,  // another sender's newest job gave way
    kOverShare,               // refused: the sender holds its share
    kFull,                    // refused: the new job would have been run last
    kStopped,                 // refused: the lane stopped
  };

  // name: the thread's name (at most 15 characters). ledger: the senders' turns, shared with the
  // other lanes and the connect-backs; it outlives the lane.
  JobLane(std::string name, Limits limits, SenderLedger& ledger);
  ~JobLane();  // stops
  JobLane(const JobLane&) = delete;
  JobLane& operator=(const JobLane&) = delete;

  bool start();
  // Queues job from sender (kQueued, kQueuedInPlaceOfAnother); a refused job is destroyed
  // unrun. displaced: set to the sender whose job gave way, if one did.
  Pushed push(const std::string& sender, Job job, std::string* displaced = nullptr);
  // Drops the jobs still waiting, lets the running one finish and joins the thread. The caller
  // makes the running job end first (its waits end on the run's stop signal).
  void stop();

 private:
  void run();
  // The sender whose turn it is now, or false with *wakeAt the end of the nearest pause when every
  // waiting sender pauses. Under m_mtxJobs.
  bool nextSender(std::string* sender, Clock::time_point* wakeAt);
  // The sender whose newest job gives way to one more job of a sender that holds `held` and stands
  // as standing, or m_waiting.end() when the new job is refused. Under m_mtxJobs.
  std::map<std::string, std::deque<Job>>::iterator giveWay(size_t held, const SenderStanding& standing);

  const std::string m_name;
  const Limits m_limits;
  SenderLedger& m_ledger;
  std::mutex m_mtxJobs;  // guards every member below; taken before the ledger's lock
  std::condition_variable m_jobsChanged;
  std::map<std::string, std::deque<Job>> m_waiting;  // sender -> its waiting jobs, oldest first; none empty
  TurnOrder m_order;
  std::map<std::string, Clock::time_point> m_pausedUntil;  // senders whose last job ended within the pause
  size_t m_count = 0;                                // jobs in m_waiting
  bool m_closing = false;
  tb::WorkerThread m_thread;
};
