// What the remember-page tests share: a host with known terminals, services and rules; pages run
// on a thread of their own as the selection window's thread runs them; and what the next terminal
// choice does with the rules the pages left.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/window.h"

namespace servicepages {

using namespace std::chrono_literals;

constexpr int kPageSide = 720;

using tbtest::WaitUntil;

// One terminal the host knows: discovered, reachable on LAN, offering (serviceType, serviceId).
struct KnownTerminal {
  const char* sn;
  std::vector<std::pair<const char*, const char*>> services;
};
// Empties the stores and the remembered state, then stores the terminals; the remember mode and
// preferred terminal in memory as given, remember type "3" as a fresh process has it.
void PrepareHost(const std::vector<KnownTerminal>& terminals, bool designatedMode = false,
                 const char* preferred = "");
// T1 offers Purchase, Refund and Scanner (a general service); T2 Purchase; T3 Purchase and a
// service type of no known category.
std::vector<KnownTerminal> ThreeTerminals();

// The remember rules stored, as "sn|serviceType|serviceId|strategy", oldest first.
std::vector<std::string> RememberRules();
void StoreRule(const char* sn, const char* serviceType, const char* serviceId, const char* strategy);
struct RememberState {
  bool designatedMode;
  std::string preferred;
  std::string rememberType;
  std::string rememberedSn;
};
RememberState CurrentState();

// The next payment's terminal choice with the local setting saved as the window saves it: the
// terminal it settles on without asking, or "window" when it opens the selection window (which
// the test closes without a choice), "window:<sn>" when the window offers a remembered terminal.
std::string NextPaymentTerminal();

// Runs open() (which runs pages modally) on a thread of its own, with a hidden probe window on
// that thread through which the test reads page state there.
class PageThread {
 public:
  explicit PageThread(std::function<int()> open);
  ~PageThread();  // cancels every page still open and waits for the thread
  PageThread(const PageThread&) = delete;
  PageThread& operator=(const PageThread&) = delete;

  // Waits until the foreground window is titled title; its handle, or null.
  tb::ui::WindowHandle waitForPage(const std::string& title, std::chrono::milliseconds timeout = 10s);
  // Runs f on the page thread (sent messages go before queued input: wait for input's effect first).
  void onThread(const std::function<void()>& f);
  // What the screen shows of page, painted first.
  tb::ui::Surface snapshot(tb::ui::WindowHandle page);
  // The result of open(), or -2 when it did not end in time.
  int waitForEnd(std::chrono::milliseconds timeout = 10s);
  bool ended() const { return ended_.load(); }

 private:
  class Probe;
  std::unique_ptr<Probe> probe_;
  std::atomic<tb::ui::WindowHandle> probeHandle_{nullptr};
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{-2};
};

// Page titles.
inline const std::string kManagerTitle = "Lumarex Connect - Services Manager";
inline const std::string kRememberModeTitle = "Lumarex Connect - Remember Mode";
inline const std::string kPreferredTitle = "Lumarex Connect - Discovered Devices";
inline const std::string kFinancialTitle = "Lumarex Connect - Financial Service";

}  // namespace servicepages
