// A SQLite VFS for tests that passes every call to the system's own and watches what reaches the
// files: how often each file was synced, and which threads wrote to a main database file. It can
// also give a file only so much room, as a nearly full disk does. Made the default VFS, it sees
// every connection opened after it.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tbtest {

class IoWatch {
 public:
  // Registers the watching VFS as the default once per process, and returns the watch.
  static IoWatch& Install();

  // Syncs of the file at path (a database, its "-wal" log) since the last Reset.
  int syncs(const std::string& path);
  // Whether a file at path was opened through the watch since it was installed.
  bool opened(const std::string& path);
  // Threads that wrote to the main database file at path since the last Reset.
  std::set<std::thread::id> mainWriters(const std::string& path);
  void Reset();
  // From now on a write that would make the file at path (a database, its "-wal" log) reach past
  // `bytes` fails with SQLITE_FULL; a negative size gives it its room back.
  void LimitRoom(const std::string& path, long long bytes);
  // Whether a write of the file at path that ends at `end` is refused for lack of room.
  bool BeyondRoom(const std::string& path, long long end);

  // From now on a sync of the file at path waits until ReleaseSyncs, as a sync of a file with much
  // written to it waits for the disk.
  void HoldSyncs(const std::string& path);
  void ReleaseSyncs();
  // Waits until a sync is held; false when none was within limit.
  bool WaitSyncHeld(std::chrono::milliseconds limit);

  // Called by the VFS.
  void NoteOpen(const std::string& path);
  void NoteSync(const std::string& path);  // waits while syncs of path are held
  void NoteMainWrite(const std::string& path);

 private:
  std::mutex lock_;  // guards everything below
  std::multiset<std::string> syncs_;
  std::set<std::string> opened_;
  std::set<std::pair<std::string, std::thread::id>> mainWrites_;
  std::map<std::string, long long> rooms_;
  std::condition_variable syncsChanged_;
  std::string heldSyncs_;  // the file whose syncs wait; empty when none
  int syncsWaiting_ = 0;
};

}  // namespace tbtest
