#include "exchange/exchange_outcome.h"

#include "platform/text.h"
#include "runtime/log.h"

namespace {

std::atomic<bool> g_hostSilenced{false};

}  // namespace

bool ExchangeOutcome::Fail(int code, const char* text) {
  return End([&] { ReportError(code, text != nullptr ? text : ""); });
}

bool ExchangeOutcome::WaitReported(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(reportedLock_);
  return reportedChanged_.wait_until(hold, deadline, [this] { return reported_; });
}

void ExchangeOutcome::SetExchangeId(const char* exchangeId) { tb::CopyText(exchangeId_, exchangeId); }

void ExchangeOutcome::SilenceHost() { g_hostSilenced.store(true); }

bool ExchangeOutcome::HostSilenced() { return g_hostSilenced.load(); }

void ExchangeOutcome::MarkReported() {
  {
    std::lock_guard<std::mutex> hold(reportedLock_);
    reported_ = true;
  }
  reportedChanged_.notify_all();
}

void ExchangeOutcome::LogLateReport() const {
  LogPrintf("exchange %s has ended already; a later report is dropped\n", exchangeId_);
}

void ExchangeOutcome::LogSilenced() const {
  LogPrintf("exchange %s ended while the host exits; the host is not called back, the outcome is unknown\n",
            exchangeId_);
}
