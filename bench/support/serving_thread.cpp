/*
 * Runs a function on a thread of its own and ends it through an eventfd and a join.
 */
#include "bench/support/serving_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace benchsupport {

ServingThread::~ServingThread() {
  Stop();
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool ServingThread::Start(std::function<void()> serve) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) return false;
  thread_ = std::thread(std::move(serve));
  return true;
}

void ServingThread::Stop() {
  // Covers a thread never started or already joined, so Stop may be called repeatedly.
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  if (::write(stopFd_, &one, sizeof one) != sizeof one) return;
  thread_.join();
}

}  // namespace benchsupport
