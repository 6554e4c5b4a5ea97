// Payments through the flat functions over LAN (start to result callback: packing, the durable
// journal row of the request, the HTTP exchange, the reply's journal rows, reading the reply)
// against the floor of the same work done bare: a libcurl POST of the same document on a new
// connection plus one synced and one unsynced SQLite commit of the same bytes. All talk to the
// same peer, which answers from a prepared buffer. The cases run interleaved in one run, their
// order changing from round to round; prints median, p99 and max of each, the ratio of the medians
// (target: at most 1.2) and the payment's p99 over its median (target: at most 2). A third case,
// the floor in the library's shape (shape_floor.h), splits the ratio into what the shape costs and
// what the library adds to it. A case runs slower right after another one than after an idle
// moment, so the cases run twice: back to back, and each after the same idle gap.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "bench/payment/shape_floor.h"
#include "bench/support/bare_commits.h"
#include "bench/support/bare_curl_post.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/interleaved_run.h"
#include "bench/support/lan_payment.h"
#include "bench/support/prepared_http_peer.h"
#include "tallybrook/tallybrook.h"

namespace {

constexpr char kHost[] = "127.0.0.12";
constexpr int kRounds = 500;
constexpr std::chrono::milliseconds kIdleGap(20);

benchsupport::PreparedHttpPeer* g_peer = nullptr;
std::string g_port;

bool LibraryPayment() { return benchsupport::PayOnLan(kHost, g_port); }

benchsupport::BareCommits* g_bareJournal = nullptr;
std::string g_document;  // the payment document exactly as the peer received it
std::string g_reply;

bool BareFloor() {
  return g_bareJournal->CommitSynced(g_document) && benchsupport::BareCurlPost(g_peer->url(), g_document) &&
         g_bareJournal->CommitUnsynced(g_reply);
}

void BM_PaymentThroughFlatFunctions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibraryPayment());
}
BENCHMARK(BM_PaymentThroughFlatFunctions)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_BareFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareFloor());
}
BENCHMARK(BM_BareFloor)->Unit(benchmark::kMicrosecond)->Iterations(100);

// Prints one run's spreads and ratios; the number of failed payments and floors.
int PrintFigures(const std::vector<benchsupport::TimedCase>& cases) {
  for (const auto& timed : cases) benchsupport::PrintSpread(timed);
  benchsupport::PrintMedianRatio("ratio of medians (payment / bare floor)", cases[0], cases[1], 1.2);
  benchsupport::PrintMedianRatio("  the shape alone (shape / bare floor)", cases[2], cases[1], 0);
  benchsupport::PrintMedianRatio("  the library over its shape (payment / shape)", cases[0], cases[2], 0);
  const benchsupport::Spread payment = benchsupport::SpreadOf(cases[0].micros);
  std::printf("payment p99 / median: %.2f (target <= 2.00)\n", payment.median > 0 ? payment.p99 / payment.median : 0);
  return cases[0].failures + cases[1].failures + cases[2].failures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = benchsupport::MakeBenchFolder("payment-bench");
  if (folder.empty()) return 1;
  ::setenv("TALLYBROOK_HOST_DIR", folder.c_str(), 1);
  curl_global_init(CURL_GLOBAL_ALL);
  g_reply = benchsupport::PaymentReplyBody();
  benchsupport::PreparedHttpPeer peer(kHost, g_reply);
  benchsupport::BareCommits bareJournal(folder + "/bare.db");
  if (g_reply.empty() || !peer.ready() || !bareJournal.ok()) {
    std::fprintf(stderr, "the peer or the bare journal could not be set up\n");
    return 1;
  }
  g_peer = &peer;
  g_port = std::to_string(peer.port());
  g_bareJournal = &bareJournal;
  // One payment first: it opens the journal and gives the document the bare POSTs send.
  if (!LibraryPayment()) {
    std::fprintf(stderr, "the first payment failed\n");
    return 1;
  }
  g_document = peer.firstRequestBody();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  benchsupport::ShapeFloor shape(folder + "/shape.db", peer.url(), g_document, g_reply);
  if (!shape.ok()) {
    std::fprintf(stderr, "the floor in the library's shape could not be set up\n");
    return 1;
  }
  const std::vector<benchsupport::TimedCase> cases = {
      {"payment (start to callback)", LibraryPayment, {}, benchsupport::LastPaymentReportedAt},
      {"bare: synced commit, POST, commit", BareFloor},
      {"bare in the library's shape", [&shape] { return shape.Run(); }, {}, [&shape] { return shape.endedAt(); }}};
  std::vector<benchsupport::TimedCase> backToBack = cases;
  benchsupport::RunInterleaved(backToBack, kRounds);
  std::vector<benchsupport::TimedCase> fromIdle = cases;
  benchsupport::RunInterleaved(fromIdle, kRounds, 10, kIdleGap);
  std::printf("\ndocument %zu bytes, reply %zu bytes, %d interleaved rounds of each\n", g_document.size(),
              g_reply.size(), kRounds);
  std::printf("\nback to back:\n");
  const int failures = PrintFigures(backToBack);
  std::printf("\nfrom idle (%lld ms before each run):\n", static_cast<long long>(kIdleGap.count()));
  peer.stop();
  benchsupport::RemoveBenchFolder(folder);
  return failures + PrintFigures(fromIdle) == 0 ? 0 : 1;
}
