#include "api/request_registry.h"


#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "exchange/link/http_link.h"

namespace tb {
namespace {

struct LiveRequests {
  std::mutex lock;  // guards objects and lastId
  std::unordered_map<const void*, int> objects;
  int lastId = 0;
};

LiveRequests g_liveRequests;

LiveRequests& Live() { return g_liveRequests; }

// Request workers run on a pool of threads: a start hands its body to an idle thread, or to a new
// one when none is idle, so every exchange starts at once as on a thread of its own, without the
// cost of creating a thread (and a cold stack and heap arena) for each request. Idle threads wait
// for the next body until the library unloads.
struct Workers {
  std::mutex lock;  // guards everything below
  std::condition_variable ended;     // running has dropped to 0
  std::condition_variable jobReady;  // a body is waiting, or the pool is stopping
  int running = 0;                   // bodies handed over and not yet finished
  int idle = 0;                      // threads waiting for a body
  bool stopping = false;
  std::deque<std::function<void()>> jobs;
  std::list<std::thread> threads;
  unsigned long nextHandle = 0;
};

Workers g_workers;

Workers& RunningWorkers() { return g_workers; }

void WorkerLoop(Workers& workers) {
  std::unique_lock<std::mutex> hold(workers.lock);
  for (;;) {
    ++workers.idle;
    workers.jobReady.wait(hold, [&] { return workers.stopping || !workers.jobs.empty(); });
    --workers.idle;
    if (workers.jobs.empty()) return;  // stopping with nothing left to run
    std::function<void()> body = std::move(workers.jobs.front());
    workers.jobs.pop_front();
    hold.unlock();
    try {
      body();
    } catch (...) {
      // a worker ends quietly rather than take the host process down
    }
    body = nullptr;  // what the body captured goes before the exchange counts as ended
    hold.lock();
    if (--workers.running == 0) workers.ended.notify_all();
  }
}

// Gives running exchanges a bounded time to end, then lets the pool's threads go. Runs once, at
// process exit or when the library is unloaded, whichever comes first.
void DrainWorkers() {
  const bool drained = WaitForRequestWorkers(std::chrono::milliseconds(2000));
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(g_workers.lock);
    g_workers.stopping = true;
    threads.swap(g_workers.threads);
  }
  g_workers.jobReady.notify_all();
  for (std::thread& thread : threads) {
    if (drained) thread.join();
    else thread.detach();  // an exchange still running: it cannot be waited for any longer
  }
}

// The pool drains before the process-wide objects the exchanges use are torn down (it is
// defined after them), and before OpenSSL's own exit handling, which libcurl's set-up registers:
// the hook that ends the threads is registered after it (exit handlers run in reverse).
struct WorkerDrain {
  ~WorkerDrain() { DrainWorkers(); }
} g_workerDrain;

std::once_flag g_exitHookOnce;

void RegisterExitHook() {
  // libcurl sets up OpenSSL here, on the host's thread, rather than on a pool thread: the state
  // OpenSSL keeps for the thread that sets it up is freed with that thread only when the thread
  // ends before OpenSSL's exit handling.
  tb::link::EnsureCurlGlobal();
  std::atexit([] { DrainWorkers(); });
}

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

int EnsureLiveRequest(const void* object, int id) {
  {
    LiveRequests& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    auto found = live.objects.find(object);
    if (id != 0 && found != live.objects.end() && found->second == id) return id;
  }
  return RegisterLiveRequest(object);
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
  std::call_once(g_exitHookOnce, RegisterExitHook);
  Workers& workers = RunningWorkers();
  std::lock_guard<std::mutex> guard(workers.lock);
  if (workers.stopping) return nullptr;
  try {
    workers.jobs.push_back(std::move(body));
  } catch (...) {
    return nullptr;  // no memory for the entry: nothing was started
  }
  // Every waiting body needs a thread of its own; wake an idle one or add one.
  if (workers.idle < static_cast<int>(workers.jobs.size())) {
    try {
      workers.threads.emplace_back([&workers] { WorkerLoop(workers); });
    } catch (...) {
      workers.jobs.pop_back();
      return nullptr;
    }
  } else {
    workers.jobReady.notify_one();
  }
  ++workers.running;
  return reinterpret_cast<void*>(++workers.nextHandle);
}

bool WaitForRequestWorkers(std::chrono::milliseconds timeout) {
  Workers& workers = RunningWorkers();
  std::unique_lock<std::mutex> guard(workers.lock);
  return workers.ended.wait_for(guard, timeout, [&] { return workers.running == 0; });
}

}  // namespace tb
