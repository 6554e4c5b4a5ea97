#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tb {
namespace {
std::mutex g_captureLock;                                // guards g_capture
std::function<void(std::string_view)> g_capture;         // test capture, usually empty

bool ToStandardError() {
  static const bool enabled = [] {
    const char* v = std::getenv("TALLYBROOK_DEBUG_OUTPUT");
    return v && std::strcmp(v, "stderr") == 0;
  }();
  return enabled;
}
}  // namespace

void DebugOutput(std::string_view text) {
  {
    std::lock_guard<std::mutex> guard(g_captureLock);
    if (g_capture) g_capture(text);
  }
  if (ToStandardError()) std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugOutputCapture(std::function<void(std::string_view)> capture) {
  std::lock_guard<std::mutex> guard(g_captureLock);
  g_capture = std::move(capture);
}

}  // namespace tb
