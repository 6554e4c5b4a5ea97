// The CPU a journal's expiry costs with 60,000 event notifications beyond the newest kept, against
// the same expiry with none beyond them, on a journal of 200,000 exchanges that stay (each with a
// request of about 1 KB and a reply of about 1.2 KB, numbered in order as the expiry benchmark's
// are): the run without is the walk over the exchanges that every expiry makes; the run with adds
// the trim, which should cost what it deletes rather than a look through every message of the
// journal per batch. The notifications are keyed as the journal keys them, at random, so each
// delete meets the message index where chance puts its key. And the same trim as bare SQLite does
// it, for what the library adds to SQLite's own work. Each round runs the three cases in an order
// of its own, so drift in the machine's load weighs on all alike. Prints median and max of each
// (process CPU, so the checkpoints the expiry sets off count too) and the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/interleaved_run.h"
#include "platform/clock.h"
#include "store/journal_expiry.h"
#include "store/terminal_db.h"

namespace {

constexpr int kExchanges = 200000;
constexpr int kExcessNotifications = 60000;
constexpr int kRounds = 6;  // each round runs all three cases
constexpr int kExpiryDays = 30;
constexpr double kTargetRatio = 2.0;

double ProcessCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Puts rows in on a connection of its own, untimed: the journal's file is the library's.
class JournalFiller {
 public:
  explicit JournalFiller(const std::string& path) {
    ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_busy_timeout(db_, 10000) == SQLITE_OK &&
          sqlite3_prepare_v2(db_,
                             "INSERT INTO casp_exchange(requestId, exchangeId, initiatingPartyId, status, channel, "
                             "channelSource, direction, parentRequestId, relayTarget, serviceType, packageName, "
                             "serviceId, isAborted, initiatingCreateTime, receiveTime, finishTime, serviceContent, "
                             "reqExchangeMsgId, respExchangeMsgId) VALUES(?1, ?2, 'HKF511625376', '2', 'casp', "
                             "'wifi-127.0.0.15:8422', '0', '', '', 'Purchase', '', '', '0', ?3, ?3, ?3, 'FSPQ', '1', "
                             "'2')",
                             -1, &exchange_, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_, "INSERT INTO casp_exchange_msg(requestId, type, message) VALUES(?1, ?2, ?3)", -1,
                             &message_, nullptr) == SQLITE_OK;
    // Checkpoints on this connection are the filler's own, as the library's are its own.
    if (ok_) sqlite3_wal_hook(db_, CountCommitFrames, this);
  }
  ~JournalFiller() {
    sqlite3_finalize(exchange_);
    sqlite3_finalize(message_);
    sqlite3_close(db_);
  }
  JournalFiller(const JournalFiller&) = delete;
  JournalFiller& operator=(const JournalFiller&) = delete;
  bool ok() const { return ok_; }

  // Exchanges of today, each with a request and a reply message.
  bool PutExchanges(int count) {
    static const std::string request(1000, 'q'), reply(1200, 'r');
    const std::string created = std::to_string(tb::NowMillis());
    return InOneTransaction(count, [&](int) {
      char requestId[40], exchangeId[40];
      ++exchanges_;
      std::snprintf(requestId, sizeof requestId, "0dd%029lld", exchanges_);
      std::snprintf(exchangeId, sizeof exchangeId, "e0d%029lld", exchanges_);
      sqlite3_bind_text(exchange_, 1, requestId, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(exchange_, 2, exchangeId, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(exchange_, 3, created.c_str(), -1, SQLITE_TRANSIENT);
      bool ok = Step(exchange_);
      ok = ok && PutMessage(requestId, "1", request) && PutMessage(requestId, "2", reply);
      return ok;
    });
  }

  // Event notifications, each under a key of its own, as the journal keeps documents no exchange
  // awaits.
  bool PutNotifications(int count) {
    static const std::string notification(300, 'n');
    return InOneTransaction(count, [&](int) {
      // Keys as the journal makes them: "no-exchange-" and an identification drawn at random, so
      // each delete meets the message index where chance puts the key.
      char key[48] = "no-exchange-";
      RandomId(key + std::strlen(key));
      return PutMessage(key, "0", notification);
    });
  }

  // The trim as bare SQLite does it on this connection: the bound past the newest kept, then
  // batches of the library's size, each a read of its ids and a delete of their range in a
  // transaction of its own, and a passive checkpoint once the log holds as many pages as the
  // library lets it. False when a statement failed.
  bool BareTrim(int kept, int batchRows, int checkpointFrames) {
    sqlite3_stmt* bound = nullptr;
    sqlite3_stmt* batch = nullptr;
    sqlite3_stmt* remove = nullptr;
    bool ok = sqlite3_prepare_v2(db_, "SELECT id FROM casp_exchange_msg WHERE type = '0' ORDER BY id DESC LIMIT 1 "
                                      "OFFSET ?1", -1, &bound, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "SELECT id FROM casp_exchange_msg WHERE type = '0' AND id > ?1 AND id <= ?2 "
                                      "ORDER BY id LIMIT ?3", -1, &batch, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "DELETE FROM casp_exchange_msg WHERE type = '0' AND id >= ?1 AND id <= ?2", -1,
                                 &remove, nullptr) == SQLITE_OK;
    sqlite3_bind_int(bound, 1, kept);
    const long long newestDeleted = ok && sqlite3_step(bound) == SQLITE_ROW ? sqlite3_column_int64(bound, 0) : 0;
    long long after = 0;
    int framesSinceCheckpoint = 0;
    while (ok && newestDeleted > 0) {
      sqlite3_bind_int64(batch, 1, after);
      sqlite3_bind_int64(batch, 2, newestDeleted);
      sqlite3_bind_int(batch, 3, batchRows);
      long long first = 0;
      while (sqlite3_step(batch) == SQLITE_ROW) {
        after = sqlite3_column_int64(batch, 0);
        if (first == 0) first = after;
      }
      sqlite3_reset(batch);
      if (first == 0) break;
      ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      sqlite3_bind_int64(remove, 1, first);
      sqlite3_bind_int64(remove, 2, after);
      ok = ok && Step(remove);
      ok = sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
      framesSinceCheckpoint += lastCommitFrames_;
      if (framesSinceCheckpoint >= checkpointFrames) {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        framesSinceCheckpoint = 0;
      }
    }
    sqlite3_finalize(bound);
    sqlite3_finalize(batch);
    sqlite3_finalize(remove);
    return ok;
  }

  // 32 hexadecimal digits drawn at random, and a terminating NUL.
  void RandomId(char* out) {
    std::snprintf(out, 33, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                  static_cast<unsigned long long>(random_()));
  }

  void Checkpoint() { sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr); }

 private:
  template <typename PutOne>
  bool InOneTransaction(int count, PutOne putOne) {
    bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) ok = putOne(i);
    ok = sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // What these rows left in the log is copied back before the timing starts.
    Checkpoint();
    return ok;
  }

  bool PutMessage(const char* requestId, const char* type, const std::string& text) {
    sqlite3_bind_text(message_, 1, requestId, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(message_, 2, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(message_, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
    return Step(message_);
  }

  static int CountCommitFrames(void* self, sqlite3*, const char*, int frames) {
    auto* filler = static_cast<JournalFiller*>(self);
    // A log started again from its beginning holds this commit's frames alone.
    filler->lastCommitFrames_ = frames >= filler->logFramesBefore_ ? frames - filler->logFramesBefore_ : frames;
    filler->logFramesBefore_ = frames;
    return SQLITE_OK;
  }

  static bool Step(sqlite3_stmt* statement) {
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return ok;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* exchange_ = nullptr;
  sqlite3_stmt* message_ = nullptr;
  std::mt19937_64 random_{20261218};
  long long exchanges_ = 0;  // exchanges put in so far
  int lastCommitFrames_ = 0;  // frames the last commit on this connection added to the log
  int logFramesBefore_ = 0;   // frames in the log after the commit before it
  bool ok_ = false;
};

// One expiry run; its process CPU in micros.
double ExpiryCpuMicros() {
  const double before = ProcessCpuMicros();
  CTerminalDB::GetInstance()->ExpireJournal(kExpiryDays);
  return ProcessCpuMicros() - before;
}

// An expiry with nothing to delete: the walk over the journal and the look for notifications.
void BM_ExpiryWithNothingToDelete(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CTerminalDB::GetInstance()->ExpireJournal(kExpiryDays));
}
BENCHMARK(BM_ExpiryWithNothingToDelete)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = benchsupport::MakeBenchFolder("trim-bench");
  if (folder.empty()) return 1;
  ::setenv("TALLYBROOK_HOST_DIR", folder.c_str(), 1);
  CTerminalDB::GetInstance();  // the library makes the journal
  JournalFiller filler(folder + "/VentraTerminal.db");
  // The newest kept are there from the start: the runs without excess trim nothing.
  if (!filler.ok() || !filler.PutExchanges(kExchanges) ||
      !filler.PutNotifications(CTerminalDB::kKeptEventNotificationRows)) {
    std::fprintf(stderr, "the journal could not be set up\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  benchsupport::TimedCase with{"expiry, 60,000 excess notifications", nullptr};
  benchsupport::TimedCase without{"expiry, no excess notifications", nullptr};
  benchsupport::TimedCase bare{"bare SQLite trim of 60,000", nullptr};
  int failedSetUps = 0;
  // Each round runs the three in an order of its own, so each follows each as often.
  static const int kOrders[][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  for (int round = 0; round < kRounds; ++round) {
    for (const int which : kOrders[round % std::size(kOrders)]) {
      if (which != 1 && !filler.PutNotifications(kExcessNotifications)) ++failedSetUps;
      if (which == 0) with.micros.push_back(ExpiryCpuMicros());
      if (which == 1) without.micros.push_back(ExpiryCpuMicros());
      if (which == 2) {
        const double before = ProcessCpuMicros();
        if (!filler.BareTrim(CTerminalDB::kKeptEventNotificationRows, tb::store::kTrimBatchRows,
                             tb::store::kExpiryCheckpointFrames))
          ++bare.failures;
        bare.micros.push_back(ProcessCpuMicros() - before);
      }
      filler.Checkpoint();
    }
  }

  std::printf("\n%d rounds on a journal of %d exchanges; process CPU of one run, in us\n", kRounds, kExchanges);
  benchsupport::PrintSpread(with);
  benchsupport::PrintSpread(without);
  benchsupport::PrintSpread(bare);
  benchsupport::PrintMedianRatio("ratio of medians (expiry with 60,000 excess notifications / with none)", with,
                                 without, kTargetRatio);
  // What the trim itself adds to an expiry, against SQLite deleting the same rows on its own.
  const double trimAdds = benchsupport::SpreadOf(with.micros).median - benchsupport::SpreadOf(without.micros).median;
  const double bareTrim = benchsupport::SpreadOf(bare.micros).median;
  std::printf("ratio of what the trim adds to an expiry / the bare SQLite trim: %.3f\n",
              bareTrim > 0 ? trimAdds / bareTrim : 0);
  benchsupport::RemoveBenchFolder(folder);
  if (failedSetUps > 0) std::fprintf(stderr, "%d rounds could not put their notifications in\n", failedSetUps);
  return failedSetUps == 0 ? 0 : 1;
}
