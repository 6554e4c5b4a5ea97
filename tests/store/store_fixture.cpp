/*
 * Gives the store tests a raw SQLite connection and a debug log of their own, and sets up the
 * program's separate host folder during static initialization.
 */
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/log.h"

namespace storetest {
namespace {

// The host folder of this test program is a folder of its own, set before anything reads it.
[[maybe_unused]] const tbtest::HostEnvironment& g_host = tbtest::IsolatedHost();

}  // namespace

SecondConnection::SecondConnection(const std::string& path) {
  EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  // A statement that meets another connection's lock retries for up to two seconds before it
  // returns SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 2000);
}

SecondConnection::~SecondConnection() { sqlite3_close(db_); }

int SecondConnection::exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::string SecondConnection::scalar(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string value;
  // A statement that fails to prepare also yields "", on which the std::stoll in count() throws.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text != nullptr) value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return value;
}

// The folder becomes the current one before logging starts, so the log's files land there.
LogToFolder::LogToFolder() : cwd_(dir_.path()) { SetLogEnabled(true); }

LogToFolder::~LogToFolder() { SetLogEnabled(false); }

std::string LogToFolder::text() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    all += tbtest::ReadFile(entry.path().string());
  return all;
}

}  // namespace storetest
