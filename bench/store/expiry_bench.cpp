// Payments while the journal's expiry runs against payments with no expiry, through the flat
// functions over LAN (start to result callback) to a peer that answers from a prepared buffer. A
// round puts kOldPerRound exchanges of two months ago into the journal (untimed), runs the
// journal's expiry (CTerminalDB::ExpireJournal, as the journal's thread does) on a thread of its
// own and pays one payment after the other until it ends, then pays as many times with no expiry;
// every other round pays with no expiry first, as many times as the round before paid during it,
// so drift in the machine's load weighs on both cases alike. Prints median, p99 and max of both,
// the ratios of their medians and of their p99s, and how long an expiry took.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/interleaved_run.h"
#include "bench/support/lan_payment.h"
#include "bench/support/prepared_http_peer.h"
#include "exchange/journal_keeper.h"
#include "platform/clock.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHost[] = "127.0.0.14";
constexpr int kRounds = 30;
constexpr int kWarmUpRounds = 2;
constexpr int kOldPerRound = 3000;
constexpr int kExpiryDays = 30;

std::string g_port;

// One payment; its time from the start to the callback in micros, false when it failed.
bool Pay(double* micros) {
  const auto start = Clock::now();
  const bool ok = benchsupport::PayOnLan(kHost, g_port);
  const Clock::time_point end = ok ? benchsupport::LastPaymentReportedAt() : Clock::now();
  *micros = std::chrono::duration<double, std::micro>(end - start).count();
  return ok;
}

void Record(benchsupport::TimedCase& timed, bool counted) {
  double micros = 0;
  const bool ok = Pay(&micros);
  if (!counted) return;
  timed.micros.push_back(micros);
  if (!ok) ++timed.failures;
}

// The expiry walks every exchange in row order. The old exchanges of each round take row numbers
// below every younger row, as a register's journal has them: the payments' rows come after a young
// exchange at kYoungRow, put in before the first payment, and round r's old exchanges take the rows
// from r * kOldPerRound + 1 on. Each run therefore also reads the young rows behind them to the end.
constexpr long long kYoungRow = 1000000000LL;
constexpr long long kDayMs = 24LL * 60 * 60 * 1000;

// Puts in rows on a connection of its own, untimed: the journal's file is the library's.
class OldExchanges {
 public:
  explicit OldExchanges(const std::string& path) {
    ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_busy_timeout(db_, 10000) == SQLITE_OK &&
          sqlite3_prepare_v2(db_,
                             "INSERT INTO casp_exchange(rowid, requestId, exchangeId, initiatingPartyId, status, "
                             "channel, channelSource, direction, parentRequestId, relayTarget, serviceType, "
                             "packageName, serviceId, isAborted, initiatingCreateTime, receiveTime, finishTime, "
                             "serviceContent, reqExchangeMsgId, respExchangeMsgId) VALUES(?1, ?2, ?3, 'HKF511625376', "
                             "'2', 'casp', 'wifi-127.0.0.14:8422', '0', '', '', 'Purchase', '', '', '0', ?4, ?4, "
                             "'20240101120000', 'FSPQ', '1', '2')",
                             -1, &exchange_, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_, "INSERT INTO casp_exchange_msg(requestId, type, message) VALUES(?1, ?2, ?3)", -1,
                             &message_, nullptr) == SQLITE_OK;
  }
  ~OldExchanges() {
    sqlite3_finalize(exchange_);
    sqlite3_finalize(message_);
    sqlite3_close(db_);
  }
  OldExchanges(const OldExchanges&) = delete;
  OldExchanges& operator=(const OldExchanges&) = delete;
  bool ok() const { return ok_; }

  // The young exchange that every payment's row comes after.
  bool PutYoung() { return Put(kYoungRow, 1, 0); }
  // A round's old exchanges: the exchange row, a request of about 1 KB and a reply of about 1.2 KB.
  bool PutOld(int round) {
    return Put(1 + static_cast<long long>(round) * kOldPerRound, kOldPerRound, 60);
  }

 private:
  bool Put(long long firstRow, int count, int daysAgo) {
    static const std::string request(1000, 'q'), reply(1200, 'r');
    const std::string created = std::to_string(tb::NowMillis() - daysAgo * kDayMs);
    bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) {
      char requestId[40], exchangeId[40];
      std::snprintf(requestId, sizeof requestId, "0dd%029lld", firstRow + i);
      std::snprintf(exchangeId, sizeof exchangeId, "e0d%029lld", firstRow + i);
      sqlite3_bind_int64(exchange_, 1, firstRow + i);
      sqlite3_bind_text(exchange_, 2, requestId, -1, SQLITE_STATIC);
      sqlite3_bind_text(exchange_, 3, exchangeId, -1, SQLITE_STATIC);
      sqlite3_bind_text(exchange_, 4, created.c_str(), -1, SQLITE_STATIC);
      ok = sqlite3_step(exchange_) == SQLITE_DONE;
      sqlite3_reset(exchange_);
      for (const auto& [type, text] : {std::pair{"1", &request}, std::pair{"2", &reply}}) {
        sqlite3_bind_text(message_, 1, requestId, -1, SQLITE_STATIC);
        sqlite3_bind_text(message_, 2, type, -1, SQLITE_STATIC);
        sqlite3_bind_text(message_, 3, text->c_str(), static_cast<int>(text->size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(message_) == SQLITE_DONE;
        sqlite3_reset(message_);
      }
    }
    ok = sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // What these rows left in the log is copied back before the timing starts.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return ok;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* exchange_ = nullptr;
  sqlite3_stmt* message_ = nullptr;
  bool ok_ = false;
};

struct Figures {
  benchsupport::TimedCase during{"payment during an expiry", nullptr};
  benchsupport::TimedCase without{"payment with no expiry", nullptr};
  std::vector<double> expiryMillis;
  int failedSetUps = 0;
};

// One round: old exchanges in, then the expiry with payments beside it and as many payments
// without one, in the order given.
void Round(Figures& figures, OldExchanges& old, int round, bool withoutFirst, size_t& lastDuring) {
  const bool counted = round >= 0;
  if (withoutFirst)
    for (size_t i = 0; i < lastDuring; ++i) Record(figures.without, counted);
  if (!old.PutOld(round + kWarmUpRounds)) ++figures.failedSetUps;
  std::atomic<bool> expiring{true};
  const auto started = Clock::now();
  std::thread expiry([&expiring] {
    CTerminalDB::GetInstance()->ExpireJournal(kExpiryDays);
    expiring = false;
  });
  size_t during = 0;
  while (expiring) {
    Record(figures.during, counted);
    ++during;
  }
  expiry.join();
  if (counted) figures.expiryMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  if (!withoutFirst)
    for (size_t i = 0; i < during; ++i) Record(figures.without, counted);
  lastDuring = during;
}

void BM_PaymentWithNoExpiry(benchmark::State& state) {
  for (auto _ : state) {
    double micros = 0;
    benchmark::DoNotOptimize(Pay(&micros));
  }
}
BENCHMARK(BM_PaymentWithNoExpiry)->Unit(benchmark::kMicrosecond)->Iterations(100);

double P99Ratio(const benchsupport::TimedCase& measured, const benchsupport::TimedCase& floor) {
  const double bare = benchsupport::SpreadOf(floor.micros).p99;
  return bare > 0 ? benchsupport::SpreadOf(measured.micros).p99 / bare : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = benchsupport::MakeBenchFolder("expiry-bench");
  if (folder.empty()) return 1;
  ::setenv("TALLYBROOK_HOST_DIR", folder.c_str(), 1);
  curl_global_init(CURL_GLOBAL_ALL);
  benchsupport::PreparedHttpPeer peer(kHost, benchsupport::PaymentReplyBody());
  if (!peer.ready()) {
    std::fprintf(stderr, "the peer could not be set up\n");
    return 1;
  }
  g_port = std::to_string(peer.port());
  // The library makes the journal; the young exchange goes in before any payment's. The first
  // payment has the journal's thread run its own expiry; the rounds start once that has ended.
  CTerminalDB::GetInstance();
  OldExchanges old(folder + "/VentraTerminal.db");
  double first = 0;
  if (!old.ok() || !old.PutYoung()) {
    std::fprintf(stderr, "the journal could not be set up\n");
    return 1;
  }
  if (!Pay(&first) || !WaitJournalExpiryRuns(1, Clock::now() + std::chrono::seconds(60))) {
    std::fprintf(stderr, "the first payment failed\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  Figures figures;
  size_t lastDuring = 0;
  for (int round = -kWarmUpRounds; round < kRounds; ++round) Round(figures, old, round, round > 0 && round % 2 == 1, lastDuring);
  peer.stop();

  std::printf("\n%d rounds, each an expiry of %d exchanges with payments beside it and as many without\n", kRounds,
              kOldPerRound);
  benchsupport::PrintSpread(figures.during);
  benchsupport::PrintSpread(figures.without);
  const benchsupport::Spread expiry = benchsupport::SpreadOf(figures.expiryMillis);
  std::printf("  %-34s median %8.1f  p99 %8.1f  max %8.1f ms\n", "expiry run", expiry.median, expiry.p99, expiry.max);
  benchsupport::PrintMedianRatio("ratio of medians (during an expiry / with none)", figures.during, figures.without, 0);
  std::printf("ratio of p99s (during an expiry / with none): %.3f\n",
              P99Ratio(figures.during, figures.without));
  benchsupport::RemoveBenchFolder(folder);
  if (figures.failedSetUps > 0) std::fprintf(stderr, "%d rounds could not put their old exchanges in\n", figures.failedSetUps);
  return figures.during.failures + figures.without.failures + figures.failedSetUps == 0 ? 0 : 1;
}
