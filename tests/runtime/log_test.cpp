#include "runtime/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "runtime/log_format.h"
#include "test_support.h"

namespace {

// Every test runs in its own current directory with a fixed local day and logging restored.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    tb::SetClockForTest([this] { return now_; });
  }
  void TearDown() override {
    tb::SetClockForTest(nullptr);
    SetLogEnabled(false);
  }
  std::string logFile(const char* day) { return dir_.file(std::string("Log") + day + ".txt"); }

  int64_t now_ = 1765712096000;  // 2025-12-14 11:34:56 UTC
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(LogTest, OffByDefaultWritesNothingAnywhere) {
  tbtest::DebugOutputCapture capture;
  LogPrintf("hello %d\n", 1);
  LogHexDump("bytes", "ab", 2);
  EXPECT_EQ(WriteLogFile("x"), -2);
  EXPECT_TRUE(capture.texts().empty());
  EXPECT_FALSE(std::filesystem::exists(logFile("20251214")));
}

TEST_F(LogTest, LineBytesAreStampTextAndTextModeLineEnds) {
  SetLogEnabled(true);
  LogPrintf("Pack %s\n", "ok");
  LogPrintf("no newline");
  EXPECT_EQ(tbtest::ReadFile(logFile("20251214")),
            "[20251214113456]Pack ok\r\n\r\r\n"
            "[20251214113456]no newline\r\r\n");
}

// A logged document keeps its own line ends: its CR LF stays CR LF, a bare line feed gets its CR.
TEST_F(LogTest, LoggedDocumentsKeepTheirOwnLineEnds) {
  SetLogEnabled(true);
  LogPrintf("<a>\r\n<b/>\n</a>\r\n");
  EXPECT_EQ(tbtest::ReadFile(logFile("20251214")), "[20251214113456]<a>\r\n<b/>\r\n</a>\r\n\r\r\n");
}

TEST_F(LogTest, MessagesOverTheLimitGoToTheDebuggerOnly) {
  SetLogEnabled(true);
  tbtest::DebugOutputCapture capture;
  LogPrintf("%s", std::string(8192, 'a').c_str());
  LogPrintf("%s", std::string(8193, 'b').c_str());
  LogPrintf("%s", std::string(20000, 'c').c_str());
  std::string file = tbtest::ReadFile(logFile("20251214"));
  EXPECT_EQ(file, "[20251214113456]" + std::string(8192, 'a') + "\r\r\n");
  auto texts = capture.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], std::string(8193, 'b'));
  EXPECT_EQ(texts[2], std::string(16383, 'c'));
}

TEST_F(LogTest, HexDumpIsCappedAndFollowedByALineFeedEntry) {
  SetLogEnabled(true);
  std::string bytes(20000, '\xAB');
  LogHexDump("rx", bytes.data(), static_cast<int>(bytes.size()));
  LogHexDump("empty", bytes.data(), 0);
  std::string expected = "[20251214113456]rx:";
  for (int i = 0; i < 16384; ++i) expected += "AB ";
  expected += "\r\r\n[20251214113456]\r\n\r\r\n";
  expected += "[20251214113456]empty:\r\r\n[20251214113456]\r\n\r\r\n";
  EXPECT_EQ(tbtest::ReadFile(logFile("20251214")), expected);
}

TEST_F(LogTest, EachLocalDayHasItsOwnFile) {
  SetLogEnabled(true);
  LogPrintf("first");
  now_ += 24LL * 3600 * 1000;
  LogPrintf("second");
  EXPECT_NE(tbtest::ReadFile(logFile("20251214")).find("first"), std::string::npos);
  EXPECT_NE(tbtest::ReadFile(logFile("20251215")).find("second"), std::string::npos);
}

TEST_F(LogTest, UnwritableFolderStillReachesTheDebugger) {
  SetLogEnabled(true);
  tbtest::DebugOutputCapture capture;
  // A symbolic link in place of the file is never followed.
  std::filesystem::create_symlink(dir_.file("elsewhere"), logFile("20251214"));
  EXPECT_EQ(WriteLogFile("kept"), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("elsewhere")));
  EXPECT_EQ(capture.joined(), "kept");
}

// Values from outside cannot start a line of their own: their control characters are written
// out; the format's own line breaks stay, and so do those ending a prepared line given as "%s".
TEST_F(LogTest, TextValuesNeverStartALineOfTheirOwn) {
  SetLogEnabled(true);
  LogPrintf("sn:%s,model:%-12s|%c|\n", "CR\r\nLF", "A\x7F\x01", '\n');
  LogPrintf("%s", "[UdpServer] Receive Thread Ended.\n");
  LogPrintf("%.*s", 6, "12\n[20240101000000]forged");
  EXPECT_EQ(tbtest::ReadFile(logFile("20251214")),
            "[20251214113456]sn:CR\\r\\nLF,model:A\\x7F\\x01   |\\n|\r\n\r\r\n"
            "[20251214113456][UdpServer] Receive Thread Ended.\r\n\r\r\n"
            "[20251214113456]12\\n[20\r\r\n");
}

int FormatForTest(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatForTest(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = FormatLogMessage(buffer, size, format, args);
  va_end(args);
  return length;
}

// Every other conversion is printed as the C library prints it, cut the same way.
#define TB_EXPECT_AS_C_LIBRARY(size, format, ...)                                  \
  do {                                                                            \
    char ours[size], theirs[size];                                                \
    const int length = FormatForTest(ours, sizeof ours, format, __VA_ARGS__);     \
    EXPECT_EQ(length, std::snprintf(theirs, sizeof theirs, format, __VA_ARGS__)) << format; \
    EXPECT_STREQ(ours, theirs) << format;                                         \
  } while (0)

TEST(LogFormat, NumbersAndPointersAreFormattedAsByTheCLibrary) {
  int anchor = 0;
  TB_EXPECT_AS_C_LIBRARY(128, "%d|%5d|%-5d|%05d|%+d|% d|%i", -42, 42, 42, -42, 42, 42, 7);
  TB_EXPECT_AS_C_LIBRARY(128, "%u %x %X %o %#x %#o", 42u, 255u, 255u, 8u, 255u, 8u);
  TB_EXPECT_AS_C_LIBRARY(128, "%hhd %hd %ld %lu %lld %llu", 300, 70000, -5L, 5UL, -6LL, 6ULL);
  TB_EXPECT_AS_C_LIBRARY(128, "%zu %zd %jd %td", size_t{9}, ssize_t{-9}, intmax_t{-10}, ptrdiff_t{11});
  TB_EXPECT_AS_C_LIBRARY(128, "%.3f %e %g %10.2f %-8.1f| %Lf %a", 3.14159, 1e10, 0.0001, 2.5, 1.25, 1.5L, 1.0);
  TB_EXPECT_AS_C_LIBRARY(128, "%p %% %*d|%-*d|%.*d", static_cast<void*>(&anchor), 6, 1, 6, 2, 4, 3);
  TB_EXPECT_AS_C_LIBRARY(128, "%s|%10s|%-10s|%.2s|%c%c", "abc", "right", "left", "cut", 'x', 'y');
  char cut[8];
  EXPECT_EQ(FormatForTest(cut, sizeof cut, "%s and %d", "a longer text", 12345), 23);  // the full length, as vsnprintf
  EXPECT_STREQ(cut, "a longe");
}

// A flood of one line is written once and counted: the count comes before the next different
// line, or with the line again once 30 s have passed.
TEST_F(LogTest, ALineRepeatedByAFloodIsWrittenOnceWithItsCount) {
  SetLogEnabled(true);
  tbtest::DebugOutputCapture capture;
  for (int i = 0; i < 1000; ++i) LogPrintf("discovery document from %s refused\n", "10.0.0.7");
  LogPrintf("other\n");
  LogPrintf("other\n");
  now_ += 1000;
  LogPrintf("single");
  for (int i = 0; i < 3; ++i) {
    LogPrintf("slow flood");
    now_ += 15000;
  }
  LogPrintf("end");
  EXPECT_EQ(tbtest::ReadFile(logFile("20251214")),
            "[20251214113456]discovery document from 10.0.0.7 refused\r\n\r\r\n"
            "[20251214113456]last line repeated 999 times\r\r\n"
            "[20251214113456]other\r\n\r\r\n"
            "[20251214113457]last line repeated 1 time\r\r\n"
            "[20251214113457]single\r\r\n"
            "[20251214113457]slow flood\r\r\n"
            "[20251214113527]last line repeated 1 time\r\r\n"
            "[20251214113527]slow flood\r\r\n"
            "[20251214113542]end\r\r\n");
  EXPECT_EQ(capture.texts().size(), 1007u);  // the debugger output still hears every line
}

TEST_F(LogTest, FileIsCreatedPrivate) {
  SetLogEnabled(true);
  ::umask(0);
  LogPrintf("x");
  ::umask(022);
  auto perms = std::filesystem::status(logFile("20251214")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms(0600));
}

}  // namespace
