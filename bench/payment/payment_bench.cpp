// Payments through the flat functions over LAN to the simulated terminal (start to result
// callback: packing, journalling, the HTTP exchange, reading the reply) against bare libcurl POSTs
// of the same document to the same terminal, interleaved in one run; prints the ratio of the
// medians of the round trips (target: at most 1.2).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/bare_curl_post.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"
#include "tests/link/sim_terminal.h"

namespace {

constexpr char kHost[] = "127.0.0.12";

// The payment's one report, handed from the worker.
std::mutex g_lock;  // guards g_reported and g_succeeded
std::condition_variable g_changed;
bool g_reported = false;
bool g_succeeded = false;

void Report(bool succeeded) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_reported = true;
  g_succeeded = succeeded;
  g_changed.notify_all();
}
void OnError(int, const char*) { Report(false); }
void OnResult(ST_Payment_Result result) { Report(std::string(result.response) == "SUCC"); }

linktest::SimTerminal* g_sim = nullptr;

bool LibraryPayment() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reported = false;
  }
  CPayment* payment = CreatePayment();
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_transactionReference(payment, "DEMO-0001");
  Payment_terminalOnLan(payment, kHost, std::to_string(g_sim->port()).c_str());
  const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  bool ok = Payment_startAsyncExchange(payment, &callbacks);
  if (ok) {
    std::unique_lock<std::mutex> guard(g_lock);
    ok = g_changed.wait_for(guard, std::chrono::seconds(30), [] { return g_reported; }) && g_succeeded;
  }
  DestroyPayment(payment);
  return ok;
}

std::string g_document;  // the payment document exactly as the terminal received it

bool BarePost(const std::string& url) { return benchsupport::BareCurlPost(url, g_document); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PaymentThroughFlatFunctions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibraryPayment());
}
BENCHMARK(BM_PaymentThroughFlatFunctions)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_BareCurlPostOfTheSameDocument(benchmark::State& state) {
  const std::string url = std::string("http://") + kHost + ":" + std::to_string(g_sim->port());
  for (auto _ : state) benchmark::DoNotOptimize(BarePost(url));
}
BENCHMARK(BM_BareCurlPostOfTheSameDocument)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/tallybrook-payment-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  ::setenv("TALLYBROOK_HOST_DIR", folder, 1);
  ::setenv("TALLYBROOK_BINARY_DIR", folder, 1);  // where the simulator keeps its script and record
  ::setenv("TALLYBROOK_SOURCE_DIR", TB_SOURCE_DIR, 0);
  if (::chdir(folder) != 0) return 1;
  curl_global_init(CURL_GLOBAL_ALL);
  linktest::SimTerminal sim("http", tbtest::ReadFile(std::string(TB_SOURCE_DIR) + "/tests/integration/payment_success.json"),
                           kHost);
  g_sim = &sim;
  if (!sim.ready()) {
    std::fprintf(stderr, "the simulated terminal did not start\n");
    return 1;
  }
  // One payment first: it opens the journal and gives the document the bare POSTs send.
  if (!LibraryPayment()) {
    std::fprintf(stderr, "the first payment failed\n");
    return 1;
  }
  g_document = linktest::JsonString(sim.records().at(0), "body");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The judged figure: the two interleaved, so drift in the machine's load hits both alike.
  const std::string url = std::string("http://") + kHost + ":" + std::to_string(g_sim->port());
  std::vector<double> library, bare;
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    for (int which = 0; which < 2; ++which) {
      const bool libraryFirst = (i % 2 == 0) == (which == 0);
      const auto start = std::chrono::steady_clock::now();
      const bool ok = libraryFirst ? LibraryPayment() : BarePost(url);
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!ok) ++failures;
      (libraryFirst ? library : bare).push_back(us);
    }
  }
  sim.stop();
  std::printf("payment median %.1f us, bare libcurl POST median %.1f us, document %zu bytes, failures %d\n",
              Median(library), Median(bare), g_document.size(), failures);
  std::sort(library.begin(), library.end());
  std::sort(bare.begin(), bare.end());
  std::printf("payment p90 %.0f p99 %.0f max %.0f us; bare p90 %.0f p99 %.0f max %.0f us\n", library[library.size() * 9 / 10],
              library[library.size() * 99 / 100], library.back(), bare[bare.size() * 9 / 10], bare[bare.size() * 99 / 100],
              bare.back());
  std::printf("ratio of medians (payment / bare): %.3f (target <= 1.2)\n", Median(library) / Median(bare));
  return failures == 0 ? 0 : 1;
}
