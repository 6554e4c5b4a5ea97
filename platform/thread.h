// Worker threads with bounded joins. A thread is never detached while it may still touch shared
// state: a stop that times out reports it, and the destructor waits for the thread to end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sync.h"

namespace tb {

// Names the calling thread for debuggers, top and ps (tb-exchange, tb-serial-rx ...): at most 15
// characters, the kernel's limit; a longer name is cut.
void NameThisThread(const char* name);

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts body on a new thread named name (NameThisThread); false when one is still running.
  bool start(const char* name, std::function<void()> body);
  bool running() const;
  // Waits up to timeout for the thread to end and joins it; true when it has ended (or none ran).
  bool joinFor(std::chrono::milliseconds timeout);
  // Waits as long as it takes.
  void join();
  // True when called on this worker's own thread.
  bool isCurrentThread() const;

 private:
  std::thread thread_;
  std::shared_ptr<Event> finished_;
};

}  // namespace tb
