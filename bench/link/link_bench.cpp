// SendAndRecvMessage over LAN against a bare libcurl POST of the same bytes to the same simulated
// terminal, interleaved in one run; prints the ratio of the medians (target: at most 1.1).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bare_curl_post.h"
#include "tallybrook/tallybrook_link.h"

extern char** environ;

namespace {

const std::string kMessage =
    "<?xml version=\"1.0\"?>\r\n<SaleToPOISvcReq><Hdr><MsgFctn>SVCR</MsgFctn><PrtcolVrsn>1.0</PrtcolVrsn>"
    "<XchgId>0123456789abcdef0123456789abcdef</XchgId><CreDtTm>2024-01-01T10:00:00.000+0000</CreDtTm></Hdr>"
    "<SvcReq><PmtReq><PmtTx><TxDtls><TtlAmt>12.34</TtlAmt><Ccy>EUR</Ccy></TxDtls></PmtTx></PmtReq></SvcReq>"
    "</SaleToPOISvcReq></Document>\r\n";

struct Sim {
  pid_t pid = -1;
  int port = 0;
};

Sim StartSim() {
  Sim sim;
  int out[2];
  if (::pipe(out) != 0) return sim;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string script = std::string(TB_SOURCE_DIR) + "/tests/sim/simterm.py";
  std::string mode = "http", hostFlag = "--host", host = "127.0.0.11";
  char* argv[] = {python.data(), script.data(), mode.data(), hostFlag.data(), host.data(), nullptr};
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

bool BarePost(const std::string& url) { return benchsupport::BareCurlPost(url, kMessage); }

bool LibraryPost(int port) {
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_LAN;
  std::strcpy(channel.host, "127.0.0.11");
  channel.port = port;
  static char reply[16384];
  int length = 0;
  return SendAndRecvMessage(&channel, "", kMessage.c_str(), static_cast<int>(kMessage.size()), reply, &length, false,
                            60000) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Sim g_sim;

void BM_SendAndRecvMessageLan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibraryPost(g_sim.port));
}
BENCHMARK(BM_SendAndRecvMessageLan)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_BareCurlPost(benchmark::State& state) {
  const std::string url = "http://127.0.0.11:" + std::to_string(g_sim.port);
  for (auto _ : state) benchmark::DoNotOptimize(BarePost(url));
}
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  g_sim = StartSim();
  if (g_sim.pid <= 0 || g_sim.port == 0) {
    std::fprintf(stderr, "the simulated terminal did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The judged figure: the two interleaved, so drift in the machine's load hits both alike.
  const std::string url = "http://127.0.0.11:" + std::to_string(g_sim.port);
  std::vector<double> library, bare;
  int failures = 0;
  for (int i = 0; i < 400; ++i) {
    for (int which = 0; which < 2; ++which) {
      const bool libraryFirst = (i % 2 == 0) == (which == 0);
      const auto start = std::chrono::steady_clock::now();
      const bool ok = libraryFirst ? LibraryPost(g_sim.port) : BarePost(url);
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!ok) ++failures;
      (libraryFirst ? library : bare).push_back(us);
    }
  }
  ::kill(g_sim.pid, SIGTERM);
  ::waitpid(g_sim.pid, nullptr, 0);
  const double ratio = Median(library) / Median(bare);
  std::printf("SendAndRecvMessage median %.1f us, bare libcurl POST median %.1f us, failures %d\n", Median(library),
              Median(bare), failures);
  std::printf("ratio of medians (library / bare): %.3f (target <= 1.1)\n", ratio);
  return failures == 0 ? 0 : 1;
}
