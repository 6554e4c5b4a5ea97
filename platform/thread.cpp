#include "platform/thread.h"

#include <pthread.h>

namespace tb {

void NameThisThread(const char* name) {
  char cut[16] = {};
  for (size_t i = 0; name && name[i] && i + 1 < sizeof cut; ++i) cut[i] = name[i];
  pthread_setname_np(pthread_self(), cut);
}

WorkerThread::~WorkerThread() { join(); }

bool WorkerThread::start(const char* name, std::function<void()> body) {
  if (running()) return false;
  if (thread_.joinable()) thread_.join();
  finished_ = std::make_shared<Event>(true, false);
  auto finished = finished_;
  thread_ = std::thread([name, body = std::move(body), finished] {
    NameThisThread(name);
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
