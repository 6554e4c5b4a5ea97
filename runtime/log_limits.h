// The log's limits for what outside peers can make the library log as often as they like: a line
// that tells of a refusal (a connection refused, an announcement dropped, a document not taken in)
// costs the log one line a second per cause, and the routine lines of work a flood makes the
// library repeat (taking in a discovery document: its reading, its store writes) those of one
// piece of work every two seconds; what is left out is counted and told with the next one written.
// Switching the log on (SetLogEnabled) starts every count afresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

// Writes the line at most once a second per format (its call site); the ones left out meanwhile
// are counted, and the next one written says how many.
void LogAtMostOnceASecond(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Refusals of one kind by cause, counted and told together on one line at most once a period (a
// second unless told otherwise): "[TcpServver] in the last 1 s: 12 connections refused (...), 3
// closed unread (...)". The line is written by the first count after a period has passed since
// the last one.
class LogTally {
 public:
  // prefix and causes: literals; the line names each cause with its count, in this order.
  LogTally(const char* prefix, std::initializer_list<const char*> causes,
           std::chrono::milliseconds period = std::chrono::seconds(1));
  LogTally(const LogTally&) = delete;
  LogTally& operator=(const LogTally&) = delete;
  void count(size_t cause);

 private:
  const char* const m_prefix;
  const std::vector<const char*> m_causes;
  const int64_t m_periodMs;
  std::mutex m_mtxCounts;  // guards the members below
  std::vector<long> m_counts;
  int64_t m_toldMs = 0;  // when the line was last written (ms since 1970), 0 never
};

// While one lives, the lines its thread logs through LogPrintf and LogHexDump are counted, not
// written. Scopes nest; the innermost counts.
class LogLinesCounted {
 public:
  LogLinesCounted();
  ~LogLinesCounted();
  LogLinesCounted(const LogLinesCounted&) = delete;
  LogLinesCounted& operator=(const LogLinesCounted&) = delete;
  long count() const { return m_count; }

 protected:
  // A piece of work's scope: undecided until its first line, which decides for all of them.
  explicit LogLinesCounted(const char* pieceKind);
  const char* pieceKind() const { return m_pieceKind; }
  bool leftOut() const { return m_state == State::kCounting; }

 private:
  friend bool CountedInsteadOfWritten();
  enum class State : unsigned char { kCounting, kUndecided, kWriting };
  LogLinesCounted* const m_outer;
  const char* const m_pieceKind = nullptr;
  State m_state = State::kCounting;
  long m_count = 0;
};

// While one lives, the lines its thread logs are those of one piece of work of its kind: written
// for one piece every two seconds; for the others they are counted, and the next piece written is
// preceded by a line saying how many pieces and lines were left out. A piece is one when it logs
// its first line: a step of work that logs nothing (bytes that complete nothing yet) takes no turn.
class LogLinesOfOnePieceEveryTwoSeconds : private LogLinesCounted {
 public:
  // kind: a literal naming the work in that line ("discovery documents taken in").
  explicit LogLinesOfOnePieceEveryTwoSeconds(const char* kind);
  ~LogLinesOfOnePieceEveryTwoSeconds();
  LogLinesOfOnePieceEveryTwoSeconds(const LogLinesOfOnePieceEveryTwoSeconds&) = delete;
  LogLinesOfOnePieceEveryTwoSeconds& operator=(const LogLinesOfOnePieceEveryTwoSeconds&) = delete;
};

// For the log itself: true (and counted) when the calling thread's line is to be counted by its
// LogLinesCounted rather than written; forgetting what each limit has written.
bool CountedInsteadOfWritten();
void ResetLogLimits();
