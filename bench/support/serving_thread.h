// A benchmark peer's serving thread and the eventfd that ends it: the thread polls stopFd() beside
// its own descriptors and returns once stopFd() is readable.
#pragma once

#include <functional>
#include <thread>

namespace benchsupport {

class ServingThread {
 public:
  ServingThread() = default;
  ~ServingThread();
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

  // Makes the eventfd and starts serve on a thread; false (and nothing started) when the eventfd
  // cannot be had.
  bool Start(std::function<void()> serve);
  int stopFd() const { return stopFd_; }
  // Wakes the thread through the eventfd and waits for it; a thread that cannot be woken is left
  // running.
  void Stop();

 private:
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace benchsupport
