#include "runtime/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "runtime/log_format.h"
#include "runtime/log_limits.h"

std::atomic<bool> g_logEnabled{false};

namespace {

constexpr int kFormatBuffer = 16384;   // LogPrintf's buffer, terminator included
constexpr int kFileLimit = 8192;       // longer messages reach the debugger output and standard error only
constexpr int kHexDumpBytes = 16384;
constexpr int kHexDumpBuffer = 65536;

// Appends one line to the daily file. The file is opened without following a symbolic link and
// created private (0600), as every file of the library is. The line is stored as a text-mode stream stores it on the platform the
// format comes from: every line feed becomes CR LF, so the entry's own "\r\n" ends up as CR CR LF.
// A line feed of the text that already follows a CR is kept as it is: a logged document keeps its
// own line ends.
int AppendLine(const char* stamp, const char* text, const char* fileName) {
  int fd = ::open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  std::string line;
  line.reserve(std::strlen(text) + 32);
  auto put = [&line](char c) {
    if (c == '\n') line += '\r';
    line += c;
  };
  put('[');
  for (const char* p = stamp; *p; ++p) put(*p);
  put(']');
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && p > text && p[-1] == '\r') line += '\n';
    else put(*p);
  }
  put('\r');
  put('\n');
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return 0;
}

// A flood (a peer sending the same thing thousands of times a second) must not fill the disk: a
// line the same as the one just written is counted instead, and the count is written as a line
// of its own before the next different line, or with the line again once kRepeatWindowMs passed.
// Standard error's copy of the log is held the same way, in the same order.
constexpr int64_t kRepeatWindowMs = 30000;

// Where an entry goes: the file and standard error's copy, or (a message too long for the file)
// the copy only. Both are said to the debugger output's capture as they are given.
enum class Reach : unsigned char { kFileAndCopy, kCopyOnly };

// The longest text compared with the last one: what the file takes, or for the copy alone what
// LogPrintf's buffer holds.
size_t ComparedUpTo(Reach reach) { return reach == Reach::kFileAndCopy ? kFileLimit : kFormatBuffer - 1; }

struct RepeatedLines {
  std::mutex lock;                  // guards every member below, and the writes they order
  char last[kFormatBuffer] = {};    // the last text written, when it was at most ComparedUpTo long
  bool haveLast = false;
  Reach lastReach = Reach::kFileAndCopy;  // where it went, and so where its count goes
  int64_t writtenAt = 0;            // when last was written in full
  long repeats = 0;                 // identical texts since, not written
};

RepeatedLines& Repeats() {
  // Never destroyed, so a thread still logging while the process exits never finds it gone.
  static RepeatedLines* const repeats = new RepeatedLines;
  return *repeats;
}

// Under Repeats().lock. True when text is to be counted, not written.
bool CountRepeat(RepeatedLines& r, const char* text, size_t length, Reach reach, int64_t now) {
  if (!r.haveLast || r.lastReach != reach || length > ComparedUpTo(reach) || now - r.writtenAt >= kRepeatWindowMs ||
      std::strcmp(r.last, text) != 0)
    return false;
  ++r.repeats;
  return true;
}

void Remember(RepeatedLines& r, const char* text, size_t length, Reach reach, int64_t now) {
  r.haveLast = length <= ComparedUpTo(reach);
  if (r.haveLast) std::memcpy(r.last, text, length + 1);
  r.lastReach = reach;
  r.writtenAt = now;
  r.repeats = 0;
}

// One entry to where reach says, stamped with the local time; 0, or -1 when the file cannot be
// opened (standard error's copy is written all the same).
int WriteEntry(const char* text, Reach reach) {
  tb::DebugOutput(text);
  tb::LocalTime day = tb::LocalNow();
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "./Log%04d%02d%02d.txt", day.year, day.month, day.day);
  tb::LocalTime now = tb::LocalNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%4d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  RepeatedLines& r = Repeats();
  const size_t length = std::strlen(text);
  const int64_t millis = tb::NowMillis();
  std::lock_guard<std::mutex> hold(r.lock);
  if (CountRepeat(r, text, length, reach, millis)) return 0;
  if (r.repeats > 0) {
    char summary[64];
    std::snprintf(summary, sizeof summary, "last line repeated %ld time%s", r.repeats, r.repeats == 1 ? "" : "s");
    tb::DebugOutputLogLine(stamp, summary);
    if (r.lastReach == Reach::kFileAndCopy) AppendLine(stamp, summary, fileName);
  }
  Remember(r, text, length, reach, millis);
  tb::DebugOutputLogLine(stamp, text);
  return reach == Reach::kFileAndCopy ? AppendLine(stamp, text, fileName) : 0;
}

}  // namespace

void SetLogEnabled(bool enabled) {
  ResetLogLimits();
  // Standard error is the log's while it is on: switched before the log on, after it off.
  if (enabled) tb::SetDebugOutputCarriesLog(true);
  g_logEnabled.store(enabled);
  if (!enabled) tb::SetDebugOutputCarriesLog(false);
  RepeatedLines& r = Repeats();
  std::lock_guard<std::mutex> hold(r.lock);
  r.haveLast = false;  // a log switched on anew starts without a line to repeat
  r.repeats = 0;
}

int WriteLogFile(const char* text) {
  if (!g_logEnabled.load()) return -2;
  return WriteEntry(text != nullptr ? text : "", Reach::kFileAndCopy);
}

void WriteLogOverlong(const char* text) {
  if (!g_logEnabled.load()) return;
  WriteEntry(text != nullptr ? text : "", Reach::kCopyOnly);
}

void LogPrintf(const char* format, ...) {
  if (!g_logEnabled.load() || CountedInsteadOfWritten()) return;
  char buffer[kFormatBuffer];
  std::memset(buffer, 0, sizeof buffer);
  va_list args;
  va_start(args, format);
  int length = FormatLogMessage(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length <= kFileLimit) {
    WriteLogFile(buffer);
  } else {
    WriteLogOverlong(buffer);
  }
}

void LogHexDump(const char* label, const void* data, int count) {
  if (!g_logEnabled.load() || CountedInsteadOfWritten()) return;
  char buffer[kHexDumpBuffer];
  std::memset(buffer, 0, sizeof buffer);
  int used = std::snprintf(buffer, sizeof buffer, "%s:", label ? label : "");
  if (used < 0) used = 0;
  if (used >= kHexDumpBuffer) used = kHexDumpBuffer - 1;
  int n = count > kHexDumpBytes ? kHexDumpBytes : count;
  const auto* bytes = static_cast<const unsigned char*>(data);
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; bytes != nullptr && i < n && used + 3 < kHexDumpBuffer; ++i) {
    buffer[used++] = kDigits[bytes[i] >> 4];
    buffer[used++] = kDigits[bytes[i] & 0x0F];
    buffer[used++] = ' ';
  }
  buffer[used] = '\0';
  WriteLogFile(buffer);
  LogPrintf("\n");
}
