#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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

TEST(WorkerThread, BoundedJoinReportsAThreadStillRunning) {
  tb::Event release;
  tb::WorkerThread worker;
  ASSERT_TRUE(worker.start([&] { release.wait(); }));
  EXPECT_FALSE(worker.start([] {}));
  EXPECT_FALSE(worker.joinFor(20ms));
  EXPECT_TRUE(worker.running());
  release.set();
  EXPECT_TRUE(worker.joinFor(2000ms));
  EXPECT_FALSE(worker.running());
}

}  // namespace
