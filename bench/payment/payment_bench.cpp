// Payments through the flat functions over LAN to the simulated terminal (start to result
// callback: packing, journalling, the HTTP exchange, reading the reply) against bare libcurl POSTs
// of the same document to the same terminal, interleaved in one run; prints the ratio of the
// medians of the round trips (target: at most 1.2).
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tallybrook/tallybrook.h"

extern char** environ;

namespace {

constexpr char kHost[] = "127.0.0.12";

struct Sim {
  pid_t pid = -1;
  int port = 0;
  std::string record;
};

Sim StartSim(const std::string& folder) {
  Sim sim;
  sim.record = folder + "/requests.jsonl";
  int out[2];
  if (::pipe(out) != 0) return sim;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string script = std::string(TB_SOURCE_DIR) + "/tests/sim/simterm.py";
  std::string replies = std::string(TB_SOURCE_DIR) + "/tests/integration/payment_success.json";
  std::string mode = "http", hostFlag = "--host", host = kHost, scriptFlag = "--script", recordFlag = "--record";
  char* argv[] = {python.data(), script.data(), mode.data(), hostFlag.data(), host.data(), scriptFlag.data(),
                  replies.data(), recordFlag.data(), sim.record.data(), nullptr};
  if (posix_spawnp(&sim.pid, argv[0], &actions, nullptr, argv, environ) != 0) sim.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  std::istringstream words(line);
  std::string ready, kind, address;
  words >> ready >> kind >> address >> sim.port;
  return sim;
}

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
void OnResult(ST_Payment_Result result) { Report(std::string(result.Rspn) == "SUCC"); }

Sim g_sim;

bool LibraryPayment() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reported = false;
  }
  CPayment* payment = CreatePayment();
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_transactionReference(payment, "DEMO-0001");
  Payment_terminalOnLan(payment, kHost, std::to_string(g_sim.port).c_str());
  const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  bool ok = Payment_startAsyncExchange(payment, &callbacks);
  if (ok) {
    std::unique_lock<std::mutex> guard(g_lock);
    ok = g_changed.wait_for(guard, std::chrono::seconds(30), [] { return g_reported; }) && g_succeeded;
  }
  DestroyPayment(payment);
  return ok;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

std::string g_document;  // the payment document exactly as the terminal received it

// The same document posted with nothing of the library: one easy handle, the same headers.
bool BarePost(const std::string& url) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const char* h : {"Connection: Keep-Alive", "Content-Type:application/xml;charset=UTF-8",
                        "support-long-connection: true", "Accept-Encoding: identity", "Expect:"})
    headers = curl_slist_append(headers, h);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(g_document.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, g_document.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

std::string FirstRecordedBody(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  cJSON* record = cJSON_Parse(line.c_str());
  std::string body;
  if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(record, "body"); cJSON_IsString(item)) {
    body = item->valuestring;
  }
  cJSON_Delete(record);
  return body;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PaymentThroughFlatFunctions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibraryPayment());
}
BENCHMARK(BM_PaymentThroughFlatFunctions)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_BareCurlPostOfTheSameDocument(benchmark::State& state) {
  const std::string url = std::string("http://") + kHost + ":" + std::to_string(g_sim.port);
  for (auto _ : state) benchmark::DoNotOptimize(BarePost(url));
}
BENCHMARK(BM_BareCurlPostOfTheSameDocument)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/tallybrook-payment-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  ::setenv("TALLYBROOK_HOST_DIR", folder, 1);
  if (::chdir(folder) != 0) return 1;
  curl_global_init(CURL_GLOBAL_ALL);
  g_sim = StartSim(folder);
  if (g_sim.pid <= 0 || g_sim.port == 0) {
    std::fprintf(stderr, "the simulated terminal did not start\n");
    return 1;
  }
  // One payment first: it opens the journal and gives the document the bare POSTs send.
  if (!LibraryPayment()) {
    std::fprintf(stderr, "the first payment failed\n");
    ::kill(g_sim.pid, SIGTERM);
    return 1;
  }
  g_document = FirstRecordedBody(g_sim.record);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The judged figure: the two interleaved, so drift in the machine's load hits both alike.
  const std::string url = std::string("http://") + kHost + ":" + std::to_string(g_sim.port);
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
  ::kill(g_sim.pid, SIGTERM);
  ::waitpid(g_sim.pid, nullptr, 0);
  std::printf("payment median %.1f us, bare libcurl POST median %.1f us, document %zu bytes, failures %d\n",
              Median(library), Median(bare), g_document.size(), failures);
  std::printf("ratio of medians (payment / bare): %.3f (target <= 1.2)\n", Median(library) / Median(bare));
  return failures == 0 ? 0 : 1;
}
