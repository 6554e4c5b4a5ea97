// A host that does nothing but payments, one after the other, until it is killed: the process the
// kill test shoots down at random moments. It loads the library as a host does (linked to
// libTallybrook.so, public header only).
//   payment_loop_host ADDRESS PORT
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tallybrook/tallybrook.h"

namespace {

std::mutex g_lock;  // guards g_done
std::condition_variable g_changed;
bool g_done = false;

void Done() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_done = true;
  g_changed.notify_all();
}
void OnError(int, const char*) { Done(); }
void OnResult(ST_Payment_Result) { Done(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 2;
  }
  const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  for (long n = 0;; ++n) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_done = false;
    }
    CPayment* payment = CreatePayment();
    const std::string reference = "KILL-" + std::to_string(n);
    Payment_totalAmount(payment, "12.50");
    Payment_currency(payment, CURRENCY_EUR);
    Payment_transactionReference(payment, reference.c_str());
    Payment_terminalOnLan(payment, argv[1], argv[2]);
    if (Payment_startAsyncExchange(payment, &callbacks)) {
      std::unique_lock<std::mutex> hold(g_lock);
      g_changed.wait_for(hold, std::chrono::seconds(30), [] { return g_done; });
    }
    DestroyPayment(payment);
  }
}
