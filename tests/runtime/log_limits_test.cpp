// The log's limits for what peers can make it repeat: one line a second per refusal's call site,
// one line a second per tally of causes, and the lines of one piece of routine work every two
// seconds, each with the count of what was left out.
#include "runtime/log_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

class LogLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    tb::SetClockForTest([this] { return now_; });
    SetLogEnabled(true);
  }
  void TearDown() override {
    SetLogEnabled(false);
    tb::SetClockForTest(nullptr);
  }
  std::string log() { return tbtest::ReadFile(dir_.file("Log20251214.txt")); }

  int64_t now_ = 1765712096000;  // 2025-12-14 11:34:56 UTC
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_{dir_.path()};
};

void Refuse(const char* sender) { LogAtMostOnceASecond("connection from %s refused\n", sender); }
void Drop(const char* sender) { LogAtMostOnceASecond("\ndatagram from %s dropped\n", sender); }

// Each call site is its own cause; a clock set back never holds a line back.
TEST_F(LogLimitsTest, ARefusalIsWrittenOnceASecondPerCallSiteAndTheNextLineCountsTheOthers) {
  for (int i = 0; i < 500; ++i) Refuse("10.0.0.7");
  Drop("10.0.0.8");
  now_ += 999;
  Refuse("10.0.0.9");
  now_ += 1;
  Refuse("10.0.0.10");
  Drop("10.0.0.11");
  now_ -= 60000;
  Refuse("10.0.0.12");
  EXPECT_EQ(log(),
            "[20251214113456]connection from 10.0.0.7 refused\r\n\r\r\n"
            "[20251214113456]\r\ndatagram from 10.0.0.8 dropped\r\n\r\r\n"
            "[20251214113457]connection from 10.0.0.10 refused (500 more like it left out since the last)\r\n\r\r\n"
            "[20251214113457]\r\ndatagram from 10.0.0.11 dropped\r\n\r\r\n"
            "[20251214113357]connection from 10.0.0.12 refused\r\n\r\r\n");
}

TEST_F(LogLimitsTest, ATallyTellsItsCausesOnOneLineOnceASecond) {
  LogTally tally("[server]", {"refused (full)", "closed (old)", "never counted"});
  tally.count(0);
  for (int i = 0; i < 40; ++i) tally.count(i % 2);
  now_ += 2400;
  tally.count(1);
  tally.count(7);  // not a cause: ignored
  EXPECT_EQ(log(),
            "[20251214113456]\r\n[server] in the last 1 s: 1 refused (full)\r\n\r\r\n"
            "[20251214113458]\r\n[server] in the last 2 s: 20 refused (full), 21 closed (old)\r\n\r\r\n");
}

// A tally told every few seconds counts all of them on its one line.
TEST_F(LogLimitsTest, ATallyOfALongerPeriodTellsItsCausesOnceAPeriod) {
  LogTally tally("[server]", {"refused (full)"}, std::chrono::seconds(5));
  tally.count(0);
  for (int i = 0; i < 8; ++i) {
    now_ += 1000;
    tally.count(0);
  }
  EXPECT_EQ(log(),
            "[20251214113456]\r\n[server] in the last 1 s: 1 refused (full)\r\n\r\r\n"
            "[20251214113501]\r\n[server] in the last 5 s: 5 refused (full)\r\n\r\r\n");
}

// A piece of work logs all its lines or none, one piece every two seconds; the next piece written
// says what was left out, and a refusal inside a piece left out is still told on its own limit.
TEST_F(LogLimitsTest, TheLinesOfOnePieceOfWorkEveryTwoSecondsAreWrittenTheOthersCounted) {
  for (int piece = 0; piece < 3; ++piece) {
    LogLinesOfOnePieceEveryTwoSeconds lines("documents taken in");
    LogPrintf("document %d read\n", piece);
    LogPrintf("document %d stored\n", piece);
    if (piece == 2) Refuse("10.0.0.7");
  }
  for (int piece = 3; piece < 5; ++piece) {
    now_ += 1000;
    LogLinesOfOnePieceEveryTwoSeconds lines("documents taken in");
    LogPrintf("document %d read\n", piece);
  }
  LogPrintf("outside any piece\n");
  EXPECT_EQ(log(),
            "[20251214113456]document 0 read\r\n\r\r\n"
            "[20251214113456]document 0 stored\r\n\r\r\n"
            "[20251214113456]connection from 10.0.0.7 refused\r\n\r\r\n"
            "[20251214113458]3 more documents taken in since the last one logged: their 5 lines left out\r\n\r\r\n"
            "[20251214113458]document 4 read\r\n\r\r\n"
            "[20251214113458]outside any piece\r\n\r\r\n");
}

TEST_F(LogLimitsTest, SwitchingTheLogOnStartsEveryLimitAfresh) {
  Refuse("10.0.0.7");
  SetLogEnabled(true);
  Refuse("10.0.0.8");
  EXPECT_NE(log().find("10.0.0.8 refused\r\n"), std::string::npos) << log();
}

}  // namespace
