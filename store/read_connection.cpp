/*
 * Runs read-only queries on an SQLite connection of its own and returns the rows as strings. The
 * constructor opens the file once; if that fails, the object stays usable but each Query returns
 * kQueryFailed.
 */
#include "store/read_connection.h"

#include "runtime/log.h"

namespace tb::store {

namespace {
// How long a read waits for a log being recovered or restarted by another connection.
constexpr int kBusyTimeoutMs = 1000;
}  // namespace

ReadConnection::ReadConnection(const std::string& path) {
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
  // object at the same time.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    LogPrintf("a read connection to the database cannot be opened: %s\n",
              db_ != nullptr ? sqlite3_errmsg(db_) : "no memory");
    // SQLite usually hands back a handle even when opening fails, and it must still be closed;
    // closing null does nothing.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

ReadConnection::~ReadConnection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

int ReadConnection::Query(const char* sql, SqlArgs args, Rows& out) {
  out.clear();
  if (db_ == nullptr) return kQueryFailed;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  for (size_t i = 0; rc == SQLITE_OK && i < args.size(); ++i) {
    // Parameters count from 1. SQLITE_STATIC makes no copy, so the texts must outlive the
    // statement, which ends within this call.
    rc = args[i] != nullptr ? sqlite3_bind_text(statement, static_cast<int>(i + 1), args[i], -1, SQLITE_STATIC)
                            : sqlite3_bind_null(statement, static_cast<int>(i + 1));
  }
  if (rc == SQLITE_OK) {
    const int columns = sqlite3_column_count(statement);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string>& row = out.emplace_back();
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        // SQL NULL and empty text both arrive as "".
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) LogPrintf("SQL error : %s->%s\n", sqlite3_errmsg(db_), sql);
  sqlite3_finalize(statement);  // ends the read: no snapshot is kept
  // Rows gathered before a failing step are dropped, so a caller never sees a partial result.
  if (rc != SQLITE_OK) out.clear();
  return rc == SQLITE_OK ? kOk : kQueryFailed;
}

}  // namespace tb::store
