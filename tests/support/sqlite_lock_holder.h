// Another process that holds a database file under an exclusive lock: a python3 child that opens
// the file with its own sqlite3, runs BEGIN EXCLUSIVE and keeps the transaction open until it is
// told to let go or its hold has lasted holdSeconds, whichever comes first. Then it commits and
// ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace tbtest {

class SqliteLockHolder {
 public:
  SqliteLockHolder(const std::string& databasePath, int holdSeconds);
  ~SqliteLockHolder();
  SqliteLockHolder(const SqliteLockHolder&) = delete;
  SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

  // Waits until the child holds the lock; false when it could not take it (or timeout, scaled by
  // the machine's load and the build, passed).
  bool WaitLocked(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Whether the child still holds the lock: it ends as soon as it has let go.
  bool Holding();
  // Tells the child to let go now and waits until it has; true when it ended as it should.
  bool Release();
  // Waits until the child let go of its own accord (its hold ran out); true when it ended as it should.
  bool WaitReleased(std::chrono::milliseconds timeout);

 private:
  bool Reap(bool wait);

  pid_t child_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int status_ = -1;  // the child's exit status once reaped
};

}  // namespace tbtest
