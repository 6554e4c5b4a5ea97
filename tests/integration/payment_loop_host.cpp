// A host that does nothing but payments, the process the kill tests shoot down. It loads the
// library as a host does (linked to libTallybrook.so, public header only).
//   payment_loop_host ADDRESS PORT         payments one after the other, until it is killed
//   payment_loop_host ADDRESS PORT --once  one payment; then says how it ended on its standard
//                                          output ("reported <exchange identification> <result
//                                          code or error code>") and stays until its standard input
//                                          closes
//   payment_loop_host ADDRESS PORT --timed N  N payments one after the other; a line for each on
//                                          its standard output as it ends ("paid <exchange
//                                          identification> <result code or error code>
//                                          <milliseconds from its start to its report>")
//   payment_loop_host ADDRESS PORT --together N  N payments started at once; a line for each as
//                                          its callback comes ("reported <exchange identification>
//                                          <result code>", "reported - <error code>"); stays until
//                                          its standard input closes
// With ADDRESS "uart" the terminal is on the serial line PORT ("pts/3", which the environment's
// TALLYBROOK_SIMULATED_SERIAL_PORTS presents as a terminal's port).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tallybrook/tallybrook.h"

namespace {

std::mutex g_lock;  // guards g_outcome and g_reportedAt
std::condition_variable g_changed;
std::string g_outcome;  // how the current payment ended; empty while it runs
std::chrono::steady_clock::time_point g_reportedAt;  // when it was reported

void Done(const std::string& outcome) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(g_lock);
  g_outcome = outcome;
  g_reportedAt = now;
  g_changed.notify_all();
}
void OnError(int code, const char*) { Done(std::to_string(code)); }
void OnResult(ST_Payment_Result result) { Done(result.response); }

// A payment of 12.50 EUR, the n-th of this host, routed to the terminal at address and port.
CPayment* NewPayment(const char* address, const char* port, long n) {
  CPayment* payment = CreatePayment();
  const std::string reference = "KILL-" + std::to_string(n);
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_transactionReference(payment, reference.c_str());
  if (std::strcmp(address, "uart") == 0) Payment_terminalOnUart(payment, port);
  else Payment_terminalOnLan(payment, address, port);
  return payment;
}

// Waits until the standard input closes.
void WaitForInputToClose() {
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

// The line of one payment started with the others, as its callback comes.
std::mutex g_outputLock;  // guards standard output for the callbacks
void SayReported(const char* exchangeId, const std::string& outcome) {
  std::lock_guard<std::mutex> hold(g_outputLock);
  std::printf("reported %s %s\n", exchangeId, outcome.c_str());
  std::fflush(stdout);
}
void OnTogetherError(int code, const char*) { SayReported("-", std::to_string(code)); }
void OnTogetherResult(ST_Payment_Result result) { SayReported(result.exchangeIdentification, result.response); }

// Starts count payments at once and keeps them until the standard input closes.
void PayTogether(const char* address, const char* port, long count) {
  static const ST_Payment_Callback_Func callbacks = {OnTogetherError, OnTogetherResult};
  std::vector<CPayment*> payments;
  for (long n = 0; n < count; ++n) {
    payments.push_back(NewPayment(address, port, n));
    if (!Payment_startAsyncExchange(payments.back(), &callbacks)) SayReported("-", "not-started");
  }
  WaitForInputToClose();
  for (CPayment* payment : payments) DestroyPayment(payment);
}

// Runs one payment to its report (wait at the most); its exchange identification and how it ended,
// and in took, when given, the time from its start to its report.
std::string Pay(const char* address, const char* port, long n, std::chrono::seconds wait, char (&exchangeId)[64],
                std::chrono::milliseconds* took = nullptr) {
  static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_outcome.clear();
  }
  CPayment* payment = NewPayment(address, port, n);
  std::string outcome = "not-started";
  const auto start = std::chrono::steady_clock::now();
  if (Payment_startAsyncExchange(payment, &callbacks)) {
    std::unique_lock<std::mutex> hold(g_lock);
    g_changed.wait_for(hold, wait, [] { return !g_outcome.empty(); });
    outcome = g_outcome.empty() ? "no-report" : g_outcome;
    if (took != nullptr) {
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          (g_outcome.empty() ? std::chrono::steady_clock::now() : g_reportedAt) - start);
    }
  }
  Payment_exchangeIdentification(payment, exchangeId);
  DestroyPayment(payment);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT [--once | --timed N | --together N]\n", argv[0]);
    return 2;
  }
  char exchangeId[64] = {};
  if (argc > 3 && std::strcmp(argv[3], "--once") == 0) {
    const std::string outcome = Pay(argv[1], argv[2], 0, std::chrono::minutes(5), exchangeId);
    std::printf("reported %s %s\n", exchangeId, outcome.c_str());
    std::fflush(stdout);
    WaitForInputToClose();
    return 0;
  }
  if (argc > 4 && std::strcmp(argv[3], "--together") == 0) {
    PayTogether(argv[1], argv[2], std::strtol(argv[4], nullptr, 10));
    return 0;
  }
  if (argc > 4 && std::strcmp(argv[3], "--timed") == 0) {
    const long count = std::strtol(argv[4], nullptr, 10);
    for (long n = 0; n < count; ++n) {
      std::chrono::milliseconds took{0};
      const std::string outcome = Pay(argv[1], argv[2], n, std::chrono::minutes(2), exchangeId, &took);
      std::printf("paid %s %s %lld\n", exchangeId[0] != '\0' ? exchangeId : "-", outcome.c_str(),
                  static_cast<long long>(took.count()));
      std::fflush(stdout);
    }
    return 0;
  }
  for (long n = 0;; ++n) Pay(argv[1], argv[2], n, std::chrono::seconds(30), exchangeId);
}
