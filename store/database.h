// The access core shared by both database files: one SQLite connection per file, shared by every
// thread (serialized mode), the three statement primitives every row operation is built from, the
// locked write, the upsert rule and row readers into fixed text buffers.
//
// Result codes: 0 success, kNoRow (-100) when a row reader finds nothing, kQueryFailed (-3004)
// when a query fails, and the SQLite result code when a write fails.
//
// Locks, always taken in this order when more than one is held:
//   write lock (passed in: g_csTerminalDB or g_csSettingDB)  guards every write transaction and
//                                                            every upsert's lookup-then-write
//   statement lock (passed in, optional: g_mtxSqlExec)      guards one ExecSql with its retries
//   SQLite's own connection mutex                           held across one whole statement, so
//                                                            its error text stays its own
// Reads take only the connection mutex.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "store/schema.h"
#include "store/wal_checkpoint.h"

namespace tb::store {

inline constexpr int kOk = 0;
inline constexpr int kNoRow = -100;
inline constexpr int kQueryFailed = -3004;

// How a row reader answers a query that failed: as if it found no row (what its callers outside
// have always been told), or told apart (kQueryFailed), for a caller that must not take a read
// it could not make for the absence of a row.
enum class ReadFailure : unsigned char { kAsNoRow, kTold };

class KeyMaterialCipher;
class ReadConnection;
class StatementCache;

// The values bound to a statement's "?" parameters, in order. A null pointer binds SQL NULL.
// Holds pointers only: the texts must outlive the call it is passed to.
class SqlArgs {
 public:
  SqlArgs() = default;
  // The list's array lives until the end of the full expression that holds the call.
  SqlArgs(std::initializer_list<const char*> list) : size_(list.size()) { data_ = list.begin(); }
  SqlArgs(const std::vector<const char*>& list) : data_(list.data()), size_(list.size()) {}
  SqlArgs(const char* const* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  const char* operator[](size_t i) const { return data_[i]; }

 private:
  const char* const* data_ = nullptr;
  size_t size_ = 0;
};

// A result table in the layout sqlite3_get_table returns: (rows + 1) x columns text pointers, the
// first row the column names, an SQL NULL a null pointer. Freed with sqlite3_free_table. Like
// sqlite3_get_table, a query that yields no row gives a table with no header and 0 columns.
class ResultTable {
 public:
  ResultTable() = default;
  ~ResultTable() { reset(); }
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Text of data row `row` (from 0), column `column`; an SQL NULL or a cell outside reads as "".
  const char* cell(int row, int column) const;
  bool isNull(int row, int column) const;
  // Hands the raw table to a caller, who frees it with sqlite3_free_table.
  char** release();
  void reset();

 private:
  friend class Database;
  char** cells_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
};

// A caller's text buffer: a reader copies a value into it cut to size - 1 characters.
struct TextOut {
  char* buffer;
  size_t size;
};

// How one column takes part in an upsert.
enum class ColumnRole : unsigned char {
  kValue,       // joins the update when the input is not empty and differs from the stored text
  kInsertOnly,  // written when the row is created, never updated
  kSecret,      // like kValue, compared on the clear text; stored sealed by the key-material cipher
  kFirstTime,   // first column of the first-and-latest time rule (takes the time input)
  kLatestTime,  // latest column of the first-and-latest time rule (takes the time input)
  kSecretInsertOnly,  // sealed like kSecret, written when the row is created, never updated
};

inline bool IsSealedRole(ColumnRole role) {
  return role == ColumnRole::kSecret || role == ColumnRole::kSecretInsertOnly;
}

struct UpsertColumn {
  const char* name;
  ColumnRole role = ColumnRole::kValue;
  const char* insertDefault = nullptr;  // stored on insert in place of an empty input
  // Sealed columns: the width of the buffer its reader fills, terminator included (0: not read
  // back). A sealed value that would not fit whole is refused.
  size_t readerWidth = 0;
};

// One table as an upsert sees it. The logical key is a list of column positions; the key inputs
// must be given (an empty key input matches only an empty stored value).
struct UpsertTable {
  const char* table;
  const UpsertColumn* columns;
  size_t columnCount;
  const size_t* keyColumns;
  size_t keyCount;
  bool logUpdates;  // write each update to the debug log with its values in place
};

// Timing of the busy handling: SQLite's own busy wait on each attempt, then this many retries
// this far apart.
struct BusyTiming {
  int busyTimeoutMs = 1000;
  int retryPauseMs = 100;
  int retries = 5;
};

// How a write batch's commit reaches the disk. kDeferred (synchronous NORMAL): the commit is safe
// from corruption and from a crash of the process, but a power cut may take the last commits back.
// kSynced (as synchronous FULL, for this commit only): the commit is on the disk when it returns.
enum class Durability : unsigned char { kDeferred, kSynced };

// While one lives on a thread, that thread's writes make one attempt each: no retries after
// SQLite's own busy wait, and a batch whose BEGIN meets a busy or locked file fails at once rather
// than write its rows one by one. For writers that keep what did not go in and try again later on
// their own schedule (the journal's kept replies), so no attempt holds the write lock for long.
class SingleAttemptWrites {
 public:
  SingleAttemptWrites();
  ~SingleAttemptWrites();
  SingleAttemptWrites(const SingleAttemptWrites&) = delete;
  SingleAttemptWrites& operator=(const SingleAttemptWrites&) = delete;

 private:
  bool outer_;
};

// While one lives on a thread, that thread's write batches (WriteBatch, and the journal's row
// writes built on it) end within `wait`: the write lock is waited for only until then, no attempt
// at a statement that meets a busy or locked file starts after then, and a batch whose BEGIN did
// not go through fails rather than write its rows one by one. For a write whose caller is better
// told at once that it failed than held: a request's row, without which the request does not
// leave. The last attempt may end up to one busy time-out past the deadline.
class WritesWithin {
 public:
  explicit WritesWithin(std::chrono::milliseconds wait);
  ~WritesWithin();
  WritesWithin(const WritesWithin&) = delete;
  WritesWithin& operator=(const WritesWithin&) = delete;

 private:
  std::chrono::steady_clock::time_point outer_;  // the thread's deadline before this one
};

// While one lives on a thread, that thread never waits on the database longer than another
// writer's own write takes: its write batch waits for the write lock of this process and for the
// file at most kBriefWaitMs (a write, a commit or a checkpoint takes no longer; a holder that takes
// longer is itself waiting on the file), and not at all while the file is known to be held (such a
// batch found it so and no batch has begun since); past that it fails with SQLITE_BUSY and writes
// nothing. Its ReadFirstRow outside its own batch reads through a read connection of its own, never
// queued behind a statement of another thread that waits on the file. For the threads that receive
// what terminals send and for the journal's own thread: they keep what did not go in and try again
// later.
inline constexpr int kBriefWaitMs = 100;
class BriefWaitAccess {
 public:
  BriefWaitAccess();
  ~BriefWaitAccess();
  BriefWaitAccess(const BriefWaitAccess&) = delete;
  BriefWaitAccess& operator=(const BriefWaitAccess&) = delete;

 private:
  bool outer_;
};

// SQLite's error text of the write that failed last on this thread ("" when none has): of its
// first failing statement, not of the rollback or commit that followed it.
const char* LastErrorText();
// SQLite's text of a result code ("database or disk is full" for SQLITE_FULL).
const char* ResultCodeText(int rc);
// Whether a write failed for lack of room: the disk is full, or writing to it failed.
inline bool IsOutOfRoom(int rc) { return rc == SQLITE_FULL || (rc & 0xff) == SQLITE_IOERR; }

// Milliseconds from a stored time text: leading white space, an optional sign, then decimal
// digits up to the first other character; no digits read as 0. Saturates instead of overflowing.
int64_t ParseMillis(const char* text);
// The age of a stored time (ParseMillis) against the clock, saturated instead of overflowing.
int64_t AgeMillis(const char* storedTime);
inline constexpr int64_t kDayMillis = 86400000;

class Database {
 public:
  // Opens (creating when missing) the file at path in WAL mode with synchronous NORMAL and creates
  // the missing tables and indexes of schema. displayName is the file name the log shows.
  // writeLock guards every write transaction; statementLock, when given, every ExecSql. The log's
  // checkpoints run on a thread of their own (wal_checkpoint.h), never inside a commit.
  Database(const std::string& path, const char* displayName, const FileSchema& schema,
           tb::CriticalSection& writeLock, std::mutex* statementLock, const WalLimits& walLimits = WalLimits());
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // False after a failed open: every query then fails with -3004 and every write with
  // SQLITE_CANTOPEN; nothing reopens the file.
  bool isOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }
  tb::CriticalSection& writeLock() { return writeLock_; }

  // Runs one statement with its bound values and collects its rows. 0 or kQueryFailed (logged;
  // table left null). Takes no lock of its own.
  int QueryTable(const char* sql, SqlArgs args, ResultTable& out);
  int QueryTable(const char* sql, SqlArgs args, char*** table, int* rows, int* columns);

  // Runs one statement that returns no rows, retrying on a busy or locked file. 0 or the SQLite
  // result code; *changes, when given, receives the rows the statement inserted, updated or
  // deleted.
  int ExecSql(const char* sql, SqlArgs args = {}, int* changes = nullptr);

  // Runs one write statement in its own IMMEDIATE transaction; its result, or the result of a
  // COMMIT that failed (the transaction is then rolled back). Runs under the write lock: two
  // threads' transactions on the one connection would otherwise nest.
  int ExecTransaction(const char* sql, SqlArgs args = {});

  // ExecTransaction under the write lock.
  int LockedWrite(const char* sql, SqlArgs args = {});

  // Runs the writes that `writes` makes on this thread (upserts, locked writes) as one
  // transaction under the write lock, so a journal entry of several rows costs one commit, made
  // as durable as asked. Returns what `writes` returns, or the commit's code when the commit fails
  // (everything is then rolled back). A batch inside a batch joins it: the outer commit decides.
  int WriteBatch(const std::function<int()>& writes, Durability durability = Durability::kDeferred);

  // Runs a query and copies the first row's column k into outs[k] (NULL as empty text, cut to
  // the buffer; a null buffer is skipped). 0 when a row was found, kNoRow when none was found or
  // the query failed (kQueryFailed instead with failure kTold), with the outputs untouched.
  int ReadFirstRow(const char* sql, SqlArgs args, std::initializer_list<TextOut> outs,
                   ReadFailure failure = ReadFailure::kAsNoRow);

  // The upsert rule: looks the row up by the table's key and inserts every column when there is
  // none; otherwise updates only the columns whose input is not empty and differs from the stored
  // text as a whole, and writes nothing when none does. Lookup and write run under the write
  // lock, so two threads never insert one key twice. values holds one text per column (entries
  // of the time columns are ignored: they take `time`, by the first-and-latest time rule with
  // `force`). Returns 0 (also when nothing changed), kQueryFailed when the lookup failed, or the
  // SQLite result code of the write.
  int Upsert(const UpsertTable& table, SqlArgs values, const char* time = "", bool force = false);

  // The same rule for a table whose columns are all plain values (kValue, no insert default),
  // without reading the row back: a prepared update of the columns given non-empty, and a prepared
  // insert when it found no row with the key. For the exchange journal this is one indexed probe
  // instead of a lookup of the whole row.
  int UpsertValues(const UpsertTable& table, SqlArgs values);

  // The update half of UpsertValues alone: the inputs given non-empty over the row with the key,
  // never an insert. *found tells whether a row has the key (the update's changed rows), so a
  // caller that must not add a row learns from the write itself whether the row is there. 0 or the
  // SQLite code (*found is then false); SQLITE_MISUSE for a table with other than plain value
  // columns.
  int UpdateValues(const UpsertTable& table, SqlArgs values, bool* found);

  // A new row of such a table, with one prepared insert and no look for its key: for rows whose
  // key the caller has just made (a journal message under a fresh request id). 0 or the SQLite
  // code; SQLITE_MISUSE for a table with other than plain value columns.
  int InsertValues(const UpsertTable& table, SqlArgs values);

  // Key material of kSecret columns is sealed and opened by this cipher; without one, an upsert
  // touching a kSecret column fails with SQLITE_AUTH and stores nothing.
  void setKeyMaterialCipher(KeyMaterialCipher* cipher) { cipher_ = cipher; }

  // Shortens the busy handling (tests).
  void setBusyTiming(const BusyTiming& timing);

  // The checkpoints of this file's log; null after a failed open.
  WalCheckpointer* checkpointer() { return checkpointer_.get(); }

 private:
  // The fixed statements of one table's upserts, built at its first upsert.
  struct UpsertSql {
    std::string lookup;           // the row with the key inputs, every column, in column order
    std::string insert;           // a new row: ?k+1 is column k's value
    std::string updateKeyMatch;   // the tail of a row update: the stored key, after the assignments
    std::string insertIfMissing;  // plain value tables: a new row unless one has the key
    std::string updateNonEmpty;   // plain value tables: the non-empty inputs over the row with the key
  };

  void Open(const FileSchema& schema, const WalLimits& walLimits);
  // Whether a transaction is open on the connection.
  bool InTransaction();
  // Rolls back after a failed write, keeping that failure's text for LastErrorText. Nothing to do
  // when SQLite has already rolled the transaction back itself (a statement or a commit that
  // found no room), where a ROLLBACK would only fail again and put its own text in place.
  void RollBackAfterFailure();
  int RunStatement(const char* sql, SqlArgs args, int* code, std::string* error, int* changes);
  // BEGIN IMMEDIATE with SQLite's busy wait cut to waitMs: SQLITE_BUSY after it when the file is
  // held.
  int BeginWaitingAtMost(int waitMs);
  // ReadFirstRow through the read connection of BriefWaitAccess; kQueryFailed when that cannot read.
  int ReadFirstRowBeside(const char* sql, SqlArgs args, std::initializer_list<TextOut> outs);
  // After a write that failed with `failed`: when it found no room, the log gives its room back
  // and is kept short from then on (wal_checkpoint.h). Runs under the write lock.
  void GiveRoomBackAfter(int failed);
  // Puts what the connection has committed to its write-ahead log on the disk.
  int SyncLog();
  const UpsertSql& UpsertSqlOf(const UpsertTable& table);  // runs under writeLock_
  // The two writes of the upsert rule, run under the write lock once the lookup has found the
  // stored row (or none).
  int InsertNewRow(const UpsertTable& table, const UpsertSql& sql, const std::vector<const char*>& inputs,
                   const char* time);
  int UpdateStoredRow(const UpsertTable& table, const UpsertSql& sql, const ResultTable& found,
                      const std::vector<const char*>& inputs, const char* time, bool force);
  static bool AllPlainValues(const UpsertTable& table);
  void LogUpdate(const char* sql, SqlArgs args);

  std::string path_;
  const char* displayName_;
  tb::CriticalSection& writeLock_;   // guards write transactions on this connection
  std::mutex* statementLock_;        // guards each ExecSql with its retries (may be null)
  sqlite3* db_ = nullptr;            // null after a failed open
  bool walMode_ = false;             // the file is in WAL mode (set at the open)
  std::unique_ptr<StatementCache> statements_;  // guarded by the connection mutex of db_
  std::unique_ptr<WalCheckpointer> checkpointer_;  // reached through by the connection's commits
  std::unordered_map<const UpsertTable*, UpsertSql> upsertSql_;  // guarded by writeLock_
  // The thread running a WriteBatch (while it holds writeLock_); its transactions join the batch.
  std::atomic<std::thread::id> batchOwner_{};
  BusyTiming timing_;
  KeyMaterialCipher* cipher_ = nullptr;
  // A batch under BriefWaitAccess found the file or the write lock held, and no batch has begun
  // since: the next such batch does not wait for either.
  std::atomic<bool> fileHeld_{false};
  std::mutex besideReadsLock_;                  // guards besideReads_
  std::unique_ptr<ReadConnection> besideReads_;  // opened at the first read under BriefWaitAccess
};

}  // namespace tb::store
