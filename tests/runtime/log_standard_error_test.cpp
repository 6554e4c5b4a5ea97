// The log's copy on standard error (TALLYBROOK_DEBUG_OUTPUT=stderr): the log's lines, each with
// its stamp on a line of its own, held by the same limits as the file; texts said on the debug
// output on their own reach it with the log off, one line each, and leave it to the log when on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"
#include "test_support.h"

namespace {

// The debugger output is standard error in this program: read once, before any test runs.
[[maybe_unused]] const bool kDebugOutputOnStandardError = setenv("TALLYBROOK_DEBUG_OUTPUT", "stderr", 1) == 0;

// Standard error goes into a file while it lives.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StandardErrorCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  std::string text() {
    std::fflush(stderr);
    return tbtest::ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The file's entries as standard error shows them: "[stamp]" and the text on one line ended by a
// line feed, the text's line breaks at either end left out and each run of them inside one blank.
// In the file an entry ends with CR CR LF, and a line feed of its text became CR LF.
std::string AsStandardError(const std::string& file) {
  std::string lines;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\r\n", at);
    if (end == std::string::npos) return lines + "(an entry without its end: " + file.substr(at) + ")";
    const std::string entry = file.substr(at, end - at);
    at = end + 3;
    std::string text = entry.substr(16);  // after "[YYYYMMDDhhmmss]"
    const size_t first = text.find_first_not_of("\r\n");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of("\r\n") - first + 1);
    std::string line;
    bool inBreak = false;
    for (char c : text) {
      const bool isBreak = c == '\r' || c == '\n';
      if (!isBreak) line += c;
      else if (!inBreak) line += ' ';
      inBreak = isBreak;
    }
    lines += entry.substr(0, 16) + line + "\n";
  }
  return lines;
}

class LogStandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    tb::SetClockForTest([this] { return now_; });
  }
  void TearDown() override {
    SetLogEnabled(false);
    tb::SetClockForTest(nullptr);
  }
  std::string file() { return tbtest::ReadFile(dir_.file("Log20251214.txt")); }

  int64_t now_ = 1765712096000;  // 2025-12-14 11:34:56 UTC
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_{dir_.path()};
  tbtest::TempDir errDir_;
  StandardErrorCapture stderr_{errDir_.file("stderr.txt")};
};

// Every entry stands on a line of its own with its stamp, whatever line breaks its text has at
// either end or inside; none is glued to the next.
TEST_F(LogStandardErrorTest, EachEntryIsOneStampedLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"server=127.0.0.1,port=37357", "[20251214113456]server=127.0.0.1,port=37357\n"},
      {"SendDataFunc:897,dataLength=897", "[20251214113456]SendDataFunc:897,dataLength=897\n"},
      {"journal expiry: 0 exchanges\n", "[20251214113456]journal expiry: 0 exchanges\n"},
      {"\n[UdpClient] Send to [10.0.0.255]\n", "[20251214113456][UdpClient] Send to [10.0.0.255]\n"},
      {"\r\nUnInit()\n", "[20251214113456]UnInit()\n"},
      {"PackPayment(12):\n<a>\\r\\n</a>\r\n", "[20251214113456]PackPayment(12): <a>\\r\\n</a>\n"},
      {"<a>\r\n<b/>\n</a>\r\n", "[20251214113456]<a> <b/> </a>\n"},
      {"\n", "[20251214113456]\n"},
      {"", "[20251214113456]\n"},
  };
  SetLogEnabled(true);
  std::string expected;
  for (const Case& c : cases) {
    WriteLogFile(c.text);
    expected += c.line;
  }
  LogHexDump("rx", "\x02\xAB", 2);  // two entries: the bytes, then one that is only a line feed
  expected += "[20251214113456]rx:02 AB \n[20251214113456]\n";
  EXPECT_EQ(stderr_.text(), expected);
  EXPECT_EQ(AsStandardError(file()), expected);
}

// A flood of one line reaches standard error as it reaches the file: written once and counted.
TEST_F(LogStandardErrorTest, AFloodOfOneLineIsHeldAsInTheFile) {
  SetLogEnabled(true);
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
  EXPECT_EQ(stderr_.text(),
            "[20251214113456]discovery document from 10.0.0.7 refused\n"
            "[20251214113456]last line repeated 999 times\n"
            "[20251214113456]other\n"
            "[20251214113457]last line repeated 1 time\n"
            "[20251214113457]single\n"
            "[20251214113457]slow flood\n"
            "[20251214113527]last line repeated 1 time\n"
            "[20251214113527]slow flood\n"
            "[20251214113542]end\n");
  EXPECT_EQ(stderr_.text(), AsStandardError(file()));
}

// The limits of what peers can make the log repeat hold the copy as they hold the file: what the
// file leaves out, standard error leaves out, and the counts the file gets, it gets.
TEST_F(LogStandardErrorTest, TheRoutineWorkLimitsHoldTheCopyAsTheFile) {
  SetLogEnabled(true);
  LogTally tally("[server]", {"refused (full)", "closed (old)"});
  for (int piece = 0; piece < 40; ++piece) {
    if (piece % 10 == 0) now_ += 1000;
    LogLinesOfOnePieceEveryTwoSeconds lines("documents taken in");
    LogPrintf("document %d read\n", piece);
    LogPrintf("document %d stored\n", piece);
    LogAtMostOnceASecond("connection from %s refused\n", "10.0.0.7");
    tally.count(static_cast<size_t>(piece % 2));
  }
  const std::string logged = file();
  EXPECT_EQ(stderr_.text(), AsStandardError(logged));
  EXPECT_NE(logged.find("more documents taken in since the last one logged"), std::string::npos) << logged;
  EXPECT_NE(logged.find("more like it left out since the last"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[server] in the last 1 s"), std::string::npos) << logged;
}

// A message too long for the file reaches standard error only, stamped, cut as the debugger
// output cuts it, and a flood of it is held there; its count does not reach the file.
TEST_F(LogStandardErrorTest, AMessageTooLongForTheFileIsHeldOnStandardErrorAlone) {
  SetLogEnabled(true);
  for (int i = 0; i < 3; ++i) LogPrintf("%s", std::string(8193, 'b').c_str());
  LogPrintf("after");
  LogPrintf("%s", std::string(20000, 'c').c_str());
  EXPECT_EQ(file(), "[20251214113456]after\r\r\n");
  EXPECT_EQ(stderr_.text(), "[20251214113456]" + std::string(8193, 'b') +
                                "\n"
                                "[20251214113456]last line repeated 2 times\n"
                                "[20251214113456]after\n"
                                "[20251214113456]" +
                                std::string(16383, 'c') + "\n");
}

TEST_F(LogStandardErrorTest, ALineTheFileCannotTakeStillReachesStandardError) {
  SetLogEnabled(true);
  std::filesystem::create_symlink(dir_.file("elsewhere"), dir_.file("Log20251214.txt"));
  EXPECT_EQ(WriteLogFile("kept"), -1);
  EXPECT_EQ(stderr_.text(), "[20251214113456]kept\n");
}

// Texts said on the debug output on their own (thread start lines, a failure said on both the log
// and the debug output) reach standard error with the log off, one line each with its line end;
// with the log on standard error carries the log's lines alone, so a failure said on both stands
// there once. A test's capture still hears every text as it was given.
TEST_F(LogStandardErrorTest, TextsSaidOnTheirOwnAreOneLineWithTheLogOffAndLeftToTheLogWhenOn) {
  struct Case {
    const char* text;
    const char* line;  // with the log off
  };
  const Case cases[] = {
      {"[Discovery] Thread Started.\n", "[Discovery] Thread Started.\n"},
      {"UnPackAuthItem fail.", "UnPackAuthItem fail.\n"},
      {"DeviceAuth receive failure.", "DeviceAuth receive failure.\n"},
      {"\r\nClose()", "Close()\n"},
      {"\nStopLANThread\n", "StopLANThread\n"},
      {"\n http :err \n", " http :err \n"},
      {"SerialNumber\r\nABC123", "SerialNumber ABC123\n"},
      {"\n", ""},  // a lone line end says nothing of its own
  };
  const char* const failure = "journal write failed: reply of exchange X not stored: disk full (13)\n";
  tbtest::DebugOutputCapture capture;
  std::string expected;
  for (const Case& c : cases) {
    tb::DebugOutput(c.text);
    expected += c.line;
  }
  LogPrintf("%s", failure);
  tb::DebugOutput(failure);
  expected += std::string(failure);
  EXPECT_EQ(stderr_.text(), expected);

  SetLogEnabled(true);
  for (const Case& c : cases) tb::DebugOutput(c.text);
  LogPrintf("%s", failure);
  tb::DebugOutput(failure);
  expected += "[20251214113456]" + std::string(failure);
  EXPECT_EQ(stderr_.text(), expected);
  EXPECT_EQ(capture.texts().size(), 2 * (std::size(cases) + 1) + 1);
}

}  // namespace
