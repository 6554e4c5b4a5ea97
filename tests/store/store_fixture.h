// Helpers of the store tests: a terminal database in a fresh folder, a second connection to the
// same file, and a debug log switched on into a folder of its own.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "store/terminal_db.h"
#include <gtest/gtest.h>

#include "test_support.h"

namespace storetest {

// An independent connection to a database file, as another process would hold one.
class SecondConnection {
 public:
  explicit SecondConnection(const std::string& path);
  ~SecondConnection();
  int exec(const std::string& sql);
  // First column of the first row as text ("" when there is no row or it is NULL).
  std::string scalar(const std::string& sql);
  long long count(const std::string& table) { return std::stoll(scalar("SELECT count(*) FROM " + table)); }
  // Changes whenever another connection commits to the file.
  long long dataVersion() { return std::stoll(scalar("PRAGMA data_version")); }

 private:
  sqlite3* db_ = nullptr;
};

// Switches the debug log on, writing into its own folder, for the object's life.
class LogToFolder {
 public:
  LogToFolder();
  ~LogToFolder();
  std::string text();  // everything logged so far

 private:
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_;
};

class TerminalDbTest : public ::testing::Test {
 protected:
  TerminalDbTest() : path_(dir_.file("VentraTerminal.db")), db_(std::make_unique<CTerminalDB>(path_)) {}

  CTerminalDB& db() { return *db_; }
  SecondConnection& peer() {
    if (!peer_) peer_ = std::make_unique<SecondConnection>(path_);
    return *peer_;
  }

  tbtest::TempDir dir_;
  std::string path_;
  std::unique_ptr<CTerminalDB> db_;
  std::unique_ptr<SecondConnection> peer_;
};

}  // namespace storetest
