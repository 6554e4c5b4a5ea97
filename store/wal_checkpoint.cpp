#include "store/wal_checkpoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "runtime/log.h"

namespace tb::store {
namespace {

// A checkpoint that leaves the log as due as it was (a reader still holds old pages, the file
// cannot be opened) is tried again after this pause rather than at once.
constexpr std::chrono::seconds kRetryPause{1};
// Passes a checkpoint makes at most, one after the other, to copy back what was committed while
// the previous one ran.
constexpr int kCatchUpPasses = 4;
// How long a RESTART checkpoint waits for the commit under way (and readers of old frames).
constexpr int kRestartWaitMs = 200;

// The one thread that runs the checkpoints of every database, and what it decides by.
class CheckpointService {
 public:
  void Add(WalCheckpointer* member) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    members_.push_back(member);
  }

  // Returns once the member's checkpoint, if one is running, has ended.
  void Remove(WalCheckpointer* member) {
    std::unique_lock<std::mutex> hold(lock_);
    members_.erase(std::remove(members_.begin(), members_.end(), member), members_.end());
    settled_.wait(hold, [&] { return busy_ != member; });
  }

  // A commit left a checkpoint due, or an exchange ended: the thread looks again.
  void Wake() {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] {
          tb::NameThisThread("tb-checkpoint");
          Run();
        });
      } catch (...) {
        return;  // no thread: the log grows until a later commit manages to start one
      }
    }
    wake_.notify_one();
  }

  void ExchangeBegins() {
    std::lock_guard<std::mutex> hold(lock_);
    ++exchangesUnderWay_;
  }

  // An exchange has made its final callback: a due checkpoint may run now, even when the next
  // exchange has already begun (on a thread and a connection of its own, it does not hold that
  // one up).
  void ExchangeEnds() {
    std::lock_guard<std::mutex> hold(lock_);
    --exchangesUnderWay_;
    if (!thread_.joinable()) return;
    exchangeEnded_ = true;
    wake_.notify_one();
  }

  bool WaitUntilSettled(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return settled_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return busy_ == nullptr && (!thread_.joinable() || FindDueLocked() == nullptr); });
  }

  // At unload or exit: the thread ends (after a checkpoint it is running) and none starts again.
  void Stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      wake_.notify_one();
      thread.swap(thread_);
    }
    if (thread.joinable()) thread.join();
    // The list's storage is the service's only heap memory: give it back, so a library that is
    // unloaded and loaded again leaves nothing behind. A database closed later finds itself in
    // no list, which is fine; one opened later is not checkpointed any more.
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<WalCheckpointer*>().swap(members_);
  }

 private:
  WalCheckpointer* FindDueLocked() const {
    const bool deferred = exchangesUnderWay_ > 0 && !exchangeEnded_;
    for (WalCheckpointer* member : members_)
      if (member->Due(deferred)) return member;
    return nullptr;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      WalCheckpointer* due = nullptr;
      wake_.wait(hold, [&] {
        if (stopping_) return true;
        due = FindDueLocked();
        exchangeEnded_ = false;  // an end counts for the look it woke, not for later ones
        return due != nullptr;
      });
      if (stopping_) return;
      busy_ = due;
      hold.unlock();
      due->CheckpointNow();
      // Commits made while it ran are few: a pass or two more usually copy them back too, so that
      // the whole log is copied back and the next commit starts it again from its beginning,
      // long before the log reaches its restart size (a growing log file makes every synced
      // commit sync the file's size too).
      for (int pass = 1; pass < kCatchUpPasses && due->pendingFrames() > 0; ++pass) due->CheckpointNow();
      // Still due, exchange or none, and the last pass copied nothing back (a reader holds old
      // frames, the file cannot be opened): tried again after a pause. One that made progress
      // goes on at once.
      const bool stillDue = due->Due(false) && !due->lastCheckpointCopied();
      hold.lock();
      busy_ = nullptr;
      settled_.notify_all();
      if (stillDue) wake_.wait_for(hold, kRetryPause, [&] { return stopping_; });
    }
  }

  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;     // a member may be due, or the service is stopping
  std::condition_variable settled_;  // a checkpoint ended
  std::vector<WalCheckpointer*> members_;
  WalCheckpointer* busy_ = nullptr;  // the member whose checkpoint runs
  int exchangesUnderWay_ = 0;
  bool exchangeEnded_ = false;       // an exchange ended since the thread last looked
  bool stopping_ = false;
  std::thread thread_;
};

// Made by the first database that opens, in the library's static storage, and never destroyed:
// a commit on a thread the host has not stopped may still report to it while the process exits.
// Its thread is stopped at unload, before its code goes away; its storage goes with the library.
alignas(CheckpointService) unsigned char g_serviceStorage[sizeof(CheckpointService)];
std::atomic<CheckpointService*> g_service{nullptr};
std::once_flag g_serviceOnce;

CheckpointService& Service() {
  std::call_once(g_serviceOnce, [] { g_service.store(new (g_serviceStorage) CheckpointService); });
  return *g_service.load();
}

struct StopCheckpointsAtUnload {
  ~StopCheckpointsAtUnload() {
    if (CheckpointService* service = g_service.load()) service->Stop();
  }
} g_stopCheckpointsAtUnload;

}  // namespace

WalCheckpointer::WalCheckpointer(std::string path, const WalLimits& limits)
    : path_(std::move(path)), limits_(limits) {}

WalCheckpointer::~WalCheckpointer() {
  Service().Remove(this);
  std::lock_guard<tb::CriticalSection> hold(connectionLock_);
  if (checkpointDb_ != nullptr) sqlite3_close_v2(checkpointDb_);
}

void WalCheckpointer::Attach(sqlite3* writer) {
  // The hook replaces SQLite's automatic checkpoint, which is itself a hook of this kind.
  sqlite3_wal_hook(writer, OnCommit, this);
  const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(limits_.sizeLimitBytes) + ";";
  sqlite3_exec(writer, limit.c_str(), nullptr, nullptr, nullptr);
  {
    // Opened now rather than at the first checkpoint, so the process's open files do not change
    // later in the database's life; a failure here is retried then.
    std::lock_guard<tb::CriticalSection> hold(connectionLock_);
    OpenConnectionLocked();
  }
  Service().Add(this);
}

int WalCheckpointer::OpenConnectionLocked() {
  TB_ASSERT_HELD(connectionLock_);
  if (checkpointDb_ != nullptr) return SQLITE_OK;
  // The connection learns that the file is in WAL mode from its first read; until then a
  // checkpoint on it does nothing.
  int rc = sqlite3_open_v2(path_.c_str(), &checkpointDb_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(checkpointDb_, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    LogPrintf("checkpoint: cannot open the database: %s\n", sqlite3_errstr(rc));
    sqlite3_close_v2(checkpointDb_);
    checkpointDb_ = nullptr;
  }
  return rc;
}

int WalCheckpointer::pendingFrames() const {
  std::lock_guard<std::mutex> hold(countsLock_);
  return PendingLocked();
}

bool WalCheckpointer::Due(bool exchangeUnderWay) const {
  std::lock_guard<std::mutex> hold(countsLock_);
  const int pending = PendingLocked();
  if (pending >= limits_.boundFrames) return true;
  // Short of room, a log at its restart size is as pressing as one past its bound.
  if (shortOfRoom_ && pending > 0 && logFrames_ >= RestartFramesLocked()) return true;
  if (exchangeUnderWay || pending == 0) return false;
  return pending >= limits_.dueFrames || logFrames_ >= RestartFramesLocked();
}

void WalCheckpointer::NoteShortOfRoom() {
  std::lock_guard<std::mutex> hold(countsLock_);
  shortOfRoom_ = true;
}

int WalCheckpointer::OnCommit(void* self, sqlite3*, const char*, int frames) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  {
    std::lock_guard<std::mutex> hold(checkpointer->countsLock_);
    // A log that restarted from its beginning holds none of the frames copied back before.
    if (frames < checkpointer->backfilled_) checkpointer->backfilled_ = 0;
    checkpointer->logFrames_ = frames;
  }
  if (checkpointer->Due(false)) Service().Wake();
  return SQLITE_OK;
}

int WalCheckpointer::CheckpointNow(bool restartLog) {
  std::lock_guard<tb::CriticalSection> hold(connectionLock_);
  bool restart;
  {
    std::lock_guard<std::mutex> counts(countsLock_);
    lastCopied_ = false;
    restart = restartLog || logFrames_ >= RestartFramesLocked();
  }
  if (const int rc = OpenConnectionLocked(); rc != SQLITE_OK) return rc;
  int log = 0, backfilled = 0;
  int rc = CopyBackThenLocked(restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE, &log, &backfilled);
  if (rc == SQLITE_OK && (log < 0 || backfilled < 0)) rc = SQLITE_ERROR;  // the file is not in WAL mode
  // A restart that could not wait still did a passive checkpoint's work, and counted it.
  if (rc == SQLITE_OK || (restart && rc == SQLITE_BUSY && log >= 0 && backfilled >= 0)) {
    // Commits may have added frames since the checkpoint looked: only what it copied back counts,
    // and nothing of it when the log has restarted meanwhile.
    std::lock_guard<std::mutex> counts(countsLock_);
    if (log <= logFrames_) {
      lastCopied_ = backfilled > backfilled_;
      backfilled_ = backfilled;
    }
  }
  if (rc != SQLITE_OK && !(restart && rc == SQLITE_BUSY)) {
    LogPrintf("checkpoint: %s\n", rc == SQLITE_ERROR ? "no write-ahead log" : sqlite3_errmsg(checkpointDb_));
  }
  checkpointsRun_.fetch_add(1);
  return rc;
}

int WalCheckpointer::CopyBackThenLocked(int mode, int* log, int* backfilled) {
  TB_ASSERT_HELD(connectionLock_);
  // A passive checkpoint does the copying and the sync of the database file, which on a large
  // journal with much written may wait for the disk for most of a second, beside the commits. A
  // restart or a truncation then holds commits only for the frames committed meanwhile (none to
  // copy, no sync, when no commit came).
  int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, log, backfilled);
  // A passive checkpoint that met another's (of another process) leaves the copying to the one
  // that follows, which waits for it.
  if (mode == SQLITE_CHECKPOINT_PASSIVE || (rc != SQLITE_OK && rc != SQLITE_BUSY)) return rc;
  // Only a restart or a truncation waits, and not for long: a commit takes milliseconds.
  sqlite3_busy_timeout(checkpointDb_, kRestartWaitMs);
  rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, mode, log, backfilled);
  sqlite3_busy_timeout(checkpointDb_, 0);
  return rc;
}

int WalCheckpointer::CheckpointAndTruncate() {
  std::lock_guard<tb::CriticalSection> hold(connectionLock_);
  if (const int rc = OpenConnectionLocked(); rc != SQLITE_OK) return rc;
  int log = 0, backfilled = 0;
  const int rc = CopyBackThenLocked(SQLITE_CHECKPOINT_TRUNCATE, &log, &backfilled);
  if (rc == SQLITE_OK) {
    // The log is empty now: the next commit starts it from its beginning.
    std::lock_guard<std::mutex> counts(countsLock_);
    logFrames_ = 0;
    backfilled_ = 0;
  } else if (rc != SQLITE_BUSY) {
    LogPrintf("checkpoint: %s\n", sqlite3_errmsg(checkpointDb_));
  }
  checkpointsRun_.fetch_add(1);
  return rc;
}

ExchangeUnderWay::ExchangeUnderWay() { Service().ExchangeBegins(); }
ExchangeUnderWay::~ExchangeUnderWay() { Service().ExchangeEnds(); }

bool WaitForCheckpoints(int timeoutMs) { return Service().WaitUntilSettled(timeoutMs); }

}  // namespace tb::store
