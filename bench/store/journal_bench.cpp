// An exchange's journal work as the request workers do it (the request's exchange and message
// rows in one synced commit, the lookup by exchange identification, the reply's update and message
// in one unsynced commit) on a journal of 100,000 exchanges against the same work on an empty
// journal. Each run's rows are deleted after it, untimed, so both journals keep their size. The
// two cases run interleaved in one run, beside the bare SQLite commits of the same bytes for
// reference; prints median, p99 and max of each and the ratio of the journals' medians (target: at
// most 1.3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bare_commits.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/interleaved_run.h"
#include "store/terminal_db.h"

namespace {

constexpr int kLargeJournal = 100000;
constexpr int kRounds = 1000;

std::string Hex32(long long n) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llX%016llX", n * 0x9E3779B97F4A7C15ULL, static_cast<unsigned long long>(n));
  return text;
}

// Fills the journal of a fresh file directly, in one transaction: that is set-up, not measured.
void Prefill(const std::string& path, int exchanges) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* exchange = nullptr;
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO casp_exchange VALUES(?1, ?2, 'POS1', '0', 'casp', 'wifi-127.0.0.1:8422', '0', '', '', "
                     "'Purchase', 'pkg', 'id', '0', '1700000000000', '1700000001000', '20240101120000', '', '1', '2')",
                     -1, &exchange, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO casp_exchange_msg(requestId, type, message) VALUES(?1, ?2, ?3)", -1, &message,
                     nullptr);
  std::string document(1500, 'x');
  for (int i = 0; i < exchanges; ++i) {
    std::string requestId = Hex32(i), exchangeId = "prefill-" + std::to_string(i);
    sqlite3_bind_text(exchange, 1, requestId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(exchange, 2, exchangeId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(exchange);
    sqlite3_reset(exchange);
    for (const char* type : {"1", "2"}) {
      sqlite3_bind_text(message, 1, requestId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(message, 2, type, -1, SQLITE_STATIC);
      sqlite3_bind_text(message, 3, document.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(message);
      sqlite3_reset(message);
    }
  }
  sqlite3_finalize(exchange);
  sqlite3_finalize(message);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

const std::string kRequest(1500, 'q'), kReply(1500, 'r');

class Journal {
 public:
  Journal(const std::string& folder, const char* name, int prefilled) {
    const std::string path = folder + "/" + name;
    { CTerminalDB create(path); }
    Prefill(path, prefilled);
    db_ = std::make_unique<CTerminalDB>(path);
  }

  bool ExchangeWork() {
    const long long n = next_++;
    requestId_ = Hex32(n);
    exchangeId_ = "bench-" + std::to_string(n);
    CTerminalDB& db = *db_;
    const char* requestId = requestId_.c_str();
    const char* exchangeId = exchangeId_.c_str();
    int rc = db.WriteBatch(
        [&] {
          db.InsertCaspExchangeMsg(requestId, "1", kRequest.c_str());
          return db.InsertCaspExchange(requestId, exchangeId, "POS1", "2", "casp", "wifi-127.0.0.1:8422", "1", "", "",
                                       "Purchase", "pkg", "id", "0", "1700000000000", "", "20240101120000", "FSPQ",
                                       "1", "");
        },
        tb::store::Durability::kSynced);
    char out[18][64];
    rc |= db.SelectCaspExchangeFromExchangeId(exchangeId, out[0], out[1], out[2], out[3], out[4], out[5], out[6],
                                              out[7], out[8], out[9], out[10], out[11], out[12], out[13], out[14],
                                              out[15], out[16], out[17]);
    rc |= db.WriteBatch([&] {
      db.InsertCaspExchangeMsg(out[0], "2", kReply.c_str());
      return db.InsertCaspExchange("", exchangeId, "", "", "", "", "0", "", "", "", "", "", "", "", "1700000001000",
                                   "20240101120001", "", "", "2");
    });
    return rc == 0;
  }

  // The run's rows go again, so the journal keeps the size it started with.
  void Forget() {
    db_->DeleteCaspExchangeMsg(requestId_.c_str());
    db_->DeleteCaspExchange(exchangeId_.c_str());
  }

 private:
  std::unique_ptr<CTerminalDB> db_;
  long long next_ = 1000000000LL;
  std::string requestId_, exchangeId_;
};

Journal* g_empty = nullptr;
Journal* g_large = nullptr;

void BM_ExchangeJournal(benchmark::State& state) {
  Journal& journal = state.range(0) == 0 ? *g_empty : *g_large;
  for (auto _ : state) {
    benchmark::DoNotOptimize(journal.ExchangeWork());
    state.PauseTiming();
    journal.Forget();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExchangeJournal)->Arg(0)->Arg(kLargeJournal)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = benchsupport::MakeBenchFolder("journal-bench");
  if (folder.empty()) return 1;
  int status = 1;
  {
    Journal empty(folder, "empty.db", 0), large(folder, "large.db", kLargeJournal);
    benchsupport::BareCommits bare(folder + "/bare.db");
    g_empty = &empty;
    g_large = &large;
    if (bare.ok()) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      std::vector<benchsupport::TimedCase> cases = {
          {"journal work, empty journal", [] { return g_empty->ExchangeWork(); }, [] { g_empty->Forget(); }},
          {"journal work, 100,000 exchanges", [] { return g_large->ExchangeWork(); }, [] { g_large->Forget(); }},
          {"bare: synced and unsynced insert",
           [&bare] { return bare.CommitSynced(kRequest) && bare.CommitUnsynced(kReply); }, nullptr}};
      benchsupport::RunInterleaved(cases, kRounds);
      std::printf("\n%d interleaved rounds, messages of %zu bytes\n", kRounds, kRequest.size());
      for (const auto& timed : cases) benchsupport::PrintSpread(timed);
      benchsupport::PrintMedianRatio("journal work with 100,000 exchanges / with an empty journal", cases[1],
                                     cases[0], 1.3);
      benchsupport::PrintMedianRatio("journal work, empty journal / bare commits (for reference, no target)",
                                     cases[0], cases[2], 0);
      status = cases[0].failures + cases[1].failures + cases[2].failures == 0 ? 0 : 1;
    }
  }
  benchsupport::RemoveBenchFolder(folder);
  return status;
}
