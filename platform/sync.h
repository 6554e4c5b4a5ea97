// Locks and events of the operating-system layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tb {

// Lock checks. In the Debug and sanitizer builds (TALLYBROOK_LOCK_CHECKS, set by the build) a
// CriticalSection records the thread that holds it and how many times, and TB_ASSERT_HELD(lock)
// at the top of a function that runs under that lock stops the process, naming the lock and the
// function, when the calling thread does not hold it. The Release build records and checks nothing.
#if defined(TALLYBROOK_LOCK_CHECKS)
inline constexpr bool kLockChecks = true;
#else
inline constexpr bool kLockChecks = false;
#endif

// The recursive lock the library calls a critical section. BasicLockable, so std::lock_guard and
// std::unique_lock work on it.
class CriticalSection {
 public:
  void lock() {
    mutex_.lock();
    NoteTaken();
  }
  void unlock() {
    NoteReleasing();
    mutex_.unlock();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    NoteTaken();
    return true;
  }

  // For assertions: whether the calling thread holds this lock. Exact with lock checks; without
  // them nothing is recorded and the answer is always true.
  bool IsHeldByCurrentThread() const;

 private:
#if defined(TALLYBROOK_LOCK_CHECKS)
  void NoteTaken();
  void NoteReleasing();  // stops the process when the calling thread does not hold the lock
  // Written only by the thread that holds mutex_ (its own id on the first take, none on the last
  // release) and read by any thread; a thread finds its own id here only while it holds the lock.
  std::atomic<std::thread::id> holder_{};
  unsigned depth_ = 0;  // guarded by mutex_ itself: how many times the holder has taken it
#else
  void NoteTaken() {}
  void NoteReleasing() {}
#endif
  std::recursive_mutex mutex_;
};

#if defined(TALLYBROOK_LOCK_CHECKS)
inline bool CriticalSection::IsHeldByCurrentThread() const {
  return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
#else
inline bool CriticalSection::IsHeldByCurrentThread() const { return true; }
#endif

// Stops the process after one line on standard error naming the lock, the function that runs
// under it, and where. Only the lock checks call it: a build without them never writes there.
[[noreturn]] void FailLockNotHeld(const char* lock, const char* function, const char* file, int line);

// At the top of a function that runs under `lock` (a CriticalSection): in the builds with lock
// checks, stops the process unless the calling thread holds it; elsewhere nothing.
#if defined(TALLYBROOK_LOCK_CHECKS)
#define TB_ASSERT_HELD(lock) \
  ((lock).IsHeldByCurrentThread() ? static_cast<void>(0) : ::tb::FailLockNotHeld(#lock, __func__, __FILE__, __LINE__))
#else
#define TB_ASSERT_HELD(lock) static_cast<void>(0)
#endif

// A manual- or auto-reset event.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false)
      : manualReset_(manualReset), set_(initiallySet) {}
  void set();
  void reset();
  // Waits until the event is set or the time is up; true when it was set. An auto-reset event is
  // reset by the wait that sees it.
  bool waitFor(std::chrono::milliseconds timeout);
  void wait();
  bool isSet();

 private:
  std::mutex mutex_;  // guards set_
  std::condition_variable changed_;
  const bool manualReset_;
  bool set_;
};

// Admits callers into code that its owner may withdraw: enter() lets a caller in while the gate
// is open (each admitted caller calls leave()); close() shuts it and waits until every admitted
// caller has left, so afterwards nobody runs that code.
class CallGate {
 public:
  bool enter();
  void leave();
  void close();
  void open();

 private:
  std::mutex mutex_;  // guards open_ and inside_
  std::condition_variable left_;
  bool open_ = true;
  int inside_ = 0;
};

// A registered callback (or any value) read and replaced under its lock, so a callback runs with
// no lock held.
template <typename T, typename Lock>
T CopyUnder(Lock& lock, const T& value) {
  std::lock_guard<Lock> hold(lock);
  return value;
}
template <typename T, typename Lock>
void ReplaceUnder(Lock& lock, T& slot, T value) {
  std::lock_guard<Lock> hold(lock);
  slot = std::move(value);
}

// Named events shared inside the process: the same name gives the same event while anyone holds
// it; the last holder's release forgets the name.
std::shared_ptr<Event> OpenNamedEvent(const std::string& name, bool manualReset = false, bool initiallySet = false);
// Signals the named event when anyone holds it; false when no event has that name.
bool SignalNamedEvent(const std::string& name);

}  // namespace tb
