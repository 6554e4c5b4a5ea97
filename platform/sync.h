// Locks and events of the operating-system layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace tb {

// The recursive lock the library calls a critical section. BasicLockable, so std::lock_guard and
// std::unique_lock work on it.
class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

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
