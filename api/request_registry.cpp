#include "api/request_registry.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace tb {
namespace {

struct LiveRequests {
  std::mutex lock;  // guards objects and lastId
  std::unordered_map<const void*, int> objects;
  int lastId = 0;
};

LiveRequests g_liveRequests;

LiveRequests& Live() { return g_liveRequests; }

// A worker's thread, joined once its body has run, so that its thread-local state (libcurl's and
// OpenSSL's among it) is released before anyone counts it as ended.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct Workers {
  std::mutex lock;  // guards running, list and nextHandle
  std::condition_variable ended;
  int running = 0;
  std::list<Worker> list;
  unsigned long nextHandle = 0;
};

Workers g_workers;

Workers& RunningWorkers() { return g_workers; }

// Takes the threads whose bodies have ended out of the list; the caller joins them unlocked.
std::list<Worker> TakeEnded(Workers& workers) {
  std::list<Worker> ended;
  for (auto it = workers.list.begin(); it != workers.list.end();) {
    auto next = std::next(it);
    if (it->done->load()) ended.splice(ended.end(), workers.list, it);
    it = next;
  }
  return ended;
}

void JoinAll(std::list<Worker>& ended) {
  for (Worker& worker : ended) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

// At unload, give running exchanges a bounded time to end before the process-wide objects they
// use are torn down. Defined after the lists above, so it runs before they go.
struct WorkerDrain {
  ~WorkerDrain() {
    if (!WaitForRequestWorkers(std::chrono::milliseconds(2000))) {
      std::lock_guard<std::mutex> guard(g_workers.lock);
      for (Worker& worker : g_workers.list) worker.thread.detach();  // still running: cannot be joined
      g_workers.list.clear();
    }
  }
} g_workerDrain;

}  // namespace

int RegisterLiveRequest(const void* object) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  if (++live.lastId <= 0) live.lastId = 1;
  try {
    live.objects[object] = live.lastId;
  } catch (...) {
    return 0;  // an object the registry cannot hold is never written back to
  }
  return live.lastId;
}

void UnregisterLiveRequest(const void* object) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.objects.erase(object);
}

bool WithLiveRequest(const void* object, int id, const std::function<void()>& write) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  auto found = live.objects.find(object);
  if (id == 0 || found == live.objects.end() || found->second != id) return false;
  write();
  return true;
}

void* StartRequestWorker(std::function<void()> body) {
  Workers& workers = RunningWorkers();
  std::list<Worker> ended;
  unsigned long handle;
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> guard(workers.lock);
    ended = TakeEnded(workers);
    ++workers.running;
    handle = ++workers.nextHandle;
  }
  JoinAll(ended);
  // Listed before its body can end: the body takes the same lock to say it is done.
  std::lock_guard<std::mutex> guard(workers.lock);
  try {
    workers.list.push_back(Worker{std::thread(), done});
    workers.list.back().thread = std::thread([body = std::move(body), done, &workers]() {
      try {
        body();
      } catch (...) {
        // a worker ends quietly rather than take the host process down
      }
      std::lock_guard<std::mutex> ending(workers.lock);
      done->store(true);
      --workers.running;
      workers.ended.notify_all();
    });
  } catch (...) {
    // No memory for the entry, or no thread: nothing was started.
    if (!workers.list.empty() && !workers.list.back().thread.joinable()) workers.list.pop_back();
    --workers.running;
    workers.ended.notify_all();
    return nullptr;
  }
  return reinterpret_cast<void*>(handle);
}

bool WaitForRequestWorkers(std::chrono::milliseconds timeout) {
  Workers& workers = RunningWorkers();
  std::list<Worker> ended;
  bool none;
  {
    std::unique_lock<std::mutex> guard(workers.lock);
    none = workers.ended.wait_for(guard, timeout, [&] { return workers.running == 0; });
    ended = TakeEnded(workers);
  }
  JoinAll(ended);
  return none;
}

}  // namespace tb
