#include "platform/sync.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace tb {

void FailLockNotHeld(const char* lock, const char* function, const char* file, int line) {
  char text[512];
  const int length = std::snprintf(text, sizeof text,
                                   "Tallybrook lock check: %s (%s:%d) runs under %s, which this thread does not hold\n",
                                   function, file, line, lock);
  if (length > 0) {
    const size_t size = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, size);
  }
  std::abort();
}

#if defined(TALLYBROOK_LOCK_CHECKS)
void CriticalSection::NoteTaken() {
  if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CriticalSection::NoteReleasing() {
  if (!IsHeldByCurrentThread()) FailLockNotHeld("the critical section it releases", "unlock", __FILE__, __LINE__);
  if (--depth_ == 0) holder_.store(std::thread::id(), std::memory_order_relaxed);
}
#endif

void Event::set() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  set_ = false;
}

bool Event::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return set_; })) return false;
  if (!manualReset_) set_ = false;
  return true;
}

void Event::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
  if (!manualReset_) set_ = false;
}

bool Event::isSet() {
  std::lock_guard<std::mutex> guard(mutex_);
  return set_;
}

bool CallGate::enter() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!open_) return false;
  ++inside_;
  return true;
}

void CallGate::leave() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --inside_;
  }
  left_.notify_all();
}

void CallGate::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  open_ = false;
  left_.wait(lock, [this] { return inside_ == 0; });
}

void CallGate::open() {
  std::lock_guard<std::mutex> guard(mutex_);
  open_ = true;
}

namespace {
std::mutex g_namedEventsLock;                               // guards g_namedEvents
std::map<std::string, std::weak_ptr<Event>> g_namedEvents;  // name -> live event
}  // namespace

std::shared_ptr<Event> OpenNamedEvent(const std::string& name, bool manualReset, bool initiallySet) {
  std::lock_guard<std::mutex> guard(g_namedEventsLock);
  auto& slot = g_namedEvents[name];
  if (auto existing = slot.lock()) return existing;
  // The deleter forgets the name when the last holder lets go.
  std::shared_ptr<Event> created(new Event(manualReset, initiallySet), [name](Event* e) {
    {
      std::lock_guard<std::mutex> inner(g_namedEventsLock);
      auto it = g_namedEvents.find(name);
      if (it != g_namedEvents.end() && it->second.expired()) g_namedEvents.erase(it);
    }
    delete e;
  });
  slot = created;
  return created;
}

bool SignalNamedEvent(const std::string& name) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> guard(g_namedEventsLock);
    auto it = g_namedEvents.find(name);
    if (it != g_namedEvents.end()) event = it->second.lock();
  }
  if (!event) return false;
  event->set();
  return true;
}

}  // namespace tb
