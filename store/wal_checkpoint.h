// Checkpoints of a database's write-ahead log, kept off the paths that carry a payment.
//
// SQLite's automatic checkpoint runs inside the commit that crosses its threshold, on whatever
// thread commits: a payment's journal row then waits while pages are copied back and the file is
// synced. Here the writing connection only counts the frames its commits leave in the log; a
// passive checkpoint runs on a connection and a thread of their own once it is due and either no
// exchange is under way or one has just made its final callback, or at once, still on its own
// thread, when the log passes its bound. The log file is cut back to a size limit when it restarts.
// Once a write has failed for lack of room, the log is kept short from then on: it is restarted
// from its beginning long before it reaches the size it may grow to on a roomy disk, so payments
// alone never grow it back into the room they need.
// A log is only started again from its beginning by the first commit after a checkpoint that
// copied all of it back; under a steady flow of commits, where one always lands while a passive
// checkpoint runs, that moment may never come, so a log that has reached its restart size is
// checkpointed in RESTART mode: a passive checkpoint first copies the log back and syncs the
// database beside the commits, then the restart waits for the commit under way, holds the next one
// back while it copies the last few frames, and the next commit starts the log again. (A restart
// alone would hold commits through the whole copy and the sync of the database file, which on a
// large journal may wait for the disk for most of a second.)
//
// Locks, in this order:
//   the service lock (wal_checkpoint.cpp)   guards the members, the exchange count, the thread
//   WalCheckpointer::connectionLock_         guards the checkpointer's own connection
//   WalCheckpointer::countsLock_             guards the frame counts
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/sync.h"

namespace tb::store {

struct WalLimits {
  int dueFrames = 1000;                 // a checkpoint is due once this many frames wait in the log
  int boundFrames = 8000;               // past this, it runs even while an exchange is under way
  long long sizeLimitBytes = 8LL << 20;  // the log file is cut back to this size when it restarts
  int restartFrames = 2000;             // a log this long is made to restart (about 8 MiB of frames)
  int shortOfRoomFrames = 128;          // once short of room, the log restarts at this (about 512 KiB)
};

class WalCheckpointer {
 public:
  WalCheckpointer(std::string path, const WalLimits& limits);
  // Waits for a checkpoint of its own that is running, then closes its connection.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Takes over the checkpoints of the connection writes go through: its automatic checkpoints
  // stop, its log file is size-limited, and its commits report their frame count here.
  void Attach(sqlite3* writer);

  // Frames in the log not yet copied back to the database.
  int pendingFrames() const;
  // Whether a checkpoint should run now.
  bool Due(bool exchangeUnderWay) const;
  // A checkpoint now, on the checkpointer's own connection: passive, or RESTART once the log has
  // reached its restart size or when restartLog asks for it (a writer that knows it will write
  // much more, the journal's expiry). SQLite's result code (SQLITE_BUSY: the restart could not
  // wait out a commit; the frames it could copy back are copied back).
  int CheckpointNow(bool restartLog = false);
  // Frames in the log after the last commit, and the size at which a checkpoint restarts it.
  int logFrames() const {
    std::lock_guard<std::mutex> hold(countsLock_);
    return logFrames_;
  }
  int restartFrames() const {
    std::lock_guard<std::mutex> hold(countsLock_);
    return RestartFramesLocked();
  }
  // A write failed for lack of room: from now on the log is restarted at shortOfRoomFrames, even
  // while an exchange is under way. It stays so for the life of the database's connection: the
  // room a disk has left is not known in advance, and a short log costs a checkpoint a few
  // hundred pages instead of a few thousand.
  void NoteShortOfRoom();
  bool shortOfRoom() const {
    std::lock_guard<std::mutex> hold(countsLock_);
    return shortOfRoom_;
  }
  // A checkpoint that copies the whole log back and cuts its file to nothing, waiting a moment for
  // the commit under way and for readers of old frames; after a write that failed for lack of
  // space, so the log gives its room back. SQLite's result code (SQLITE_BUSY: it could not wait
  // them out; what it could copy back is copied back).
  int CheckpointAndTruncate();
  // Whether the last checkpoint copied frames back.
  bool lastCheckpointCopied() const {
    std::lock_guard<std::mutex> hold(countsLock_);
    return lastCopied_;
  }
  // Checkpoints run so far (tests).
  long checkpointsRun() const { return checkpointsRun_.load(); }

 private:
  static int OnCommit(void* self, sqlite3* db, const char* schema, int frames);
  // Opens checkpointDb_ when it is not open; SQLite's result code. Runs under connectionLock_.
  int OpenConnectionLocked();
  // A passive checkpoint, then one of `mode` when that is not passive; SQLite's result code of the
  // last, whose counts it leaves in *log and *backfilled. Runs under connectionLock_.
  int CopyBackThenLocked(int mode, int* log, int* backfilled);
  int PendingLocked() const { return logFrames_ > backfilled_ ? logFrames_ - backfilled_ : 0; }
  int RestartFramesLocked() const {
    return shortOfRoom_ ? std::min(limits_.restartFrames, limits_.shortOfRoomFrames) : limits_.restartFrames;
  }

  const std::string path_;
  const WalLimits limits_;
  mutable std::mutex countsLock_;     // guards logFrames_, backfilled_, lastCopied_ and shortOfRoom_
  int logFrames_ = 0;                 // frames in the log after the last commit
  int backfilled_ = 0;                // of those, copied back by the last checkpoint
  bool lastCopied_ = false;           // the last checkpoint copied frames back
  bool shortOfRoom_ = false;          // a write has failed for lack of room
  std::atomic<long> checkpointsRun_{0};
  tb::CriticalSection connectionLock_;  // guards checkpointDb_
  sqlite3* checkpointDb_ = nullptr;  // opened when attached, else on the first checkpoint
};

// While one lives, due checkpoints wait for an exchange to end, unless the log has passed its
// bound. The request workers hold one for each exchange, so the checkpoint follows an exchange's
// final callback.
class ExchangeUnderWay {
 public:
  ExchangeUnderWay();
  ~ExchangeUnderWay();
  ExchangeUnderWay(const ExchangeUnderWay&) = delete;
  ExchangeUnderWay& operator=(const ExchangeUnderWay&) = delete;
};

// Blocks until no checkpoint is running or due (tests); false when time ran out.
bool WaitForCheckpoints(int timeoutMs);

}  // namespace tb::store
