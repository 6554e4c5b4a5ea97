// How one exchange ends for the host. Everything that may end an exchange goes through its
// outcome: the worker that sent the request (a LAN reply, a transport error, a reply time-out),
// the reply dispatch (a serial reply on the receive thread, a document streamed inside an HTTP
// reply), a serial line that hangs up, and the library's shutdown. The first of them to end the
// exchange reports through the callbacks of the start that sent it; every later attempt is
// refused and logged, so a start that returned true hears exactly one final callback.
//
// An outcome is made by the start, handed to the worker and, while the exchange awaits its
// reply, held by the awaiting registry (exchange/dispatch_awaiting.h), so whichever thread
// receives a document of the exchange reaches the same callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/sync.h"

// The texts of the errors that end an exchange whose outcome the terminal did not tell: the
// register then asks the terminal (message status) before charging again.
inline constexpr char kEmptyReplyText[] = "The terminal's reply was empty; the outcome is unknown.";
inline constexpr char kNoReplyText[] = "No reply came from the terminal in time; the outcome is unknown.";
inline constexpr char kLineClosedText[] = "The serial line closed before the reply came; the outcome is unknown.";
inline constexpr char kExchangeAbandonedText[] = "The exchange ended without a reply; the outcome is unknown.";

class ExchangeOutcome {
 public:
  ExchangeOutcome() = default;
  virtual ~ExchangeOutcome() = default;
  ExchangeOutcome(const ExchangeOutcome&) = delete;
  ExchangeOutcome& operator=(const ExchangeOutcome&) = delete;

  // A document of this exchange, journalled already. An interim document (final false) is only
  // logged; the final one ends the exchange with a result, or with an error when it cannot be
  // read, does not answer, is ambiguous or is a rejection.
  virtual void Document(std::string_view text, bool final) = 0;

  // Ends the exchange with an error through the class's onError; false, nothing reported, when
  // the exchange had ended already.
  bool Fail(int code, const char* text);

  bool ended() const { return ended_.load(); }
  // Waits until the final report has been made (its callback returned) or the deadline passes;
  // true when it has.
  bool WaitReported(std::chrono::steady_clock::time_point deadline);

  // The exchange identification the request went out under; set by the worker before the
  // outcome is shared with any other thread.
  void SetExchangeId(const char* exchangeId);
  const char* exchangeId() const { return exchangeId_; }

  // The host is going away (the process exits): from now on no exchange calls it back; what
  // would have been reported is logged instead.
  static void SilenceHost();
  static bool HostSilenced();

 protected:
  // Makes report the exchange's final report unless the exchange has ended already; true when
  // it did. Runs Finished first, so the host may start its object again from inside the
  // callback.
  template <class Report>
  bool End(Report&& report) {
    std::lock_guard<tb::CriticalSection> hold(reportLock_);
    if (ended_.exchange(true)) {
      LogLateReport();
      return false;
    }
    Finished();
    if (!HostSilenced()) report();
    else LogSilenced();
    MarkReported();
    return true;
  }

  // The class's onError (when set).
  virtual void ReportError(int code, const char* text) = 0;
  // Called once, as the exchange ends, before the host hears of it.
  virtual void Finished() {}

 private:
  void MarkReported();
  void LogLateReport() const;
  void LogSilenced() const;

  // Orders this exchange's reports, so a second one finds the first made. Held while
  // the host's callback of this exchange runs; no other lock is taken under it by the library,
  // and it is recursive, so the host may end its link from inside the callback.
  tb::CriticalSection reportLock_;
  std::atomic<bool> ended_{false};
  std::mutex reportedLock_;  // guards reported_
  std::condition_variable reportedChanged_;
  bool reported_ = false;
  char exchangeId_[64] = {};
};
