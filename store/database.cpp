#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"
#include "store/key_material.h"
#include "store/read_connection.h"

namespace tb::store {
namespace {

const char kNotOpenText[] = "database is not open";

// This thread's own, so no lock; a plain array, so no thread has anything to destroy at its end.
thread_local char t_lastError[256];

void RememberError(const std::string& error) { tb::CopyText(t_lastError, error); }

// Set while a SingleAttemptWrites lives on this thread.
thread_local bool t_singleAttempt = false;
// Set while a BriefWaitAccess lives on this thread.
thread_local bool t_briefWait = false;

// Said as the error of a write that found the write lock held under BriefWaitAccess.
const char kWriteLockHeldText[] = "another write of this process is waiting on the file";

using SteadyTime = std::chrono::steady_clock::time_point;
constexpr SteadyTime kNoDeadline = SteadyTime::max();

// The write lock, when another thread of this process gives it up before deadline (kNoDeadline:
// waited for as long as it takes). The lock has no timed wait; another thread holds it for a batch
// of milliseconds as a rule, so a short poll costs little.
bool TakeBefore(std::unique_lock<tb::CriticalSection>& guard, SteadyTime deadline) {
  if (deadline == kNoDeadline) {
    guard.lock();
    return true;
  }
  while (!guard.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
// The deadline of the WritesWithin that lives on this thread; kNoDeadline when none does.
thread_local SteadyTime t_writeDeadline = kNoDeadline;

bool HasWriteDeadline() { return t_writeDeadline != kNoDeadline; }

// Whether an attempt that would start after `pause` from now starts past this thread's deadline.
bool PastWriteDeadlineAfter(std::chrono::milliseconds pause) {
  return HasWriteDeadline() && std::chrono::steady_clock::now() + pause > t_writeDeadline;
}

// Keeps this thread's error text while it lives, for what runs after a failure (a rollback, a
// commit of the rest, a sync): the failure is said with its own cause.
class FailureTextKept {
 public:
  explicit FailureTextKept(bool failed) : failed_(failed) {
    if (failed_) tb::CopyText(saved_, t_lastError);
  }
  ~FailureTextKept() {
    if (failed_) tb::CopyText(t_lastError, saved_);
  }
  FailureTextKept(const FailureTextKept&) = delete;
  FailureTextKept& operator=(const FailureTextKept&) = delete;

 private:
  bool failed_;
  char saved_[sizeof t_lastError] = {};
};

bool IsBusyCode(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Holds SQLite's connection mutex for one whole statement, so the error text read after a
// failure is this statement's and not another thread's.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionGuard() { sqlite3_mutex_leave(mutex_); }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

char* CopyToSqliteHeap(const char* text, size_t length) {
  char* copy = static_cast<char*>(sqlite3_malloc64(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Collects a statement's rows into the sqlite3_get_table layout: slot 0 of the allocation holds
// the number of slots (which sqlite3_free_table reads back), the caller gets slot 1 onwards.
class TableBuilder {
 public:
  ~TableBuilder() {
    for (char* cell : cells_) sqlite3_free(cell);
  }

  bool AddRow(sqlite3_stmt* stmt) {
    int count = sqlite3_column_count(stmt);
    if (rows_ == 0) {
      columns_ = count;
      for (int k = 0; k < count; ++k) {
        const char* name = OrEmpty(sqlite3_column_name(stmt, k));
        if (!Push(CopyToSqliteHeap(name, std::strlen(name)))) return false;
      }
    }
    for (int k = 0; k < columns_; ++k) {
      const unsigned char* text = sqlite3_column_text(stmt, k);
      if (text == nullptr) {
        if (sqlite3_column_type(stmt, k) != SQLITE_NULL) return false;  // out of memory
        cells_.push_back(nullptr);
        continue;
      }
      size_t length = static_cast<size_t>(sqlite3_column_bytes(stmt, k));
      if (!Push(CopyToSqliteHeap(reinterpret_cast<const char*>(text), length))) return false;
    }
    ++rows_;
    return true;
  }

  // Moves the collected cells into one table; false when out of memory.
  bool Finish(char*** table, int* rows, int* columns) {
    size_t slots = cells_.size() + 1;
    char** block = static_cast<char**>(sqlite3_malloc64(slots * sizeof(char*)));
    if (block == nullptr) return false;
    block[0] = reinterpret_cast<char*>(static_cast<intptr_t>(slots));
    for (size_t i = 0; i < cells_.size(); ++i) block[i + 1] = cells_[i];
    cells_.clear();
    *table = block + 1;
    *rows = rows_;
    *columns = rows_ > 0 ? columns_ : 0;
    return true;
  }

 private:
  bool Push(char* cell) {
    if (cell == nullptr) return false;
    cells_.push_back(cell);
    return true;
  }

  std::vector<char*> cells_;
  int rows_ = 0;
  int columns_ = 0;
};

int BindAll(sqlite3_stmt* stmt, SqlArgs args) {
  for (size_t i = 0; i < args.size(); ++i) {
    int slot = static_cast<int>(i) + 1;
    int rc = args[i] == nullptr ? sqlite3_bind_null(stmt, slot)
                                : sqlite3_bind_text(stmt, slot, args[i], -1, SQLITE_STATIC);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

bool IsKeyColumn(const UpsertTable& table, size_t column) {
  return std::find(table.keyColumns, table.keyColumns + table.keyCount, column) != table.keyColumns + table.keyCount;
}

// Whole-text comparison of the upsert rule; a stored NULL reads as empty text.
bool SameText(const char* stored, const char* input) { return std::strcmp(OrEmpty(stored), input) == 0; }

}  // namespace

SingleAttemptWrites::SingleAttemptWrites() : outer_(!t_singleAttempt) { t_singleAttempt = true; }

SingleAttemptWrites::~SingleAttemptWrites() {
  if (outer_) t_singleAttempt = false;
}

WritesWithin::WritesWithin(std::chrono::milliseconds wait) : outer_(t_writeDeadline) {
  t_writeDeadline = std::min(outer_, std::chrono::steady_clock::now() + wait);
}

WritesWithin::~WritesWithin() { t_writeDeadline = outer_; }

BriefWaitAccess::BriefWaitAccess() : outer_(!t_briefWait) { t_briefWait = true; }

BriefWaitAccess::~BriefWaitAccess() {
  if (outer_) t_briefWait = false;
}

const char* LastErrorText() { return t_lastError; }

const char* ResultCodeText(int rc) { return sqlite3_errstr(rc); }

int64_t ParseMillis(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int64_t AgeMillis(const char* storedTime) {
  const int64_t then = ParseMillis(storedTime);
  const int64_t now = tb::NowMillis();
  int64_t age = 0;
  if (__builtin_sub_overflow(now, then, &age)) age = then < 0 ? INT64_MAX : INT64_MIN;
  return age;
}

// ---- ResultTable ----

const char* ResultTable::cell(int row, int column) const {
  if (cells_ == nullptr || row < 0 || row >= rows_ || column < 0 || column >= columns_) return "";
  return OrEmpty(cells_[(row + 1) * columns_ + column]);
}

bool ResultTable::isNull(int row, int column) const {
  if (cells_ == nullptr || row < 0 || row >= rows_ || column < 0 || column >= columns_) return true;
  return cells_[(row + 1) * columns_ + column] == nullptr;
}

char** ResultTable::release() {
  char** table = cells_;
  cells_ = nullptr;
  rows_ = columns_ = 0;
  return table;
}

void ResultTable::reset() { sqlite3_free_table(release()); }

// ---- Database ----

Database::Database(const std::string& path, const char* displayName, const FileSchema& schema,
                   tb::CriticalSection& writeLock, std::mutex* statementLock, const WalLimits& walLimits)
    : path_(path), displayName_(displayName), writeLock_(writeLock), statementLock_(statementLock) {
  Open(schema, walLimits);
}

Database::~Database() {
  checkpointer_.reset();  // before the connection whose commits report to it
  statements_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Database::Open(const FileSchema& schema, const WalLimits& walLimits) {
  // The file is created private (0600) before SQLite sees it, so the journal and the keys are
  // never readable by others, and its -wal and -shm files, which SQLite creates with the file's own
  // mode, are private too. Neither step follows a symbolic link planted in the file's place.
  // Files an older version left readable by others (0644) are made private first.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!tb::MakeFilePrivate(path_ + suffix)) LogPrintf("%s%s could not be made private\n", path_.c_str(), suffix);
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (db != nullptr) sqlite3_busy_timeout(db, timing_.busyTimeoutMs);
  if (rc != SQLITE_OK) {
    LogPrintf("failed to open database: %s\n", db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // The failed-open state is a null connection that every operation checks; the handle SQLite
    // returned is released now rather than used by later calls.
    sqlite3_close_v2(db);
    return;
  }
  db_ = db;
  statements_ = std::make_unique<StatementCache>(db_);
  LogPrintf("Open %s database", displayName_);
  // WAL with synchronous NORMAL: a commit does not wait for the disk, yet a power cut can lose at
  // most the last commits, never corrupt the file. Both are per connection, set once here.
  {
    ResultTable mode;
    walMode_ = QueryTable("PRAGMA journal_mode = WAL;", {}, mode) == kOk && mode.rows() > 0 &&
               sqlite3_stricmp(mode.cell(0, 0), "wal") == 0;
  }
  ExecSql("PRAGMA synchronous = NORMAL;");
  checkpointer_ = std::make_unique<WalCheckpointer>(path_, walLimits);
  checkpointer_->Attach(db_);
  for (size_t i = 0; i < schema.tableCount; ++i) {
    if (ExecSql(schema.tables[i].createSql) != SQLITE_OK) LogPrintf("fail to create:%s", schema.tables[i].createSql);
  }
  for (size_t i = 0; i < schema.indexCount; ++i) {
    if (ExecSql(schema.indexSql[i]) != SQLITE_OK) LogPrintf("fail to create:%s", schema.indexSql[i]);
  }
}

void Database::setBusyTiming(const BusyTiming& timing) {
  timing_ = timing;
  if (db_ != nullptr) sqlite3_busy_timeout(db_, timing_.busyTimeoutMs);
}

// Prepared statements of one connection, kept by their text: the library runs the same few dozen
// statements over and over, and preparing one costs more than running it. Used only while the
// connection's mutex is held.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 128;  // further statements are prepared and finalized each time

  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() {
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement ready to bind, or null with the preparation's code (null with SQLITE_OK: only
  // white space or a comment). *cached tells whether Release must keep it.
  sqlite3_stmt* Acquire(const char* sql, int* rc, bool* cached) {
    *rc = SQLITE_OK;
    auto found = statements_.find(std::string_view(sql));
    if (found != statements_.end()) {
      *cached = true;
      return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    const bool keep = statements_.size() < kCapacity;
    *rc = sqlite3_prepare_v3(db_, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    *cached = keep && *rc == SQLITE_OK && stmt != nullptr;
    if (*cached) statements_.emplace(sql, stmt);
    return stmt;
  }

  void Release(sqlite3_stmt* stmt, bool cached) {
    if (!cached) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }

 private:
  // Looked up by the caller's text as it stands, without building a string for it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

// Binds and steps one statement to its end, collecting rows when builder is given. Returns the
// SQLite code; on failure *error receives SQLite's text.
static int Execute(sqlite3* db, StatementCache* cache, const char* sql, SqlArgs args, TableBuilder* builder,
                   std::string* error, int* changes = nullptr) {
  ConnectionGuard guard(db);
  int rc = SQLITE_OK;
  bool cached = false;
  sqlite3_stmt* stmt = cache->Acquire(sql, &rc, &cached);
  if (rc == SQLITE_OK && stmt == nullptr) return SQLITE_OK;  // only white space or a comment
  if (rc == SQLITE_OK) rc = BindAll(stmt, args);
  while (rc == SQLITE_OK) {
    int step = sqlite3_step(stmt);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      rc = step;
      break;
    }
    if (builder != nullptr && !builder->AddRow(stmt)) rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK && error != nullptr) *error = rc == SQLITE_NOMEM ? sqlite3_errstr(rc) : sqlite3_errmsg(db);
  if (changes != nullptr) *changes = rc == SQLITE_OK ? sqlite3_changes(db) : 0;
  if (stmt != nullptr) cache->Release(stmt, cached);
  return rc;
}

int Database::RunStatement(const char* sql, SqlArgs args, int* code, std::string* error, int* changes) {
  if (db_ == nullptr) {
    *error = kNotOpenText;
    *code = SQLITE_CANTOPEN;
    return *code;
  }
  *code = Execute(db_, statements_.get(), sql, args, nullptr, error, changes);
  return *code;
}

int Database::QueryTable(const char* sql, SqlArgs args, char*** table, int* rows, int* columns) {
  *table = nullptr;
  *rows = 0;
  *columns = 0;
  std::string error;
  int rc = SQLITE_CANTOPEN;
  if (db_ == nullptr) {
    error = kNotOpenText;
  } else {
    TableBuilder builder;
    rc = Execute(db_, statements_.get(), sql, args, &builder, &error);
    if (rc == SQLITE_OK) {
      if (builder.Finish(table, rows, columns)) return kOk;
      rc = SQLITE_NOMEM;
      error = sqlite3_errstr(rc);
    }
  }
  RememberError(error);
  LogPrintf("SQL error :%d-->%s->%s\n", rc, error.c_str(), sql);
  return kQueryFailed;
}

int Database::QueryTable(const char* sql, SqlArgs args, ResultTable& out) {
  out.reset();
  return QueryTable(sql, args, &out.cells_, &out.rows_, &out.columns_);
}

int Database::ExecSql(const char* sql, SqlArgs args, int* changes) {
  std::unique_lock<std::mutex> statementGuard;
  if (statementLock_ != nullptr) statementGuard = std::unique_lock<std::mutex>(*statementLock_);
  std::string error;
  int rc = SQLITE_OK;
  if (RunStatement(sql, args, &rc, &error, changes) == SQLITE_OK) return SQLITE_OK;
  RememberError(error);
  LogPrintf("SQL error : %s->%s\n", error.c_str(), sql);
  if (!IsBusyCode(rc) || t_singleAttempt || t_briefWait) return rc;
  LogPrintf("Database is locked, retrying...");
  const std::chrono::milliseconds pause(timing_.retryPauseMs);
  for (int attempt = 0; attempt < timing_.retries && !PastWriteDeadlineAfter(pause); ++attempt) {
    std::this_thread::sleep_for(pause);
    if (RunStatement(sql, args, &rc, &error, changes) == SQLITE_OK) return SQLITE_OK;
    RememberError(error);
  }
  return rc;
}

int Database::ExecTransaction(const char* sql, SqlArgs args) {
  TB_ASSERT_HELD(writeLock_);
  if (batchOwner_.load() == std::this_thread::get_id()) return ExecSql(sql, args);  // inside a batch
  // Without a transaction (BEGIN failed) the statement still runs, on its own, and its result
  // is the outcome: there is nothing to commit or roll back.
  if (ExecSql("BEGIN IMMEDIATE;") != SQLITE_OK) {
    const int alone = ExecSql(sql, args);
    GiveRoomBackAfter(alone);
    return alone;
  }
  int rc = ExecSql(sql, args);
  if (rc == SQLITE_OK) {
    // A commit that fails has not stored the statement: report it rather than the statement's 0.
    rc = ExecSql("COMMIT;");
  }
  if (rc != SQLITE_OK) {
    RollBackAfterFailure();
    GiveRoomBackAfter(rc);
  }
  return rc;
}

bool Database::InTransaction() {
  if (db_ == nullptr) return false;
  ConnectionGuard guard(db_);
  return sqlite3_get_autocommit(db_) == 0;
}

void Database::RollBackAfterFailure() {
  if (!InTransaction()) return;
  FailureTextKept cause(true);
  ExecSql("ROLLBACK;");
}

void Database::GiveRoomBackAfter(int failed) {
  TB_ASSERT_HELD(writeLock_);
  if (!IsOutOfRoom(failed) || checkpointer_ == nullptr) return;
  // The write found no room, and whatever it wrote is rolled back. The log gives its room back at
  // once, from the path that failed, so the next write finds room where the journal has free pages;
  // and it is kept short from now on, so the writes that follow do not grow it into the disk's
  // last room again. Under the write lock: no write of this process starts the log meanwhile.
  FailureTextKept cause(true);
  checkpointer_->NoteShortOfRoom();
  const int rc = checkpointer_->CheckpointAndTruncate();
  LogAtMostOnceASecond("%s: a write found no room; the write-ahead log %s\n", displayName_,
                       rc == SQLITE_OK ? "was copied back and cut to nothing"
                                       : "could not be cut back yet (a reader still uses it)");
}

int Database::LockedWrite(const char* sql, SqlArgs args) {
  std::lock_guard<tb::CriticalSection> guard(writeLock_);
  return ExecTransaction(sql, args);
}

int Database::WriteBatch(const std::function<int()>& writes, Durability durability) {
  std::unique_lock<tb::CriticalSection> guard(writeLock_, std::defer_lock);
  const int briefWaitMs = fileHeld_.load() ? 0 : kBriefWaitMs;
  // The write lock is waited for briefly under BriefWaitAccess, until the deadline under WritesWithin.
  const SteadyTime lockDeadline =
      t_briefWait ? std::chrono::steady_clock::now() + std::chrono::milliseconds(briefWaitMs) : t_writeDeadline;
  if (!TakeBefore(guard, lockDeadline)) {
    if (t_briefWait) fileHeld_.store(true);
    RememberError(t_briefWait ? kWriteLockHeldText : "database is locked: another thread of this process is writing");
    return SQLITE_BUSY;
  }
  if (batchOwner_.load() == std::this_thread::get_id()) return writes();  // already in one
  // A synced batch in WAL mode is an ordinary commit followed by a sync of the log: what
  // synchronous FULL does at the end of each commit, without switching the connection's level
  // (a switch recompiles its PRAGMA each time). Without WAL the level is raised for the batch;
  // it cannot change inside a transaction, so it is raised before the batch begins and lowered
  // after it ends, all under the write lock, and no other commit takes the synced level.
  const bool synced = durability == Durability::kSynced;
  const bool raiseLevel = synced && !walMode_;
  if (raiseLevel) ExecSql("PRAGMA synchronous = FULL;");
  int rc;
  const int begin = t_briefWait ? BeginWaitingAtMost(briefWaitMs) : ExecSql("BEGIN IMMEDIATE;");
  if (begin == SQLITE_OK) fileHeld_.store(false);
  else if (t_briefWait && IsBusyCode(begin)) fileHeld_.store(true);
  if (begin != SQLITE_OK && (t_singleAttempt || t_briefWait || HasWriteDeadline())) {
    rc = begin;  // nothing written; the caller tries again later, or gives up
  } else if (begin != SQLITE_OK) {
    rc = writes();  // each write on its own, each commit as durable as asked
  } else {
    batchOwner_.store(std::this_thread::get_id());
    rc = writes();
    batchOwner_.store(std::thread::id());
    // The first failure is the batch's result and cause. A write that found no room has taken
    // the transaction with it (SQLite rolls it back): there is nothing left to commit.
    FailureTextKept cause(rc != SQLITE_OK);
    if (InTransaction()) {
      const int commit = ExecSql("COMMIT;");
      if (commit != SQLITE_OK) {
        RollBackAfterFailure();
        if (rc == SQLITE_OK) rc = commit;
      }
    }
  }
  if (raiseLevel) ExecSql("PRAGMA synchronous = NORMAL;");
  GiveRoomBackAfter(rc);
  if (synced && walMode_) {
    // Synced also after a failed write: whatever was committed is on the disk when this returns.
    FailureTextKept cause(rc != SQLITE_OK);
    const int sync = SyncLog();
    if (rc == SQLITE_OK) rc = sync;
  }
  return rc;
}

int Database::BeginWaitingAtMost(int waitMs) {
  // The locks in their order: the statement lock, then the connection's mutex, held from here to
  // the restore, so no statement of another thread runs without its busy wait meanwhile.
  std::unique_lock<std::mutex> statementGuard;
  if (statementLock_ != nullptr) statementGuard = std::unique_lock<std::mutex>(*statementLock_);
  const char* const begin = "BEGIN IMMEDIATE;";
  std::string error;
  int rc = SQLITE_OK;
  if (db_ == nullptr) {
    RunStatement(begin, {}, &rc, &error, nullptr);
  } else {
    ConnectionGuard guard(db_);
    sqlite3_busy_timeout(db_, std::min(waitMs, timing_.busyTimeoutMs));
    RunStatement(begin, {}, &rc, &error, nullptr);
    sqlite3_busy_timeout(db_, timing_.busyTimeoutMs);
  }
  if (rc != SQLITE_OK) {
    RememberError(error);
    LogPrintf("SQL error : %s->%s\n", error.c_str(), begin);
  }
  return rc;
}

int Database::SyncLog() {
  ConnectionGuard guard(db_);
  sqlite3_file* log = nullptr;
  const int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
  if (rc != SQLITE_OK) return rc;
  // A connection that has committed in WAL mode has its log open; none means nothing was written.
  if (log == nullptr || log->pMethods == nullptr) return SQLITE_OK;
  const int sync = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  if (sync != SQLITE_OK) {
    RememberError(sqlite3_errstr(sync));
    LogPrintf("SQL error : the log could not be synced: %s\n", sqlite3_errstr(sync));
  }
  return sync;
}

namespace {

// Copies column k of a first row into outs[k] (cut to the buffer; a null buffer is skipped).
template <typename CellText>
void CopyFirstRow(std::initializer_list<TextOut> outs, CellText cellText) {
  int column = 0;
  for (const TextOut& out : outs) {
    if (out.buffer != nullptr && out.size > 0) tb::CopyText(out.buffer, out.size, cellText(column));
    ++column;
  }
}

}  // namespace

int Database::ReadFirstRow(const char* sql, SqlArgs args, std::initializer_list<TextOut> outs, ReadFailure failure) {
  if (t_briefWait && batchOwner_.load() != std::this_thread::get_id()) {
    const int rc = ReadFirstRowBeside(sql, args, outs);
    if (rc != kQueryFailed) return rc;
    // A file the read connection cannot read is read on the shared connection.
  }
  ResultTable table;
  if (QueryTable(sql, args, table) != kOk) return failure == ReadFailure::kTold ? kQueryFailed : kNoRow;
  if (table.rows() == 0) return kNoRow;
  CopyFirstRow(outs, [&](int column) { return table.cell(0, column); });
  return kOk;
}

int Database::ReadFirstRowBeside(const char* sql, SqlArgs args, std::initializer_list<TextOut> outs) {
  ReadConnection::Rows rows;
  {
    std::lock_guard<std::mutex> hold(besideReadsLock_);
    if (besideReads_ == nullptr && db_ != nullptr) besideReads_ = std::make_unique<ReadConnection>(path_);
    if (besideReads_ == nullptr || besideReads_->Query(sql, args, rows) != kOk) return kQueryFailed;
  }
  if (rows.empty()) return kNoRow;
  const std::vector<std::string>& first = rows.front();
  CopyFirstRow(outs, [&](int column) {
    return static_cast<size_t>(column) < first.size() ? first[static_cast<size_t>(column)].c_str() : "";
  });
  return kOk;
}

void Database::LogUpdate(const char* sql, SqlArgs args) {
  if (!g_logEnabled.load() || db_ == nullptr) return;
  ConnectionGuard guard(db_);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && stmt != nullptr &&
      BindAll(stmt, args) == SQLITE_OK) {
    char* expanded = sqlite3_expanded_sql(stmt);
    if (expanded != nullptr) LogPrintf("%s\n", expanded);
    sqlite3_free(expanded);
  }
  sqlite3_finalize(stmt);
}

namespace {

// A sealed value is stored only when its reader gets it back whole: cut, it would never open.
bool FitsReader(const UpsertColumn& column, const std::string& sealed) {
  if (column.readerWidth == 0 || sealed.size() < column.readerWidth) return true;
  LogPrintf("%s: the protected value does not fit its field; nothing stored\n", column.name);
  return false;
}

// The one way a secret column's clear text becomes what is stored: SQLITE_OK with the sealed form
// in *sealed, SQLITE_AUTH when the cipher refuses it, SQLITE_TOOBIG when its reader could not take
// it back whole.
int SealSecret(KeyMaterialCipher& cipher, const UpsertColumn& column, const char* clear, std::string* sealed) {
  if (!cipher.Seal(column.name, clear, sealed)) return SQLITE_AUTH;
  return FitsReader(column, *sealed) ? SQLITE_OK : SQLITE_TOOBIG;
}

bool HasSealedColumn(const UpsertTable& table) {
  for (size_t i = 0; i < table.columnCount; ++i) {
    if (IsSealedRole(table.columns[i].role)) return true;
  }
  return false;
}

// The values one upsert statement binds, in parameter order: pointers into the caller's inputs
// and into `sealed`, which owns the sealed forms of secrets by column (sized once, so the
// pointers stay put).
struct BoundRow {
  explicit BoundRow(size_t columns) : sealed(columns) {}

  // Adds "name = ?" to an update's assignments, bound to value.
  void Assign(const char* name, const char* value) {
    if (!args.empty()) assignments += ", ";
    assignments += name;
    assignments += " = ?";
    args.push_back(value);
  }

  std::vector<std::string> sealed;
  std::vector<const char*> args;
  std::string assignments;
};

// What a new row stores in a column: the time input in the first time, nothing yet in the latest,
// and the insert default in place of an empty input.
const char* NewRowValue(const UpsertColumn& column, const char* input, const char* time) {
  const char* value = input;
  if (column.role == ColumnRole::kFirstTime) value = time;
  if (column.role == ColumnRole::kLatestTime) value = "";
  if (*value == '\0' && column.insertDefault != nullptr) value = column.insertDefault;
  return value;
}

// Binds every column of a new row, secrets sealed. SQLITE_OK or the sealing's code.
int BindNewRow(const UpsertTable& table, KeyMaterialCipher* cipher, const std::vector<const char*>& inputs,
               const char* time, BoundRow& row) {
  for (size_t i = 0; i < table.columnCount; ++i) {
    const UpsertColumn& column = table.columns[i];
    const char* value = NewRowValue(column, inputs[i], time);
    if (IsSealedRole(column.role) && *value != '\0') {
      const int rc = SealSecret(*cipher, column, value, &row.sealed[i]);
      if (rc != SQLITE_OK) return rc;
      value = row.sealed[i].c_str();
    }
    row.args.push_back(value);
  }
  return SQLITE_OK;
}

// Assigns the value and secret columns whose input is not empty and differs from the stored text;
// a secret is compared on its clear text and assigned sealed. SQLITE_OK or the sealing's code.
int AssignChangedValues(const UpsertTable& table, KeyMaterialCipher* cipher, const ResultTable& found,
                        const std::vector<const char*>& inputs, BoundRow& row) {
  for (size_t i = 0; i < table.columnCount; ++i) {
    const UpsertColumn& column = table.columns[i];
    const char* input = inputs[i];
    if (*input == '\0') continue;
    const char* stored = found.cell(0, static_cast<int>(i));
    if (column.role == ColumnRole::kValue) {
      if (!SameText(stored, input)) row.Assign(column.name, input);
    } else if (column.role == ColumnRole::kSecret) {
      std::string clear;
      if (cipher->Open(column.name, stored, &clear) && clear == input) continue;
      const int rc = SealSecret(*cipher, column, input, &row.sealed[i]);
      if (rc != SQLITE_OK) return rc;
      row.Assign(column.name, row.sealed[i].c_str());
    }
  }
  return SQLITE_OK;
}

// The first-and-latest time rule, assigned after the other columns: an empty first time takes
// the time input; otherwise the latest time advances whenever a later time arrives (forced:
// whenever it differs), so a terminal seen every day keeps a current last sighting.
void AssignTimeChange(const UpsertTable& table, const ResultTable& found, const char* time, bool force,
                      BoundRow& row) {
  int first = -1, latest = -1;
  for (size_t i = 0; i < table.columnCount; ++i) {
    if (table.columns[i].role == ColumnRole::kFirstTime) first = static_cast<int>(i);
    if (table.columns[i].role == ColumnRole::kLatestTime) latest = static_cast<int>(i);
  }
  if (*time == '\0' || first < 0) return;
  if (*found.cell(0, first) == '\0') {
    row.Assign(table.columns[first].name, time);
    return;
  }
  if (latest < 0) return;
  const char* storedLatest = found.cell(0, latest);
  const bool later = *storedLatest == '\0' || ParseMillis(time) > ParseMillis(storedLatest);
  if ((force || later) && !SameText(storedLatest, time)) row.Assign(table.columns[latest].name, time);
}

// Binds the stored key that an update's key match compares with IS, so a stored NULL matches.
void BindStoredKey(const UpsertTable& table, const ResultTable& found, BoundRow& row) {
  for (size_t k = 0; k < table.keyCount; ++k) {
    const int position = static_cast<int>(table.keyColumns[k]);
    row.args.push_back(found.isNull(0, position) ? nullptr : found.cell(0, position));
  }
}

}  // namespace

int Database::Upsert(const UpsertTable& table, SqlArgs values, const char* time, bool force) {
  if (values.size() != table.columnCount) return SQLITE_MISUSE;
  if (HasSealedColumn(table) && cipher_ == nullptr) return SQLITE_AUTH;
  time = OrEmpty(time);
  std::vector<const char*> inputs(table.columnCount);
  for (size_t i = 0; i < table.columnCount; ++i) inputs[i] = OrEmpty(values[i]);
  std::vector<const char*> keyInputs(table.keyCount);
  for (size_t k = 0; k < table.keyCount; ++k) keyInputs[k] = inputs[table.keyColumns[k]];

  // Lookup and write under one lock: otherwise two threads can both miss a new key and insert it
  // twice.
  std::lock_guard<tb::CriticalSection> guard(writeLock_);
  const UpsertSql& sql = UpsertSqlOf(table);
  ResultTable found;
  if (QueryTable(sql.lookup.c_str(), keyInputs, found) != kOk) return kQueryFailed;
  if (found.rows() == 0) return InsertNewRow(table, sql, inputs, time);
  return UpdateStoredRow(table, sql, found, inputs, time, force);
}

int Database::InsertNewRow(const UpsertTable& table, const UpsertSql& sql, const std::vector<const char*>& inputs,
                           const char* time) {
  BoundRow row(table.columnCount);
  const int rc = BindNewRow(table, cipher_, inputs, time, row);
  if (rc != SQLITE_OK) return rc;
  return ExecTransaction(sql.insert.c_str(), row.args);
}

int Database::UpdateStoredRow(const UpsertTable& table, const UpsertSql& sql, const ResultTable& found,
                              const std::vector<const char*>& inputs, const char* time, bool force) {
  BoundRow row(table.columnCount);
  const int rc = AssignChangedValues(table, cipher_, found, inputs, row);
  if (rc != SQLITE_OK) return rc;
  AssignTimeChange(table, found, time, force, row);
  if (row.args.empty()) return kOk;
  BindStoredKey(table, found, row);
  const std::string update = std::string("UPDATE ") + table.table + " SET " + row.assignments + sql.updateKeyMatch;
  if (table.logUpdates) LogUpdate(update.c_str(), row.args);
  return ExecTransaction(update.c_str(), row.args);
}

const Database::UpsertSql& Database::UpsertSqlOf(const UpsertTable& table) {
  TB_ASSERT_HELD(writeLock_);
  auto found = upsertSql_.find(&table);
  if (found != upsertSql_.end()) return found->second;
  // Numbered parameters: ?k+1 is column k's input, in the insert and in the plain value statements.
  auto appendParameter = [](std::string& text, size_t column) {
    text += '?';
    text += std::to_string(column + 1);
  };
  std::string columns, values, keyMatch, lookupKey, storedKey, assignments;
  for (size_t i = 0; i < table.columnCount; ++i) {
    if (i > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += table.columns[i].name;
    appendParameter(values, i);
  }
  // The lookup binds the key inputs in key order; a row update binds the stored key after its
  // assignments.
  for (size_t k = 0; k < table.keyCount; ++k) {
    const size_t column = table.keyColumns[k];
    const std::string name = table.columns[column].name;
    const char* const separator = k > 0 ? " AND " : "";
    keyMatch += separator + name + " = ";
    appendParameter(keyMatch, column);
    lookupKey += separator + name + " = ?";
    storedKey += separator + name + " IS ?";
  }
  for (size_t i = 0; i < table.columnCount; ++i) {
    if (IsKeyColumn(table, i)) continue;
    const char* const name = table.columns[i].name;
    if (!assignments.empty()) assignments += ", ";
    assignments += name;
    assignments += " = CASE WHEN ";
    appendParameter(assignments, i);
    assignments += " <> '' THEN ";
    appendParameter(assignments, i);
    assignments += " ELSE ";
    assignments += name;
    assignments += " END";
  }
  UpsertSql sql;
  sql.lookup = "SELECT " + columns + " FROM " + table.table + " WHERE " + lookupKey + " LIMIT 1;";
  sql.insert = std::string("INSERT INTO ") + table.table + " (" + columns + ") VALUES (" + values + ");";
  sql.updateKeyMatch = " WHERE " + storedKey + ";";
  sql.insertIfMissing = std::string("INSERT INTO ") + table.table + " (" + columns + ") SELECT " + values +
                        " WHERE NOT EXISTS (SELECT 1 FROM " + table.table + " WHERE " + keyMatch + ");";
  sql.updateNonEmpty = std::string("UPDATE ") + table.table + " SET " + assignments + " WHERE " + keyMatch + ";";
  return upsertSql_.emplace(&table, std::move(sql)).first->second;
}

bool Database::AllPlainValues(const UpsertTable& table) {
  for (size_t i = 0; i < table.columnCount; ++i) {
    const UpsertColumn& column = table.columns[i];
    if (column.role != ColumnRole::kValue || column.insertDefault != nullptr) return false;
  }
  return true;
}

int Database::UpsertValues(const UpsertTable& table, SqlArgs values) {
  if (values.size() != table.columnCount) return SQLITE_MISUSE;
  if (!AllPlainValues(table)) return Upsert(table, values);
  std::vector<const char*> inputs(table.columnCount);
  bool anyValue = false;
  for (size_t i = 0; i < table.columnCount; ++i) {
    inputs[i] = OrEmpty(values[i]);
    anyValue = anyValue || (!IsKeyColumn(table, i) && *inputs[i] != '\0');
  }
  // Probe, insert and update in one transaction under the write lock, as the upsert's lookup and
  // write are: two threads never both find a key missing. With values to write, the update goes
  // first and is the probe: a row that exists costs one statement, a new one a plain insert after
  // it. (An insert guarded by NOT EXISTS over its own table would make SQLite copy the row through
  // a temporary table first.) Without values only a missing row is written.
  return WriteBatch([&] {
    const UpsertSql& sql = UpsertSqlOf(table);
    if (!anyValue) return ExecSql(sql.insertIfMissing.c_str(), inputs);
    int updated = 0;
    const int rc = ExecSql(sql.updateNonEmpty.c_str(), inputs, &updated);
    if (rc != SQLITE_OK || updated > 0) return rc;
    return ExecSql(sql.insert.c_str(), inputs);
  });
}

int Database::UpdateValues(const UpsertTable& table, SqlArgs values, bool* found) {
  *found = false;
  if (values.size() != table.columnCount || !AllPlainValues(table)) return SQLITE_MISUSE;
  std::vector<const char*> inputs(table.columnCount);
  for (size_t i = 0; i < table.columnCount; ++i) inputs[i] = OrEmpty(values[i]);
  return WriteBatch([&] {
    // SQLite counts every row the update's key matched, also one whose texts it left as they were.
    int updated = 0;
    const int rc = ExecSql(UpsertSqlOf(table).updateNonEmpty.c_str(), inputs, &updated);
    *found = rc == SQLITE_OK && updated > 0;
    return rc;
  });
}

int Database::InsertValues(const UpsertTable& table, SqlArgs values) {
  if (values.size() != table.columnCount || !AllPlainValues(table)) return SQLITE_MISUSE;
  std::vector<const char*> inputs(table.columnCount);
  for (size_t i = 0; i < table.columnCount; ++i) inputs[i] = OrEmpty(values[i]);
  return WriteBatch([&] { return ExecSql(UpsertSqlOf(table).insert.c_str(), inputs); });
}

}  // namespace tb::store
