// An exchange's journal work (the request row and message, the lookup by exchange
// identification, the reply's update and message) on a journal of 100,000 exchanges against the
// same work on an empty journal. Prints the ratio of the two; the target is at most 1.3.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "store/terminal_db.h"

namespace {

constexpr int kLargeJournal = 100000;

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

struct Journal {
  std::string dir;
  std::unique_ptr<CTerminalDB> db;
  long long next = 0;
};

Journal& JournalOf(int prefilled) {
  static std::map<int, Journal> journals;
  Journal& journal = journals[prefilled];
  if (!journal.db) {
    char pattern[] = "/tmp/tallybrook-bench-XXXXXX";
    journal.dir = mkdtemp(pattern);
    std::string path = journal.dir + "/VentraTerminal.db";
    { CTerminalDB create(path); }
    Prefill(path, prefilled);
    journal.db = std::make_unique<CTerminalDB>(path);
    journal.next = 1000000000LL + prefilled;
  }
  return journal;
}

void BM_ExchangeJournal(benchmark::State& state) {
  Journal& journal = JournalOf(static_cast<int>(state.range(0)));
  CTerminalDB& db = *journal.db;
  std::string request(1500, 'q'), reply(1500, 'r');
  for (auto _ : state) {
    long long n = journal.next++;
    std::string requestId = Hex32(n), exchangeId = "bench-" + std::to_string(n);
    // Request sent: its row and message.
    db.InsertCaspExchange(requestId.c_str(), exchangeId.c_str(), "POS1", "0", "casp", "wifi-127.0.0.1:8422", "1", "",
                          "", "Purchase", "pkg", "id", "0", "1700000000000", "", "20240101120000", "", "1", "");
    db.InsertCaspExchangeMsg(requestId.c_str(), "1", request.c_str());
    // Reply received: the exchange looked up by its identification, then updated.
    char out[18][64];
    db.SelectCaspExchangeFromExchangeId(exchangeId.c_str(), out[0], out[1], out[2], out[3], out[4], out[5], out[6],
                                        out[7], out[8], out[9], out[10], out[11], out[12], out[13], out[14], out[15],
                                        out[16], out[17]);
    db.InsertCaspExchange("", exchangeId.c_str(), "", "", "", "", "0", "", "", "", "", "", "", "", "1700000001000",
                          "20240101120001", "", "", "2");
    db.InsertCaspExchangeMsg(out[0], "2", reply.c_str());
  }
}
BENCHMARK(BM_ExchangeJournal)->Arg(0)->Arg(kLargeJournal)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the median time of each journal size to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians_[run.run_name.args] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Ratio() const {
    auto empty = medians_.find("0"), large = medians_.find(std::to_string(kLargeJournal));
    if (empty == medians_.end() || large == medians_.end() || empty->second <= 0) return -1;
    return large->second / empty->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("journal work with %d exchanges / with an empty journal: ratio %.3f (target <= 1.3)\n", kLargeJournal,
              reporter.Ratio());
  for (int size : {0, kLargeJournal}) {
    std::error_code ignored;
    std::filesystem::remove_all(JournalOf(size).dir, ignored);
  }
  return 0;
}
