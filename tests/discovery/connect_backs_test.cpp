// The connect-back scheduler without a network: the order in which senders are called back, what
// gives way when too many wait, the growing back-off after failures, the deadline each is given,
// and the bound on the announcements sent in reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/connect_backs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(AddressClock, AllowsOneReplyPerPeriodPerAddressFromABoundedTable) {
  AddressClock replied(3);
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(replied.allowOnce("10.0.0.1", t0, 5s));
  EXPECT_FALSE(replied.allowOnce("10.0.0.1", t0 + 4s, 5s));  // within the period
  EXPECT_TRUE(replied.allowOnce("10.0.0.2", t0 + 1s, 5s));
  EXPECT_TRUE(replied.allowOnce("10.0.0.3", t0 + 2s, 5s));
  EXPECT_FALSE(replied.allowOnce("10.0.0.4", t0 + 3s, 5s));  // table full of fresh entries: none
  EXPECT_EQ(replied.size(), 3u);
  EXPECT_TRUE(replied.allowOnce("10.0.0.4", t0 + 5500ms, 5s));  // the first has aged out
  EXPECT_TRUE(replied.allowOnce("10.0.0.1", t0 + 11s, 5s));
  EXPECT_LE(replied.size(), 3u);
}

TEST(AddressClock, PutMakesRoomByDroppingTheStalest) {
  AddressClock until(2);
  const Clock::time_point t0 = Clock::now();
  until.put("a", t0 + 1s);
  until.put("b", t0 + 2s);
  until.put("c", t0 + 3s);
  Clock::time_point at{};
  EXPECT_FALSE(until.find("a", &at));
  ASSERT_TRUE(until.find("c", &at));
  EXPECT_EQ(at, t0 + 3s);
  EXPECT_EQ(until.size(), 2u);
}

TEST(UnansweredSenders, TheBackOffDoublesUpToTheLongestAndAnAnswerForgetsIt) {
  UnansweredSenders table(2, 30s, 10min);
  const Clock::time_point t0 = Clock::now();
  const std::vector<Clock::duration> expected = {30s, 60s, 120s, 240s, 480s, 600s, 600s};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(table.failed("10.0.0.1", t0, false), expected[i]) << i;
  ASSERT_NE(table.find("10.0.0.1"), nullptr);
  EXPECT_EQ(table.find("10.0.0.1")->inARow, 7);
  EXPECT_EQ(table.find("10.0.0.1")->until, t0 + 600s);
  table.answered("10.0.0.1");
  EXPECT_EQ(table.find("10.0.0.1"), nullptr);
  EXPECT_EQ(table.failed("10.0.0.1", t0, true), 30s);  // a new run of failures
  EXPECT_TRUE(table.find("10.0.0.1")->notSent);
  // Full: the one whose back-off ended first is forgotten.
  table.failed("10.0.0.2", t0 - 20s, false);
  table.failed("10.0.0.3", t0, false);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find("10.0.0.2"), nullptr);
  EXPECT_NE(table.find("10.0.0.1"), nullptr);
}

// One lane whose exchanges the test releases one by one.
class ConnectBacksTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(OneLane(1h)); }  // nothing in the test outlives the back-off
  // One lane, a back-off that does not grow, one announcement an hour in reply.
  static ConnectBacks::Limits OneLane(Clock::duration backoff) {
    ConnectBacks::Limits limits;
    limits.lanes = 1;
    limits.backoff = backoff;
    limits.longestBackoff = backoff;
    limits.replyPeriod = 1h;
    return limits;
  }
  void Make(const ConnectBacks::Limits& limits) {
    if (backs_) {  // the one SetUp made, which has called nobody
      backs_->stop();
      backs_.reset();
    }
    ConnectBacks::Hooks hooks;
    hooks.exchange = [this](const std::string& sender, int timeoutMs) {
      std::unique_lock<std::mutex> hold(lock_);
      called_.push_back(sender);
      timeouts_[sender] = timeoutMs;
      changed_.notify_all();
      changed_.wait(hold, [&] { return released_ >= called_.size(); });
      return ConnectBackEnd{outcome_.count(sender) != 0 ? outcome_[sender] : ConnectBackOutcome::kAnswered,
                            waited_.count(sender) != 0 ? waited_[sender] : std::chrono::milliseconds(0)};
    };
    hooks.reply = [this](const std::string& sender) {
      std::lock_guard<std::mutex> hold(lock_);
      replies_.push_back(sender);
    };
    hooks.isKnown = [](const std::string& sender) { return sender.rfind("stored", 0) == 0; };
    backs_ = std::make_unique<ConnectBacks>(std::move(hooks), ledger_, limits);
    ASSERT_TRUE(backs_->start());
  }
  void TearDown() override {
    release(1000);
    backs_->stop();
  }
  // Lets the next n exchanges finish.
  void release(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    released_ += n;
    changed_.notify_all();
  }
  // Waits until `count` exchanges have started (or a hang is caught).
  std::vector<std::string> calledWhen(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, 20s, [&] { return called_.size() >= count; });
    return called_;
  }
  std::vector<std::string> replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }
  // Each sender announces and is called back once, its exchange ending as given; then marker is
  // called, which holds the lane until released.
  void CallBackOnce(std::initializer_list<std::pair<const char*, ConnectBackOutcome>> senders,
                    const std::string& marker) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const auto& [sender, outcome] : senders) outcome_[sender] = outcome;
    }
    const size_t before = calledWhen(0).size();
    for (const auto& entry : senders) backs_->announced(entry.first);
    release(senders.size());
    calledWhen(before + senders.size());
    settle(marker);
  }
  // Every released exchange has returned and been booked: one more announcement, of a sender
  // that is called at once, proves it (a single lane runs in order).
  void settle(const std::string& marker) {
    const size_t before = calledWhen(0).size();
    backs_->announced(marker);
    calledWhen(before + 1);
  }

  std::mutex lock_;  // guards the members below
  std::condition_variable changed_;
  std::vector<std::string> called_, replies_;
  std::map<std::string, int> timeouts_;  // sender -> the deadline its last exchange was given
  size_t released_ = 0;
  std::map<std::string, ConnectBackOutcome> outcome_;
  std::map<std::string, std::chrono::steady_clock::duration> waited_;  // how long each sender kept its exchange
  SenderLedger ledger_;
  std::unique_ptr<ConnectBacks> backs_;
};

// A stored sender served after others were first heard waits behind them all, whatever its rank;
// every other turn is the newcomer's, the sender never served heard last. A sender announcing
// again while it waits is not queued twice.
TEST_F(ConnectBacksTest, TheNeverServedGoBeforeTheRecentlyServedWhateverTheirRankAndEachSenderWaitsOnce) {
  backs_->announced("hold");
  ASSERT_EQ(calledWhen(1).size(), 1u);  // the lane is now held
  for (const char* sender : {"10.0.0.1", "stored-2", "10.0.0.1", "10.0.0.2"}) backs_->announced(sender);
  ledger_.served("stored-1", std::chrono::steady_clock::now());  // by the TCP server, say
  backs_->announced("stored-1");
  backs_->announced("10.0.0.2");
  release(4);
  EXPECT_EQ(calledWhen(5), (std::vector<std::string>{"hold", "10.0.0.2", "10.0.0.1", "stored-2", "stored-1"}));
}

// Strangers that keep announcing while they wait stay as early as they were first heard, so a
// newcomer heard after all of them has the next turn.
TEST_F(ConnectBacksTest, ANewcomerHeardAfterManyWaitingStrangersHasTheNextTurnOfTheLastHeard) {
  backs_->announced("10.0.0.1");
  ASSERT_EQ(calledWhen(1).size(), 1u);  // the lane is now held by .1
  for (const char* sender : {"10.0.0.2", "10.0.0.3", "10.0.0.4", "newcomer", "10.0.0.2", "10.0.0.4", "10.0.0.3"})
    backs_->announced(sender);
  release(2);
  EXPECT_EQ(calledWhen(3), (std::vector<std::string>{"10.0.0.1", "newcomer", "10.0.0.2"}));
}

// With the queue full, the sender called back most recently gives way; one never called back
// never gives way to it, and it is refused when it would be called back last.
TEST_F(ConnectBacksTest, AFullQueueNeverDropsANeverServedSenderWhileItHoldsARecentlyServedOne) {
  ConnectBacks::Limits limits = OneLane(1h);
  limits.waiting = 2;
  Make(limits);
  CallBackOnce({{"10.0.0.1", ConnectBackOutcome::kAnswered}, {"10.0.0.2", ConnectBackOutcome::kAnswered}}, "hold");
  backs_->announced("10.0.0.1");  // served before .2
  backs_->announced("10.0.0.2");
  backs_->announced("new-1");     // .2 gives way
  backs_->announced("new-2");     // .1 gives way
  backs_->announced("10.0.0.2");  // refused: it would be called back last
  release(3);
  std::vector<std::string> called = calledWhen(5);
  std::sort(called.begin() + 3, called.end());
  EXPECT_EQ(called, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "hold", "new-1", "new-2"}));
  release(1);
  settle("marker");
  EXPECT_EQ(calledWhen(0).size(), 6u);  // .2, refused, was not called back after them
}

// A connect-back that reached its sender serves it, answered or not; one that could not reach it
// serves nobody (anyone can announce in another's name): that sender still goes before one that
// answered since, though it ranks lower.
TEST_F(ConnectBacksTest, AConnectBackThatCouldNotReachItsSenderServesNobody) {
  Make(OneLane(1ms));  // over by the next announcement
  CallBackOnce({{"10.0.0.1", ConnectBackOutcome::kAnswered}, {"10.0.0.2", ConnectBackOutcome::kNotSent},
                {"10.0.0.3", ConnectBackOutcome::kNoAnswer}},
               "hold");
  std::this_thread::sleep_for(5ms);  // the back-offs are over
  for (const char* sender : {"10.0.0.3", "10.0.0.1", "10.0.0.2"}) backs_->announced(sender);
  release(4);
  const std::vector<std::string> called = calledWhen(7);
  EXPECT_EQ(std::vector<std::string>(called.begin() + 4, called.end()),
            (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
}

// A connect-back weighs what it cost: senders that kept it waiting, answering late (.1) or never
// (.3), come round after one that answered at once (.2), though they were served before it.
TEST_F(ConnectBacksTest, SendersThatKeptTheirConnectBacksWaitingComeRoundAfterOneThatAnsweredAtOnce) {
  Make(OneLane(1ms));  // the back-off is over by the next announcement
  {
    std::lock_guard<std::mutex> hold(lock_);
    waited_["10.0.0.1"] = waited_["10.0.0.3"] = 1850ms;
  }
  CallBackOnce({{"10.0.0.1", ConnectBackOutcome::kAnswered}, {"10.0.0.3", ConnectBackOutcome::kNoAnswer}}, "hold-1");
  release(1);
  CallBackOnce({{"10.0.0.2", ConnectBackOutcome::kAnswered}}, "hold-2");
  std::this_thread::sleep_for(5ms);
  for (const char* sender : {"10.0.0.1", "10.0.0.3", "10.0.0.2"}) backs_->announced(sender);
  release(4);
  EXPECT_EQ(calledWhen(8), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "hold-1", "10.0.0.2", "hold-2",
                                                     "10.0.0.2", "10.0.0.1", "10.0.0.3"}));
}

// Strangers hold every lane but those kept for stored terminals, and a stored terminal finds a
// place in a queue full of strangers never served: it is called back while they wait.
TEST_F(ConnectBacksTest, AStoredTerminalIsCalledBackWhileStrangersFillTheQueueAndTheirLanes) {
  ConnectBacks::Limits limits = OneLane(1h);
  limits.lanes = 2;
  limits.storedLanes = 1;
  limits.waiting = 2;
  Make(limits);
  for (const char* sender : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) backs_->announced(sender);
  ASSERT_EQ(calledWhen(1).size(), 1u);
  backs_->announced("stored-1");
  const std::vector<std::string> called = calledWhen(2);
  EXPECT_EQ(called.size(), 2u);
  EXPECT_EQ(called.back(), "stored-1");
}

TEST_F(ConnectBacksTest, AFailedSenderIsBackedOffAndTheUnreachableOneIsToldOnceAPeriod) {
  CallBackOnce({{"10.0.0.1", ConnectBackOutcome::kNotSent}, {"10.0.0.2", ConnectBackOutcome::kNoAnswer}}, "marker-1");
  release(1);
  for (int i = 0; i < 100; ++i) {  // a flood from both while they are backed off
    backs_->announced("10.0.0.1");
    backs_->announced("10.0.0.2");
  }
  settle("marker-2");
  EXPECT_EQ(calledWhen(0), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "marker-1", "marker-2"}));
  // The one whose request could not be sent heard one announcement; the silent one none.
  EXPECT_EQ(replies(), (std::vector<std::string>{"10.0.0.1"}));
}

TEST_F(ConnectBacksTest, AnAnsweredSenderIsCalledBackAgainOnItsNextAnnouncement) {
  backs_->announced("stored-1");
  release(1);
  calledWhen(1);
  settle("marker");
  release(1);
  backs_->announced("stored-1");
  EXPECT_EQ(calledWhen(3), (std::vector<std::string>{"stored-1", "marker", "stored-1"}));
}

// A sender never heard from gets the short deadline; one that answered before, or is stored,
// the whole one.
TEST_F(ConnectBacksTest, NewSendersGetAShortDeadlineTheHeardAndStoredTheWholeOne) {
  CallBackOnce({{"10.0.0.9", ConnectBackOutcome::kAnswered}}, "marker");
  for (const char* sender : {"10.0.0.9", "10.0.0.2", "stored-1"}) backs_->announced(sender);
  release(4);
  calledWhen(5);
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(timeouts_["10.0.0.2"], kNewSenderExchangeMs);
  EXPECT_EQ(timeouts_["10.0.0.9"], kLanSocketTimeoutMs);  // it answered before
  EXPECT_EQ(timeouts_["stored-1"], kLanSocketTimeoutMs);
}

}  // namespace
