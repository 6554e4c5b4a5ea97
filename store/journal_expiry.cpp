// The journal's expiry: old exchanges with their messages, and the event notifications beyond the
// newest kept, deleted in short batches (journal_expiry.h says how they share the journal).
#include "store/journal_expiry.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log.h"
#include "store/read_connection.h"
#include "store/terminal_db.h"
#include "store/wal_checkpoint.h"

using tb::store::AgeMillis;
using tb::store::kDayMillis;
using tb::store::kOk;
using tb::store::kQueryFailed;
using tb::store::ResultTable;

namespace {

// One exchange the batch deletes: by its row, and only while its start time is still the one read.
struct ExpiredExchange {
  std::string rowid, requestId, created;
};

// What a run did, for its one summary line.
struct ExpiryTally {
  long long exchanges = 0;
  long long notifications = 0;
  int64_t oldestAgeMs = 0;
  int failed = kOk;  // the store's code of the batch that ended the run early; kOk when none did
};

class JournalExpiry {
 public:
  JournalExpiry(CTerminalDB& db, int days, const std::atomic<bool>* stop)
      : db_(db), days_(days), stop_(stop), reader_(db.path()) {}

  // Deletes the exchanges started `days` whole days ago or earlier, with their messages, wherever
  // they stand: the exchanges are read in row order a chunk at a time to the end of the table, and
  // the old ones among them deleted, younger ones in between notwithstanding. Rows come out of
  // the order they were started in (a host's own InsertCaspExchange, a clock set wrong and put
  // right, a kept reply taken in late), and an old one behind a young one is as old as the rest.
  // kOk, or kQueryFailed when the exchanges cannot be read.
  int ExpireExchanges() {
    const std::string kBatchLimit = std::to_string(tb::store::kExpiryBatchExchanges);
    std::string after = "0";
    for (;;) {
      Rows chunk;
      if (Read("SELECT rowid, requestId, initiatingCreateTime FROM casp_exchange WHERE rowid > ? "
               "ORDER BY rowid LIMIT ?;",
               {after.c_str(), kBatchLimit.c_str()}, chunk) != kOk)
        return kQueryFailed;
      if (chunk.empty()) return kOk;
      std::vector<ExpiredExchange> expired;
      for (const std::vector<std::string>& row : chunk) {
        const std::string& created = row[2];
        if (created.empty()) continue;  // no start time: kept, as it always was
        const int64_t age = AgeMillis(created.c_str());
        if (age / kDayMillis < days_) continue;
        expired.push_back({row[0], row[1], created});
        tally_.oldestAgeMs = std::max(tally_.oldestAgeMs, age);
      }
      after = chunk.back()[0];
      if (!expired.empty() && !DeleteBatch(expired)) return kOk;
      if (Stopped()) return kOk;
    }
  }

  // Deletes the event-notification rows (type "0") but the newest `kept`: those at or below the
  // newest one beyond them, whose id is read once, before the first delete. Rows come in with
  // higher ids only, so runs at the same time, in this process or in another, each delete below a
  // bound that keeps the newest `kept` they found, and together delete what one run would; a
  // count of the excess, taken before another run deleted, would have each delete it again. The
  // rows are found through the index of those rows alone (casp_exchange_msg_unawaited, which SQLite
  // picks for these queries; a journal without it yet is read the slow way), in id order: the
  // bound costs a walk past the newest `kept`, and each batch a walk over what it deletes, however
  // many other messages the journal holds. kOk, or kQueryFailed when they cannot be read.
  int TrimNotifications(int kept) {
    if (kept < 0) kept = 0;
    const std::string keptText = std::to_string(kept);
    Rows bound;
    if (Read("SELECT id FROM casp_exchange_msg "
             "WHERE type = '0' ORDER BY id DESC LIMIT 1 OFFSET ?;",
             {keptText.c_str()}, bound) != kOk)
      return kQueryFailed;
    if (bound.empty()) return kOk;  // no more than `kept` of them
    const std::string newestDeleted = bound[0][0];
    const std::string limit = std::to_string(tb::store::kTrimBatchRows);
    std::string after = "0";
    for (;;) {
      Rows oldest;
      if (Read("SELECT id FROM casp_exchange_msg "
               "WHERE type = '0' AND id > ? AND id <= ? ORDER BY id LIMIT ?;",
               {after.c_str(), newestDeleted.c_str(), limit.c_str()}, oldest) != kOk)
        return kQueryFailed;
      if (oldest.empty()) return kOk;
      after = oldest.back()[0];
      if (!DeleteNotifications(oldest.front()[0], after) || Stopped()) return kOk;
    }
  }

  void LogSummary(std::chrono::steady_clock::duration took) const {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    const char* const stopped = tally_.failed != kOk ? "; stopped early, the rest waits for the next run: "
                                : Stopped()            ? "; stopped early, the library unloads"
                                                       : "";
    LogPrintf("journal expiry: %lld exchanges started %d days ago or earlier deleted with their messages (the oldest "
              "%lld days old), %lld event notifications beyond the newest kept deleted, in %lld ms%s%s\n",
              tally_.exchanges, days_, static_cast<long long>(tally_.oldestAgeMs / kDayMillis), tally_.notifications,
              ms, stopped, tally_.failed == kOk ? "" : tb::store::ResultCodeText(tally_.failed));
  }

  int failed() const { return tally_.failed; }
  bool Stopped() const { return stop_ != nullptr && stop_->load(); }

 private:
  using Rows = tb::store::ReadConnection::Rows;

  // The expiry's reads go through a connection of their own, so none holds a payment's statement
  // back; without one (it could not be opened), through the shared connection.
  int Read(const char* sql, tb::store::SqlArgs args, Rows& out) {
    if (reader_.isOpen()) return reader_.Query(sql, args, out);
    out.clear();
    ResultTable table;
    if (db_.QueryTable(sql, args, table) != kOk) return kQueryFailed;
    for (int i = 0; i < table.rows(); ++i) {
      std::vector<std::string>& row = out.emplace_back();
      for (int c = 0; c < table.columns(); ++c) row.emplace_back(table.cell(i, c));
    }
    return kOk;
  }

  // The batch's exchanges with their messages, in one transaction: an exchange goes only when its
  // row still has the start time read (the row is deleted before its messages, inside the
  // transaction, so a reply written meanwhile goes with it). False when the batch failed and the
  // run ends.
  bool DeleteBatch(const std::vector<ExpiredExchange>& expired) {
    long long deleted = 0;
    const int rc = RunBatch([&] {
      deleted = 0;  // of this attempt
      for (const ExpiredExchange& exchange : expired) {
        int changed = 0;
        int step = db_.ExecSql("DELETE FROM casp_exchange WHERE rowid = ? AND initiatingCreateTime IS ?;",
                               {exchange.rowid.c_str(), exchange.created.c_str()}, &changed);
        if (step == SQLITE_OK && changed > 0)
          step = db_.ExecSql("DELETE FROM casp_exchange_msg WHERE requestId = ?;", {exchange.requestId.c_str()});
        if (step != SQLITE_OK) return step;
        deleted += changed;
      }
      return SQLITE_OK;
    });
    if (rc == SQLITE_OK) tally_.exchanges += deleted;
    return rc == SQLITE_OK;
  }

  // The notifications from id first to id last, with one statement through their index: a
  // statement a row would cost several times what deleting the row costs.
  bool DeleteNotifications(const std::string& first, const std::string& last) {
    int deleted = 0;
    const int rc = RunBatch(
        [&] {
          return db_.ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0' AND id >= ? AND id <= ?;",
                             {first.c_str(), last.c_str()}, &deleted);
        },
        kOneStatement);
    if (rc == SQLITE_OK) tally_.notifications += deleted;
    return rc == SQLITE_OK;
  }

  // Runs deletes as one short transaction, all or nothing, then yields the journal: checkpoints the
  // log when it has grown and pauses. A batch that found no room is tried again once the log has
  // given its room back (the failed write did that), a few times; a batch that failed otherwise,
  // or kept finding no room, ends the run.
  // A batch of one statement is all or nothing as it stands: SQLite undoes a statement that fails.
  static constexpr bool kOneStatement = true;
  template <typename Deletes>
  int RunBatch(Deletes deletes, bool oneStatement = false) {
    for (int attempt = 1;; ++attempt) {
      const auto started = std::chrono::steady_clock::now();
      const int rc = db_.WriteBatch([&] {
        if (oneStatement) return deletes();
        // A savepoint makes the batch all or nothing: a delete that fails undoes the batch's others
        // before the commit, which then commits nothing. (It also keeps a copy of every page the
        // batch changes, which a batch of one statement is spared.)
        int result = db_.ExecSql("SAVEPOINT expiry_batch;");
        if (result != SQLITE_OK) return result;
        result = deletes();
        if (result != SQLITE_OK) db_.ExecSql("ROLLBACK TO expiry_batch;");
        const int release = db_.ExecSql("RELEASE expiry_batch;");
        return result != SQLITE_OK ? result : release;
      });
      const auto took = std::chrono::steady_clock::now() - started;
      if (rc == SQLITE_OK) {
        YieldAfterBatch(took);
        return rc;
      }
      if (!tb::store::IsOutOfRoom(rc) || attempt >= tb::store::kExpiryRoomAttempts || Stopped()) {
        tally_.failed = rc;
        return rc;
      }
      std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(took, tb::store::kExpiryRoomPause));
    }
  }

  // After a batch: checkpoints the log when it has grown, and pauses as long as the batch took.
  void YieldAfterBatch(std::chrono::steady_clock::duration took) {
    if (tb::store::WalCheckpointer* log = db_.checkpointer()) {
      // Passive checkpoints copy the log back, but only a commit that finds nobody reading it
      // starts it again from its beginning; with payments and other processes reading, that may
      // wait. Past half its restart size the expiry restarts it itself, waiting a moment for them.
      if (log->logFrames() >= log->restartFrames() / 2) {
        log->CheckpointNow(true);
      } else if (log->pendingFrames() >= tb::store::kExpiryCheckpointFrames) {
        log->CheckpointNow();
      }
    }
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(took, tb::store::kExpiryLeastPause));
  }

  CTerminalDB& db_;
  const int days_;
  const std::atomic<bool>* const stop_;  // may be null
  tb::store::ReadConnection reader_;
  ExpiryTally tally_;
};

}  // namespace

int CTerminalDB::ExpireJournal(int days, const std::atomic<bool>* stop) {
  const auto started = std::chrono::steady_clock::now();
  JournalExpiry run(*this, days, stop);
  const int result = run.ExpireExchanges();
  if (result == kOk && run.failed() == kOk && !run.Stopped()) run.TrimNotifications(kKeptEventNotificationRows);
  run.LogSummary(std::chrono::steady_clock::now() - started);
  return result;
}

int CTerminalDB::TrimEventNotifications(int kept) { return JournalExpiry(*this, 0, nullptr).TrimNotifications(kept); }
