// The lane the TCP server hands documents to: senders take turns by their last service, each holds
// at most its share, a full lane lets go of what would run last, and a sender's jobs are spaced by
// its pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/job_lane.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A lane whose first job holds it until the test lets go, and that records what ran and when.
class JobLaneTest : public ::testing::Test {
 protected:
  void Start(JobLane::Limits limits) {
    lane_ = std::make_unique<JobLane>("tb-test-lane", limits, ledger_);
    ASSERT_TRUE(lane_->start());
    ASSERT_EQ(lane_->push("gate", [this] {
      std::unique_lock<std::mutex> hold(lock_);
      gateRunning_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return open_; });
    }), JobLane::Pushed::kQueued);
    std::unique_lock<std::mutex> hold(lock_);  // the gate is out of the queue, holding the lane
    ASSERT_TRUE(changed_.wait_for(hold, 20s, [this] { return gateRunning_; }));
  }
  void TearDown() override {
    Open();
    if (lane_) lane_->stop();
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // A job that records its name, and notes in destroyedUnrun_ when it goes without running.
  JobLane::Job Job(const std::string& name) {
    auto ran = std::make_shared<bool>(false);
    auto watch = std::shared_ptr<void>(nullptr, [this, name, ran](void*) {
      if (*ran) return;
      std::lock_guard<std::mutex> hold(lock_);
      destroyedUnrun_.push_back(name);
    });
    return [this, name, ran, watch] {
      *ran = true;
      std::lock_guard<std::mutex> hold(lock_);
      ran_.push_back({name, Clock::now()});
      changed_.notify_all();
    };
  }
  std::vector<std::string> RanWhen(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, 20s, [&] { return ran_.size() >= count; });
    std::vector<std::string> names;
    for (const auto& r : ran_) names.push_back(r.name);
    return names;
  }

  struct Ran {
    std::string name;
    Clock::time_point at;
  };
  std::mutex lock_;  // guards the members below
  std::condition_variable changed_;
  bool open_ = false, gateRunning_ = false;
  std::vector<Ran> ran_;
  std::vector<std::string> destroyedUnrun_;
  SenderLedger ledger_;
  std::unique_ptr<JobLane> lane_;
};

// Every other turn is the newcomer's (the sender never served heard last), the others go to the
// sender waiting longest; a sender's next job waits until every sender not served since has had one.
TEST_F(JobLaneTest, SendersTakeTurnsAndEachHoldsAtMostItsShare) {
  Start({16, 3, 0ms});
  for (const char* name : {"a1", "a2", "a3"}) EXPECT_EQ(lane_->push("A", Job(name)), JobLane::Pushed::kQueued);
  EXPECT_EQ(lane_->push("A", Job("a4")), JobLane::Pushed::kOverShare);
  EXPECT_EQ(lane_->push("B", Job("b1")), JobLane::Pushed::kQueued);
  EXPECT_EQ(lane_->push("C", Job("c1")), JobLane::Pushed::kQueued);
  Open();
  EXPECT_EQ(RanWhen(5), (std::vector<std::string>{"c1", "a1", "b1", "a2", "a3"}));
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(destroyedUnrun_, std::vector<std::string>{"a4"});
}

// The order is that of the senders' last service wherever it was: the connect-backs and the other
// lanes serve them too.
TEST_F(JobLaneTest, TheSenderServedLongestAgoGoesFirstWhateverServedIt) {
  Start({16, 3, 0ms});
  ledger_.served("A", Clock::now() - 10s);
  ledger_.served("B", Clock::now());
  EXPECT_EQ(lane_->push("B", Job("b1")), JobLane::Pushed::kQueued);
  EXPECT_EQ(lane_->push("A", Job("a1")), JobLane::Pushed::kQueued);
  EXPECT_EQ(lane_->push("C", Job("c1")), JobLane::Pushed::kQueued);
  Open();
  EXPECT_EQ(RanWhen(3), (std::vector<std::string>{"c1", "a1", "b1"}));
}

// A full lane first lets go of the jobs beyond one of the sender holding the most, which would run
// after their sender's turn. When each holds one, the job of the sender served most recently goes,
// never a never-served sender's while one served recently waits; among equals, the middle one by
// hearing, which the turns would reach last.
TEST_F(JobLaneTest, AFullLaneLetsGoOfWhatWouldRunLast) {
  Start({4, 4, 0ms});
  ledger_.served("R", Clock::now());
  ledger_.served("S", Clock::now());
  for (const char* name : {"a1", "a2", "a3", "a4"}) EXPECT_EQ(lane_->push("A", Job(name)), JobLane::Pushed::kQueued);
  std::string displaced;
  EXPECT_EQ(lane_->push("R", Job("r1"), &displaced), JobLane::Pushed::kQueuedInPlaceOfAnother);
  EXPECT_EQ(displaced, "A");
  EXPECT_EQ(lane_->push("N", Job("n1")), JobLane::Pushed::kQueuedInPlaceOfAnother);  // A held 3
  EXPECT_EQ(lane_->push("N", Job("n2")), JobLane::Pushed::kFull);  // A holds 2, N would too
  EXPECT_EQ(lane_->push("B", Job("b1")), JobLane::Pushed::kQueuedInPlaceOfAnother);  // A held 2
  EXPECT_EQ(lane_->push("C", Job("c1"), &displaced), JobLane::Pushed::kQueuedInPlaceOfAnother);
  EXPECT_EQ(displaced, "R");  // served recently
  EXPECT_EQ(lane_->push("S", Job("s1")), JobLane::Pushed::kFull);  // served recently: it would run last
  EXPECT_EQ(lane_->push("D", Job("d1"), &displaced), JobLane::Pushed::kQueuedInPlaceOfAnother);
  EXPECT_EQ(displaced, "B");  // heard A, N, B, C, D: the middle one
  Open();
  std::vector<std::string> ran = RanWhen(4);
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "c1", "d1", "n1"}));
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(destroyedUnrun_, (std::vector<std::string>{"a4", "a3", "n2", "a2", "r1", "s1", "b1"}));
}

TEST_F(JobLaneTest, ASendersNextJobWaitsItsPauseWhileOthersRun) {
  Start({16, 4, 200ms});
  for (const auto& [sender, name] : {std::pair{"B", "b1"}, {"A", "a1"}, {"A", "a2"}})
    EXPECT_EQ(lane_->push(sender, Job(name)), JobLane::Pushed::kQueued);
  Open();
  EXPECT_EQ(RanWhen(3), (std::vector<std::string>{"a1", "b1", "a2"}));
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_GE(ran_[2].at - ran_[0].at, 200ms);
}

TEST_F(JobLaneTest, AStopDropsTheWaitingJobsUnrun) {
  Start({16, 4, 0ms});
  EXPECT_EQ(lane_->push("A", Job("a1")), JobLane::Pushed::kQueued);
  EXPECT_EQ(lane_->push("B", Job("b1")), JobLane::Pushed::kQueued);
  Open();  // the gate ends; the stop may come before or after the others start
  lane_->stop();
  EXPECT_EQ(lane_->push("A", Job("a2")), JobLane::Pushed::kStopped);
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(ran_.size() + destroyedUnrun_.size(), 3u);
  lane_.reset();
}

}  // namespace
