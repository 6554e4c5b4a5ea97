/*
 * Opens the same database file twice, once per synchronous level, and keeps one INSERT prepared on
 * each connection. A commit is then one bind, step and reset, and is its own transaction.
 */
#include "bench/support/bare_commits.h"

namespace benchsupport {

BareCommits::BareCommits(const std::string& path) {
  ok_ = Open(path, "FULL", &synced_, &syncedInsert_) && Open(path, "NORMAL", &unsynced_, &unsyncedInsert_);
}

BareCommits::~BareCommits() {
  // Statements go before their connections, since sqlite3_close refuses a connection with
  // statements left; null handles from a failed Open pass through both calls harmlessly.
  sqlite3_finalize(syncedInsert_);
  sqlite3_finalize(unsyncedInsert_);
  sqlite3_close(synced_);
  sqlite3_close(unsynced_);
}

bool BareCommits::Open(const std::string& path, const char* synchronous, sqlite3** db, sqlite3_stmt** insert) {
  if (sqlite3_open(path.c_str(), db) != SQLITE_OK) return false;
  const std::string setup = "PRAGMA journal_mode = WAL; PRAGMA synchronous = " + std::string(synchronous) +
                            "; CREATE TABLE IF NOT EXISTS message(id INTEGER PRIMARY KEY, message TEXT);";
  return sqlite3_exec(*db, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(*db, "INSERT INTO message(message) VALUES(?1)", -1, insert, nullptr) == SQLITE_OK;
}

bool BareCommits::Insert(sqlite3_stmt* insert, const std::string& text) {
  sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  const bool done = sqlite3_step(insert) == SQLITE_DONE;
  // Ready for the next bind, which a stepped statement would refuse.
  sqlite3_reset(insert);
  return done;
}

}  // namespace benchsupport
