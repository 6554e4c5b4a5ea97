// The access core: result tables, bound values, the upsert rule, busy retries, writes bounded in
// time, the cause a failed write gives, the failed-open state and concurrent upserts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "io_watch_vfs.h"
#include "runtime/process_objects.h"
#include "store/database.h"
#include "store_fixture.h"

namespace {

using storetest::LogToFolder;
using storetest::SecondConnection;
using tb::store::ColumnRole;
using tb::store::Database;
using tb::store::kNoRow;
using tb::store::kOk;
using tb::store::kQueryFailed;
using tb::store::ResultTable;
using tb::store::UpsertColumn;
using tb::store::UpsertTable;

// A settings-file table as an upsert sees it: key, value.
const UpsertColumn kSettingColumns[] = {{"key"}, {"value"}};
const size_t kSettingKey[] = {0};
const UpsertTable kSetting = {"setting", kSettingColumns, 2, kSettingKey, 1, false};

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest()
      : path_(dir_.file("VentraSetting.db")),
        db_(path_, "VentraSetting.db", tb::store::kSettingDbSchema, g_csSettingDB, nullptr),
        peer_(path_) {}

  std::string Stored(const std::string& key) {
    char value[128] = "<none>";
    db_.ReadFirstRow("SELECT value FROM setting WHERE key = ?;", {key.c_str()}, {{value, sizeof value}});
    return value;
  }

  tbtest::TempDir dir_;
  std::string path_;
  Database db_;
  SecondConnection peer_;
};

TEST_F(DatabaseTest, ResultTableHasTheGetTableLayoutAndFreesCleanly) {
  std::string message(20000, 'm');
  ASSERT_EQ(db_.LockedWrite("INSERT INTO setting(key, value) VALUES(?, ?);", {"long", message.c_str()}), SQLITE_OK);
  ASSERT_EQ(db_.LockedWrite("INSERT INTO setting(key, value) VALUES(?, NULL);", {"null"}), SQLITE_OK);

  char** table = nullptr;
  int rows = -1, columns = -1;
  ASSERT_EQ(db_.QueryTable("SELECT key, value FROM setting ORDER BY key;", {}, &table, &rows, &columns), kOk);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 2);
  EXPECT_STREQ(table[0], "key");
  EXPECT_STREQ(table[1], "value");
  EXPECT_STREQ(table[2], "long");
  EXPECT_EQ(std::string(table[3]), message);
  EXPECT_STREQ(table[4], "null");
  EXPECT_EQ(table[5], nullptr);
  sqlite3_free_table(table);

  // No row: a table all the same (no header, like sqlite3_get_table), which the caller frees.
  ASSERT_EQ(db_.QueryTable("SELECT key FROM setting WHERE key = ?;", {"absent"}, &table, &rows, &columns), kOk);
  EXPECT_NE(table, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 0);
  sqlite3_free_table(table);

  // A failed query leaves no table.
  ASSERT_EQ(db_.QueryTable("SELECT nothing FROM nowhere;", {}, &table, &rows, &columns), kQueryFailed);
  EXPECT_EQ(table, nullptr);
}

TEST_F(DatabaseTest, ValuesAreBoundNeverSpliced) {
  const char* hostile[] = {"'; DROP TABLE setting;--", "it's 100% \"quoted\"", "a\\b?%s%n"};
  for (const char* text : hostile) {
    SCOPED_TRACE(text);
    ASSERT_EQ(db_.Upsert(kSetting, {text, text}), kOk);
    EXPECT_EQ(Stored(text), text);
    ASSERT_EQ(db_.LockedWrite("DELETE FROM setting WHERE key = ?;", {text}), SQLITE_OK);
    EXPECT_EQ(Stored(text), "<none>");
  }
  EXPECT_EQ(peer_.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'setting'"), "1");
}

// The upsert rule, comparing whole texts: a value that merely begins the stored one replaces it.
// The prepared form for plain-value tables (the journal's) follows the same rule without reading
// the row back.
TEST_F(DatabaseTest, UpsertComparesWholeTextsAndNeverClears) {
  struct Case {
    const char* stored;
    const char* input;
    const char* expected;
    bool writes;
  } cases[] = {
      {"COM10", "COM1", "COM1", true},
      {"COM1", "COM10", "COM10", true},
      {"10.0.0.12", "10.0.0.1", "10.0.0.1", true},
      {"12", "123", "123", true},
      {"same", "same", "same", false},
      {"kept", "", "kept", false},
      {"kept", nullptr, "kept", false},
  };
  using UpsertFunction = int (*)(Database&, const char* key, const char* value);
  const std::pair<const char*, UpsertFunction> upserts[] = {
      {"Upsert", [](Database& db, const char* key, const char* value) { return db.Upsert(kSetting, {key, value}); }},
      {"UpsertValues",
       [](Database& db, const char* key, const char* value) { return db.UpsertValues(kSetting, {key, value}); }},
  };
  for (const auto& [name, upsert] : upserts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.stored + " <- " + (c.input ? c.input : "null"));
      ASSERT_EQ(upsert(db_, name, c.stored), kOk);
      long long before = peer_.dataVersion();
      EXPECT_EQ(upsert(db_, name, c.input), kOk);
      EXPECT_EQ(Stored(name), c.expected);
      EXPECT_EQ(peer_.dataVersion() != before, c.writes);
    }
  }
  EXPECT_EQ(peer_.count("setting"), 2);
}

TEST_F(DatabaseTest, UpsertOfANewKeyInsertsEveryColumnWithDefaults) {
  const UpsertColumn columns[] = {{"mySn"}, {"commType", ColumnRole::kValue, "2"}, {"serialport"}};
  const size_t key[] = {0};
  // local_setting has more columns; those not named stay NULL.
  const UpsertTable table = {"local_setting", columns, 3, key, 1, false};
  ASSERT_EQ(db_.Upsert(table, {"POS1", "", ""}), kOk);
  EXPECT_EQ(peer_.scalar("SELECT commType || '|' || serialport FROM local_setting WHERE mySn = 'POS1'"), "2|");
}

TEST_F(DatabaseTest, InsertValuesAddsARowWithoutLookingForItsKey) {
  ASSERT_EQ(db_.InsertValues(kSetting, {"k", "first"}), kOk);
  ASSERT_EQ(db_.InsertValues(kSetting, {"k", "second"}), kOk);
  EXPECT_EQ(peer_.scalar("SELECT group_concat(value, ',') FROM (SELECT value FROM setting WHERE key = 'k' ORDER BY rowid)"),
            "first,second");
  // Only tables of plain values: one with an insert default goes through the upsert.
  const UpsertColumn columns[] = {{"mySn"}, {"commType", ColumnRole::kValue, "2"}};
  const size_t key[] = {0};
  const UpsertTable withDefault = {"local_setting", columns, 2, key, 1, false};
  EXPECT_EQ(db_.InsertValues(withDefault, {"POS1", ""}), SQLITE_MISUSE);
  EXPECT_EQ(db_.InsertValues(kSetting, {"only one value"}), SQLITE_MISUSE);
  EXPECT_EQ(peer_.count("local_setting"), 0);
}

// The update alone tells whether a row has the key, also when it leaves the row's texts as they
// were (a reply written again after a write that stored part of it): a caller takes "not found" for
// a missing row and writes elsewhere. It never adds a row, and a failed update is never "not found".
TEST_F(DatabaseTest, UpdateValuesTellsWhetherARowHasTheKeyAndNeverAddsOne) {
  struct Case {
    const char* stored;  // null: no row with the key
    const char* input;
    bool found;
    const char* expected;
  } cases[] = {
      {nullptr, "new", false, "<none>"},
      {"COM1", "COM10", true, "COM10"},
      {"same", "same", true, "same"},
      {"kept", "", true, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "no row") + " <- " + c.input);
    ASSERT_EQ(db_.LockedWrite("DELETE FROM setting;"), SQLITE_OK);
    if (c.stored != nullptr) {
      ASSERT_EQ(db_.InsertValues(kSetting, {"k", c.stored}), kOk);
    }
    bool found = !c.found;
    EXPECT_EQ(db_.UpdateValues(kSetting, {"k", c.input}, &found), kOk);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(Stored("k"), c.expected);
    EXPECT_EQ(peer_.count("setting"), c.stored != nullptr ? 1 : 0);
  }
  ASSERT_EQ(peer_.exec("DROP TABLE setting; CREATE TABLE setting(other char(8));"), SQLITE_OK);
  bool found = true;
  EXPECT_NE(db_.UpdateValues(kSetting, {"k", "v"}, &found), kOk);
  EXPECT_FALSE(found);
}

TEST_F(DatabaseTest, UpsertWhoseLookupFailsWritesNothing) {
  ASSERT_EQ(peer_.exec("DROP TABLE setting; CREATE TABLE setting(other char(8));"), SQLITE_OK);
  EXPECT_EQ(db_.Upsert(kSetting, {"k", "v"}), kQueryFailed);
  EXPECT_EQ(peer_.count("setting"), 0);
}

TEST_F(DatabaseTest, BusyFileIsRetriedThenReported) {
  db_.setBusyTiming({/*busyTimeoutMs=*/20, /*retryPauseMs=*/20, /*retries=*/5});
  LogToFolder log;
  ASSERT_EQ(peer_.exec("BEGIN IMMEDIATE; INSERT INTO setting VALUES('peer', '1');"), SQLITE_OK);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(db_.LockedWrite("INSERT INTO setting VALUES('mine', '1');"), SQLITE_BUSY);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  std::string text = log.text();
  size_t first = text.find("Database is locked, retrying...");
  ASSERT_NE(first, std::string::npos);
  // BEGIN and the statement each met the lock once; each logs the retry once, not per attempt.
  size_t occurrences = 0;
  for (size_t at = first; at != std::string::npos; at = text.find("Database is locked, retrying...", at + 1)) ++occurrences;
  EXPECT_LE(occurrences, 2u);

  // Released while the retries run (once the write has met the lock, with retries enough for any
  // machine to get there): the write goes through.
  db_.setBusyTiming({/*busyTimeoutMs=*/20, /*retryPauseMs=*/20, /*retries=*/100000});
  std::thread release([this, &log, occurrences] {
    const auto retried = [&] {
      size_t now = 0;
      const std::string logged = log.text();
      for (size_t at = logged.find("Database is locked, retrying..."); at != std::string::npos;
           at = logged.find("Database is locked, retrying...", at + 1))
        ++now;
      return now > occurrences;
    };
    EXPECT_TRUE(tbtest::WaitUntil("the second write to meet the lock", retried));
    peer_.exec("COMMIT;");
  });
  EXPECT_EQ(db_.LockedWrite("INSERT INTO setting VALUES('mine', '2');"), SQLITE_OK);
  release.join();
  EXPECT_EQ(Stored("mine"), "2");
}

// A batch within a deadline gives up when the file or the write lock stays held past it: it
// returns busy, writes none of its rows (not one by one either) and says why. Retries enough for
// hours stand for a writer that would otherwise wait; the holders hold until the batch has ended.
TEST_F(DatabaseTest, ABatchWithinADeadlineGivesUpOnAJournalOthersHold) {
  db_.setBusyTiming({/*busyTimeoutMs=*/20, /*retryPauseMs=*/20, /*retries=*/1000000});
  struct Case {
    const char* heldBy;
    bool byAnotherConnection;  // else by another thread of this process, through the write lock
    const char* cause;
  } cases[] = {{"another connection", true, "database is locked"},
               {"another thread", false, "database is locked: another thread of this process is writing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldBy);
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
      std::unique_lock<tb::CriticalSection> lock(g_csSettingDB, std::defer_lock);
      if (c.byAnotherConnection) {
        EXPECT_EQ(peer_.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
      } else {
        lock.lock();
      }
      held = true;
      while (!done) std::this_thread::yield();
      if (c.byAnotherConnection) peer_.exec("COMMIT;");
    });
    while (!held) std::this_thread::yield();
    int writes = 0;
    int rc;
    {
      tb::store::WritesWithin bounded(std::chrono::milliseconds(200));
      rc = db_.WriteBatch([&] {
        ++writes;
        return db_.Upsert(kSetting, {"bounded", "1"});
      });
    }
    done = true;
    holder.join();
    EXPECT_EQ(rc, SQLITE_BUSY);
    EXPECT_EQ(writes, 0);
    EXPECT_STREQ(tb::store::LastErrorText(), c.cause);
    EXPECT_EQ(Stored("bounded"), "<none>");
  }
}

// A commit that finds no room is said with its own cause: SQLite has rolled the transaction back,
// and the rollback that follows has nothing to undo.
TEST_F(DatabaseTest, AWriteThatFindsNoRoomIsSaidWithItsOwnCause) {
  ASSERT_EQ(peer_.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  tbtest::IoWatch::Install().LimitRoom(path_ + "-wal", 4096);
  const std::string large(64 * 1024, 'x');
  EXPECT_EQ(db_.WriteBatch([&] { return db_.Upsert(kSetting, {"large", large.c_str()}); }), SQLITE_FULL);
  EXPECT_STREQ(tb::store::LastErrorText(), "database or disk is full");
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);
    EXPECT_EQ(db_.ExecTransaction("INSERT INTO setting VALUES('large', ?);", {large.c_str()}), SQLITE_FULL);
  }
  EXPECT_STREQ(tb::store::LastErrorText(), "database or disk is full");
  tbtest::IoWatch::Install().LimitRoom(path_ + "-wal", -1);
  EXPECT_EQ(Stored("large"), "<none>");
}

// A thread under BriefWaitAccess waits neither for another connection that holds the file, nor for
// another thread of this process that waits on it, nor for a statement that waits on the file on
// the shared connection: its writes fail within a moment and write nothing, its reads go beside.
// The busy wait set here would outlast any hang limit of the test.
TEST_F(DatabaseTest, UnderBriefWaitAccessNothingWaitsForAHeldFileOrAWriterWaitingOnIt) {
  db_.setBusyTiming({/*busyTimeoutMs=*/120000, /*retryPauseMs=*/20, /*retries=*/5});
  ASSERT_EQ(db_.LockedWrite("INSERT INTO setting VALUES('stored', 'before');"), SQLITE_OK);
  const auto write = [this](const char* value) {
    return db_.WriteBatch([&] { return db_.ExecSql("INSERT INTO setting VALUES('mine', ?);", {value}); });
  };
  const auto hangLimit = tbtest::PatientLimit(std::chrono::seconds(30));
  // Refused within a moment, writing nothing, and the row read at once beside.
  const auto refusedSoon = [&] {
    tb::store::BriefWaitAccess briefWait;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write("not waited for"), SQLITE_BUSY);
    EXPECT_EQ(Stored("stored"), "before");
    EXPECT_LT(std::chrono::steady_clock::now() - start, hangLimit);
  };

  // Another connection holds the file.
  ASSERT_EQ(peer_.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
  refusedSoon();
  // And a thread of this process holds the write lock while it waits on the file.
  std::thread writer([&] { EXPECT_EQ(write("the waiting thread's"), SQLITE_OK); });
  ASSERT_TRUE(tbtest::WaitUntil("the other thread to hold the write lock", [] {
    if (!g_csSettingDB.try_lock()) return true;
    g_csSettingDB.unlock();
    return false;
  }));
  refusedSoon();
  ASSERT_EQ(peer_.exec("COMMIT;"), SQLITE_OK);
  writer.join();
  EXPECT_EQ(Stored("mine"), "the waiting thread's");
  EXPECT_EQ(peer_.count("setting"), 2) << "the refused writes left nothing";

  // With no other writer a write under it goes in at once.
  tb::store::BriefWaitAccess briefWait;
  EXPECT_EQ(db_.WriteBatch([&] { return db_.ExecSql("UPDATE setting SET value = 'after' WHERE key = 'stored';"); }),
            SQLITE_OK);
  EXPECT_EQ(Stored("stored"), "after");
}

TEST_F(DatabaseTest, OtherErrorsAreNotRetried) {
  // A retry would pause longer than the hang limit below.
  db_.setBusyTiming({20, 120000, 5});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(db_.ExecSql("INSERT INTO no_such_table VALUES(1);"), SQLITE_ERROR);
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);  // a transaction runs under the write lock
    EXPECT_EQ(db_.ExecTransaction("NOT SQL AT ALL;"), SQLITE_ERROR);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, tbtest::PatientLimit(std::chrono::seconds(10)));
}

// With lock checks (Debug and sanitizer builds): a transaction begun without the write lock could
// nest inside another thread's on the one connection, so it stops the process and says where.
using DatabaseDeathTest = DatabaseTest;
TEST_F(DatabaseDeathTest, TransactionWithoutTheWriteLockStopsTheProcess) {
  if (!tb::kLockChecks) GTEST_SKIP() << "this build has no lock checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(db_.ExecTransaction("DELETE FROM setting;"), "ExecTransaction .*runs under writeLock_, which this thread");
  std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);
  EXPECT_EQ(db_.ExecTransaction("DELETE FROM setting;"), SQLITE_OK);
}

TEST(DatabaseFailedOpen, EveryOperationFailsCleanly) {
  tbtest::TempDir dir;
  LogToFolder log;
  Database db(dir.file("missing/VentraSetting.db"), "VentraSetting.db", tb::store::kSettingDbSchema, g_csSettingDB,
              nullptr);
  EXPECT_FALSE(db.isOpen());
  EXPECT_NE(log.text().find("failed to open database: "), std::string::npos);
  char** table = reinterpret_cast<char**>(&table);
  int rows = 7, columns = 7;
  EXPECT_EQ(db.QueryTable("SELECT 1;", {}, &table, &rows, &columns), kQueryFailed);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(db.ExecSql("SELECT 1;"), SQLITE_CANTOPEN);
  EXPECT_EQ(db.LockedWrite("DELETE FROM setting;"), SQLITE_CANTOPEN);
  EXPECT_EQ(db.Upsert(kSetting, {"k", "v"}), kQueryFailed);
  char value[8] = "same";
  EXPECT_EQ(db.ReadFirstRow("SELECT value FROM setting;", {}, {{value, sizeof value}}), kNoRow);
  EXPECT_STREQ(value, "same");
}

// The file and the files SQLite makes beside it are private, whatever the process's umask; a
// symbolic link planted in the file's place is not followed.
TEST(DatabaseFiles, ArePrivateAndNeverOpenedThroughALink) {
  namespace fs = std::filesystem;
  tbtest::TempDir dir;
  const mode_t previous = ::umask(0);
  {
    Database db(dir.file("VentraSetting.db"), "VentraSetting.db", tb::store::kSettingDbSchema, g_csSettingDB,
                nullptr);
    ASSERT_EQ(db.LockedWrite("INSERT INTO setting(key, value) VALUES('k', 'v');"), SQLITE_OK);
    for (const char* name : {"VentraSetting.db", "VentraSetting.db-wal", "VentraSetting.db-shm"}) {
      ASSERT_TRUE(fs::exists(dir.file(name))) << name;
      EXPECT_EQ(fs::status(dir.file(name)).permissions(), fs::perms(0600)) << name;
    }
  }
  ::umask(previous);

  const std::string elsewhere = dir.file("elsewhere.db");
  fs::create_symlink(elsewhere, dir.file("VentraTerminal.db"));
  LogToFolder log;
  Database linked(dir.file("VentraTerminal.db"), "VentraTerminal.db", tb::store::kSettingDbSchema, g_csSettingDB,
                  nullptr);
  EXPECT_FALSE(linked.isOpen());
  EXPECT_FALSE(fs::exists(elsewhere));
}

// A database an older version left readable by others, with the -wal and -shm files of a
// connection still holding it, comes out private when the library opens it.
TEST(DatabaseFiles, AnOlderRunsReadableFilesAreMadePrivateOnOpening) {
  namespace fs = std::filesystem;
  tbtest::TempDir dir;
  const std::string path = dir.file("VentraSetting.db");
  const char* const names[] = {"VentraSetting.db", "VentraSetting.db-wal", "VentraSetting.db-shm"};
  const mode_t previous = ::umask(022);
  SecondConnection older(path);
  older.exec("PRAGMA journal_mode = WAL;");
  older.exec("CREATE TABLE kept(x); INSERT INTO kept VALUES (1);");
  ::umask(previous);
  for (const char* name : names) ASSERT_EQ(fs::status(dir.file(name)).permissions(), fs::perms(0644)) << name;

  Database db(path, "VentraSetting.db", tb::store::kSettingDbSchema, g_csSettingDB, nullptr);
  ASSERT_TRUE(db.isOpen());
  for (const char* name : names) EXPECT_EQ(fs::status(dir.file(name)).permissions(), fs::perms(0600)) << name;
  EXPECT_EQ("1", older.scalar("SELECT x FROM kept;"));
}

// Many threads storing the same new keys on the shared connection: one row per key, and (under
// ThreadSanitizer) no data race.
TEST(DatabaseConcurrency, ConcurrentUpsertsOfOneNewKeyInsertOneRow) {
  tbtest::TempDir dir;
  std::string path = dir.file("VentraSetting.db");
  Database db(path, "VentraSetting.db", tb::store::kSettingDbSchema, g_csSettingDB, nullptr);
  constexpr int kThreads = 6, kKeys = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&db, &failures, t] {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "key" + std::to_string(k);
        std::string value = "v" + std::to_string(t);
        if (db.Upsert(kSetting, {key.c_str(), value.c_str()}) != kOk) ++failures;
        char read[16];
        if (db.ReadFirstRow("SELECT value FROM setting WHERE key = ?;", {key.c_str()}, {{read, sizeof read}}) != kOk)
          ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  SecondConnection check(path);
  EXPECT_EQ(check.count("setting"), kKeys);
  EXPECT_EQ(check.scalar("SELECT count(DISTINCT key) FROM setting"), std::to_string(kKeys));
}

TEST(ParseMillis, ReadsLeadingDecimalNumber) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"1700000000000", 1700000000000}, {"  -42x", -42}, {"+7", 7}, {"", 0}, {"abc", 0},
               {"99999999999999999999999", INT64_MAX}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(tb::store::ParseMillis(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
