#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

using namespace std::chrono_literals;

namespace {

TEST(Event, AutoResetReleasesOneWaitManualResetStays) {
  tb::Event autoReset(false, true);
  EXPECT_TRUE(autoReset.waitFor(0ms));
  EXPECT_FALSE(autoReset.waitFor(0ms));
  tb::Event manual(true, false);
  manual.set();
  EXPECT_TRUE(manual.waitFor(0ms));
  EXPECT_TRUE(manual.waitFor(0ms));
  manual.reset();
  EXPECT_FALSE(manual.waitFor(1ms));
}

TEST(NamedEvent, SameNameSameEventUntilLastHolderLetsGo) {
  auto a = tb::OpenNamedEvent("SelectTerminalEvent");
  auto b = tb::OpenNamedEvent("SelectTerminalEvent");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_TRUE(tb::SignalNamedEvent("SelectTerminalEvent"));
  EXPECT_TRUE(b->waitFor(0ms));
  a.reset();
  b.reset();
  EXPECT_FALSE(tb::SignalNamedEvent("SelectTerminalEvent"));
}

// The holder bookkeeping that TB_ASSERT_HELD reads, in the builds that keep it.
TEST(CriticalSection, KnowsWhetherTheCallingThreadHoldsIt) {
  if (!tb::kLockChecks) GTEST_SKIP() << "this build records no lock holder";
  tb::CriticalSection lock;
  auto heldElsewhere = [&] {
    bool held = true;
    std::thread([&] { held = lock.IsHeldByCurrentThread(); }).join();
    return held;
  };
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  EXPECT_FALSE(heldElsewhere());
  lock.unlock();
  EXPECT_TRUE(lock.IsHeldByCurrentThread()) << "taken twice, released once: still held";
  lock.unlock();
  EXPECT_FALSE(lock.IsHeldByCurrentThread());

  // Held by another thread: not by this one, and try_lock fails without recording anything.
  tb::Event taken, release;
  std::thread holder([&] {
    std::lock_guard<tb::CriticalSection> hold(lock);
    taken.set();
    release.wait();
  });
  taken.wait();
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  EXPECT_FALSE(lock.try_lock());
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  release.set();
  holder.join();
  ASSERT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  lock.unlock();
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

// The lock passes from thread to thread; each sees itself as the holder exactly while it holds
// it (and ThreadSanitizer sees the bookkeeping itself race-free).
TEST(CriticalSection, HolderStaysExactWhileThreadsContend) {
  if (!tb::kLockChecks) GTEST_SKIP() << "this build records no lock holder";
  tb::CriticalSection lock;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (lock.IsHeldByCurrentThread()) ++wrong;
        std::lock_guard<tb::CriticalSection> hold(lock);
        if (!lock.IsHeldByCurrentThread()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CriticalSectionDeathTest, ReleaseByAThreadThatDoesNotHoldItStopsTheProcess) {
  if (!tb::kLockChecks) GTEST_SKIP() << "this build has no lock checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tb::CriticalSection lock;
  EXPECT_DEATH(lock.unlock(), "which this thread does not hold");
}

TEST(WorkerThread, BoundedJoinReportsAThreadStillRunning) {
  tb::Event release;
  tb::WorkerThread worker;
  ASSERT_TRUE(worker.start("tb-test", [&] { release.wait(); }));
  EXPECT_FALSE(worker.start("tb-test", [] {}));
  EXPECT_FALSE(worker.joinFor(20ms));
  EXPECT_TRUE(worker.running());
  release.set();
  EXPECT_TRUE(worker.joinFor(2000ms));
  EXPECT_FALSE(worker.running());
}

// A library thread carries its name, cut to the kernel's 15 characters, for debuggers and ps.
TEST(WorkerThread, NamesItsThread) {
  const struct {
    const char* given;
    const char* seen;
  } cases[] = {{"tb-exchange", "tb-exchange"}, {"tb-a-name-longer-than-fifteen", "tb-a-name-longe"}};
  for (const auto& c : cases) {
    tb::WorkerThread worker;
    char name[32] = {};
    ASSERT_TRUE(worker.start(c.given, [&] { pthread_getname_np(pthread_self(), name, sizeof name); }));
    worker.join();
    EXPECT_STREQ(name, c.seen);
  }
}

}  // namespace
