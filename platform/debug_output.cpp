#include "platform/debug_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace tb {
namespace {
std::mutex g_captureLock;                                // guards g_capture
std::function<void(std::string_view)> g_capture;         // test capture, usually empty
std::atomic<bool> g_carriesLog{false};                   // the log is on: standard error is the log's

bool ToStandardError() {
  static const bool enabled = [] {
    const char* v = std::getenv("TALLYBROOK_DEBUG_OUTPUT");
    return v && std::strcmp(v, "stderr") == 0;
  }();
  return enabled;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// One write of the whole line: lines of different threads never mix.
void WriteStandardError(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// A text on one line: its line breaks at either end left out, each run of them inside it one
// blank, so that no entry spans lines and none is glued to the next.
std::string OneLine(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsLineBreak(text[begin])) ++begin;
  while (end > begin && IsLineBreak(text[end - 1])) --end;
  std::string line;
  line.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (!IsLineBreak(text[i])) {
      line += text[i];
    } else if (!IsLineBreak(text[i - 1])) {
      line += ' ';
    }
  }
  return line;
}

}  // namespace

void DebugOutput(std::string_view text) {
  {
    std::lock_guard<std::mutex> guard(g_captureLock);
    if (g_capture) g_capture(text);
  }
  if (!ToStandardError() || g_carriesLog.load()) return;
  std::string line = OneLine(text);
  if (line.empty()) return;  // a lone line end, once said to end a log text on the same output
  line += '\n';
  WriteStandardError(line);
}

void SetDebugOutputCarriesLog(bool carries) { g_carriesLog.store(carries); }

void DebugOutputLogLine(std::string_view stamp, std::string_view text) {
  if (!ToStandardError()) return;
  std::string line;
  line.reserve(stamp.size() + text.size() + 3);
  line += '[';
  line += stamp;
  line += ']';
  line += OneLine(text);
  line += '\n';
  WriteStandardError(line);
}

void SetDebugOutputCapture(std::function<void(std::string_view)> capture) {
  std::lock_guard<std::mutex> guard(g_captureLock);
  g_capture = std::move(capture);
}

}  // namespace tb
