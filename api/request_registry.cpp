#include "api/request_registry.h"

#include <condition_variable>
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

struct Workers {
  std::mutex lock;  // guards running and nextHandle
  std::condition_variable ended;
  int running = 0;
  unsigned long nextHandle = 0;
};

Workers g_workers;

Workers& RunningWorkers() { return g_workers; }

// At unload, give running exchanges a bounded time to end before the process-wide objects they
// use are torn down. Defined after the lists above, so it runs before they go.
struct WorkerDrain {
  ~WorkerDrain() { WaitForRequestWorkers(std::chrono::milliseconds(2000)); }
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
  unsigned long handle;
  {
    std::lock_guard<std::mutex> guard(workers.lock);
    ++workers.running;
    handle = ++workers.nextHandle;
  }
  try {
    std::thread([body = std::move(body), &workers]() {
      try {
        body();
      } catch (...) {
        // a worker ends quietly rather than take the host process down
      }
      std::lock_guard<std::mutex> guard(workers.lock);
      --workers.running;
      workers.ended.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> guard(workers.lock);
    --workers.running;
    workers.ended.notify_all();
    return nullptr;
  }
  return reinterpret_cast<void*>(handle);
}

bool WaitForRequestWorkers(std::chrono::milliseconds timeout) {
  Workers& workers = RunningWorkers();
  std::unique_lock<std::mutex> guard(workers.lock);
  return workers.ended.wait_for(guard, timeout, [&] { return workers.running == 0; });
}

}  // namespace tb
