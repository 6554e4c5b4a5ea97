// The bare SQLite side of the journal's work: text committed in one INSERT prepared once, on a WAL
// connection at synchronous FULL (the synced commit) or at NORMAL (the unsynced one), both on one
// file of a table of their own.
#pragma once

#include <sqlite3.h>

#include <string>

namespace benchsupport {

class BareCommits {
 public:
  explicit BareCommits(const std::string& path);
  ~BareCommits();
  BareCommits(const BareCommits&) = delete;
  BareCommits& operator=(const BareCommits&) = delete;

  bool ok() const { return ok_; }
  bool CommitSynced(const std::string& text) { return Insert(syncedInsert_, text); }
  bool CommitUnsynced(const std::string& text) { return Insert(unsyncedInsert_, text); }

 private:
  static bool Open(const std::string& path, const char* synchronous, sqlite3** db, sqlite3_stmt** insert);
  static bool Insert(sqlite3_stmt* insert, const std::string& text);

  bool ok_ = false;
  sqlite3* synced_ = nullptr;
  sqlite3* unsynced_ = nullptr;
  sqlite3_stmt* syncedInsert_ = nullptr;
  sqlite3_stmt* unsyncedInsert_ = nullptr;
};

}  // namespace benchsupport
