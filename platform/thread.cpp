#include "platform/thread.h"

namespace tb {

WorkerThread::~WorkerThread() { join(); }

bool WorkerThread::start(std::function<void()> body) {
  if (running()) return false;
  if (thread_.joinable()) thread_.join();
  finished_ = std::make_shared<Event>(true, false);
  auto finished = finished_;
  thread_ = std::thread([body = std::move(body), finished] {
    body();
    finished->set();
  });
  return true;
}

bool WorkerThread::running() const { return thread_.joinable() && finished_ && !finished_->isSet(); }

bool WorkerThread::joinFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  if (isCurrentThread()) return false;
  if (!finished_->waitFor(timeout)) return false;
  thread_.join();
  return true;
}

void WorkerThread::join() {
  if (thread_.joinable() && !isCurrentThread()) thread_.join();
  else if (thread_.joinable()) thread_.detach();  // a thread ending itself: it is at its last step
}

bool WorkerThread::isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace tb
