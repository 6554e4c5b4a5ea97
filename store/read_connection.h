// A read-only connection of its own to a database file, for reads that run beside the payments
// (the journal's expiry): a statement on the shared connection holds that connection's mutex
// while it steps, so a scan there holds every request's and reply's statements back with it.
// Each query runs to its end and is reset, so the connection keeps no snapshot of the log between
// queries and never holds a checkpoint back.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/database.h"

namespace tb::store {

class ReadConnection {
 public:
  using Rows = std::vector<std::vector<std::string>>;  // a NULL reads as ""

  // Opens the file read-only, never through a symbolic link; isOpen() says whether that worked.
  explicit ReadConnection(const std::string& path);
  ~ReadConnection();
  ReadConnection(const ReadConnection&) = delete;
  ReadConnection& operator=(const ReadConnection&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  // Runs one query with its bound texts and collects its rows. kOk or kQueryFailed (logged).
  int Query(const char* sql, SqlArgs args, Rows& out);

 private:
  sqlite3* db_ = nullptr;  // used by one thread at a time: the connection's owner
};

}  // namespace tb::store
