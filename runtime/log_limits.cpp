#include "runtime/log_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "runtime/log.h"
#include "runtime/log_format.h"

namespace {

constexpr int64_t kLinePeriodMs = 1000;   // a refusal's line
constexpr int64_t kPiecePeriodMs = 2000;  // the lines of a piece of routine work
constexpr size_t kMessageBuffer = 8192 + 1;  // what the log file takes, terminator included

// Whether a limit that last wrote at writtenMs (0: never) may write again at nowMs, periodMs
// later; a clock set back never holds a line back.
bool PeriodOver(int64_t writtenMs, int64_t nowMs, int64_t periodMs) {
  return writtenMs == 0 || nowMs - writtenMs >= periodMs || nowMs < writtenMs;
}

struct Cause {
  int64_t writtenMs = 0;
  long leftOut = 0;       // lines, or pieces of work, left out since
  long linesLeftOut = 0;  // the lines of those pieces of work
};

struct Causes {
  std::mutex lock;  // guards byKey
  std::unordered_map<const char*, Cause> byKey;  // one entry per call site or kind: the keys are literals
};

Causes& AllCauses() {
  static Causes* const causes = new Causes;  // never destroyed: threads may log while the process exits
  return *causes;
}

// Whether the line or piece of work of key, written at most once in periodMs, is written now;
// *left: what was left out before it.
bool WriteNow(const char* key, int64_t periodMs, Cause* left) {
  Causes& causes = AllCauses();
  const int64_t now = tb::NowMillis();
  std::lock_guard<std::mutex> hold(causes.lock);
  Cause& cause = causes.byKey[key];
  if (!PeriodOver(cause.writtenMs, now, periodMs)) {
    ++cause.leftOut;
    return false;
  }
  *left = cause;
  cause = Cause{now, 0, 0};
  return true;
}

void CountLinesLeftOut(const char* key, long lines) {
  Causes& causes = AllCauses();
  std::lock_guard<std::mutex> hold(causes.lock);
  causes.byKey[key].linesLeftOut += lines;
}

thread_local LogLinesCounted* t_counted = nullptr;  // the innermost scope of this thread, if any

}  // namespace

void LogAtMostOnceASecond(const char* format, ...) {
  if (!g_logEnabled.load()) return;
  Cause left;
  if (!WriteNow(format, kLinePeriodMs, &left)) return;
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  const int length = FormatLogMessage(message, sizeof message, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= sizeof message) {
    WriteLogOverlong(message);
    return;
  }
  if (left.leftOut > 0) {  // said before the line's own closing line breaks
    size_t end = static_cast<size_t>(length);
    while (end > 0 && message[end - 1] == '\n') --end;
    const size_t breaks = static_cast<size_t>(length) - end;
    const int said = std::snprintf(message + end, sizeof message - end, " (%ld more like it left out since the last)",
                                   left.leftOut);
    size_t at = said > 0 ? std::min(end + static_cast<size_t>(said), sizeof message - 1) : end;
    for (size_t i = 0; i < breaks && at + 1 < sizeof message; ++i) message[at++] = '\n';
    message[at] = '\0';
  }
  WriteLogFile(message);
}

LogTally::LogTally(const char* prefix, std::initializer_list<const char*> causes, std::chrono::milliseconds period)
    : m_prefix(prefix), m_causes(causes), m_periodMs(period.count()), m_counts(causes.size(), 0) {}

void LogTally::count(size_t cause) {
  if (!g_logEnabled.load() || cause >= m_counts.size()) return;
  std::string line;
  {
    const int64_t now = tb::NowMillis();
    std::lock_guard<std::mutex> hold(m_mtxCounts);
    ++m_counts[cause];
    if (!PeriodOver(m_toldMs, now, m_periodMs)) return;
    const int64_t seconds = m_toldMs == 0 || now < m_toldMs ? 1 : std::max<int64_t>(1, (now - m_toldMs + 500) / 1000);
    line = std::string(m_prefix) + " in the last " + std::to_string(seconds) + " s:";
    const char* separator = " ";
    for (size_t i = 0; i < m_counts.size(); ++i) {
      if (m_counts[i] == 0) continue;
      line += separator + std::to_string(m_counts[i]) + " " + m_causes[i];
      separator = ", ";
      m_counts[i] = 0;
    }
    m_toldMs = now;
  }
  WriteLogFile(("\n" + line + "\n").c_str());  // told whatever scope counts this thread's lines
}

LogLinesCounted::LogLinesCounted() : m_outer(t_counted) { t_counted = this; }

LogLinesCounted::LogLinesCounted(const char* pieceKind)
    : m_outer(t_counted), m_pieceKind(pieceKind), m_state(State::kUndecided) {
  t_counted = this;
}

LogLinesCounted::~LogLinesCounted() { t_counted = m_outer; }

bool CountedInsteadOfWritten() {
  LogLinesCounted* const scope = t_counted;
  if (scope == nullptr) return false;
  if (scope->m_state == LogLinesCounted::State::kUndecided) {
    Cause left;
    if (!WriteNow(scope->m_pieceKind, kPiecePeriodMs, &left)) {
      scope->m_state = LogLinesCounted::State::kCounting;
    } else {
      scope->m_state = LogLinesCounted::State::kWriting;
      if (left.leftOut > 0)
        LogPrintf("%ld more %s since the last one logged: their %ld lines left out\n", left.leftOut,
                  scope->m_pieceKind, left.linesLeftOut);
    }
  }
  if (scope->m_state == LogLinesCounted::State::kWriting) return false;
  ++scope->m_count;
  return true;
}

LogLinesOfOnePieceEveryTwoSeconds::LogLinesOfOnePieceEveryTwoSeconds(const char* kind) : LogLinesCounted(kind) {}

LogLinesOfOnePieceEveryTwoSeconds::~LogLinesOfOnePieceEveryTwoSeconds() {
  if (leftOut()) CountLinesLeftOut(pieceKind(), count());
}

void ResetLogLimits() {
  Causes& causes = AllCauses();
  std::lock_guard<std::mutex> hold(causes.lock);
  causes.byKey.clear();
}
