/*
 * Turns the library's asynchronous payment into a blocking call. PayOnLan clears the report flag,
 * starts the exchange and sleeps on g_changed until one of the two callbacks goes through Report.
 * The state is global, so payments must run one at a time.
 */
#include "bench/support/lan_payment.h"

#include <condition_variable>
#include <mutex>

#include "tallybrook/tallybrook.h"

namespace benchsupport {
namespace {

// The payment's one report, handed from the worker.
std::mutex g_lock;  // guards g_reported, g_succeeded and g_reportedAt
std::condition_variable g_changed;
bool g_reported = false;
bool g_succeeded = false;
std::chrono::steady_clock::time_point g_reportedAt;

void Report(bool succeeded) {
  // Taken before the lock, so that waiting for it does not count as payment time.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reported = true;
    g_succeeded = succeeded;
    g_reportedAt = now;
  }
  g_changed.notify_all();  // after the lock is let go, so the woken host does not wait for it
}
void OnError(int, const char*) { Report(false); }
void OnResult(ST_Payment_Result result) { Report(std::string(result.response) == "SUCC"); }

}  // namespace

bool PayOnLan(const char* host, const std::string& port) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Cleared before the start, or the previous payment's report would end this wait at once.
    g_reported = false;
  }
  CPayment* payment = CreatePayment();
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_transactionReference(payment, "DEMO-0001");
  Payment_terminalOnLan(payment, host, port.c_str());
  const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  bool ok = Payment_startAsyncExchange(payment, &callbacks);
  if (ok) {
    std::unique_lock<std::mutex> guard(g_lock);
    // The predicate also covers a report that came before the wait began. On a timeout it is
    // false, and g_succeeded is not looked at.
    ok = g_changed.wait_for(guard, std::chrono::seconds(30), [] { return g_reported; }) && g_succeeded;
  }
  DestroyPayment(payment);
  return ok;
}

std::chrono::steady_clock::time_point LastPaymentReportedAt() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_reportedAt;
}

}  // namespace benchsupport
