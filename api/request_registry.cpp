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

#include "api/resend_memory.h"
#include "exchange/dispatch.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/exchange_outcome.h"
#include "exchange/link/http_link.h"
#include "exchange/link/serial_link.h"
#include "platform/thread.h"
#include "runtime/library_residence.h"
#include "runtime/log.h"
#include "store/wal_checkpoint.h"

namespace tb {
namespace {

struct LiveObject {
  int id;
  bool exchangeRunning;
};

struct LiveRequests {
  std::mutex lock;  // guards objects and lastId
  std::unordered_map<const void*, LiveObject> objects;
  int lastId = 0;
};

tb::ProcessWide<LiveRequests> g_liveRequests;

LiveRequests& Live() { return *g_liveRequests; }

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

// A worker the exit could not wait for still counts itself out of the pool as it ends.
tb::ProcessWide<Workers> g_workers;

Workers& RunningWorkers() { return *g_workers; }

// Set on the pool's threads: an exit that starts inside a host callback on a worker does not wait
// for that worker.
thread_local bool t_onPoolThread = false;

void WorkerLoop(Workers& workers) {
  t_onPoolThread = true;
  std::unique_lock<std::mutex> hold(workers.lock);
  for (;;) {
    ++workers.idle;
    workers.jobReady.wait(hold, [&] { return workers.stopping || !workers.jobs.empty(); });
    --workers.idle;
    if (workers.jobs.empty()) return;  // stopping with nothing left to run
    std::function<void()> body = std::move(workers.jobs.front());
    workers.jobs.pop_front();
    hold.unlock();
    {
      // The journal's log is not checkpointed while the exchange runs; it may be once the body
      // has made its final callback.
      tb::store::ExchangeUnderWay underWay;
      try {
        body();
      } catch (...) {
        // a worker ends quietly rather than take the host process down
      }
      body = nullptr;  // what the body captured goes before the exchange counts as ended
    }
    hold.lock();
    if (--workers.running == 0) workers.ended.notify_all();
  }
}

// How long the exit waits for the workers once their exchanges have been ended. They end within
// milliseconds; only a worker held in a host callback takes longer.
constexpr std::chrono::milliseconds kDrainLimit{2000};

// Waits for the running exchanges (a worker that runs this, inside a host callback, not counted),
// then lets the pool's threads go.
void DrainWorkers() {
  Workers& workers = RunningWorkers();
  const int self = t_onPoolThread ? 1 : 0;
  bool drained;
  std::list<std::thread> threads;
  {
    std::unique_lock<std::mutex> guard(workers.lock);
    drained = workers.ended.wait_for(guard, kDrainLimit, [&] { return workers.running <= self; });
    workers.stopping = true;
    threads.swap(workers.threads);
  }
  workers.jobReady.notify_all();
  for (std::thread& thread : threads) {
    if (drained && thread.get_id() != std::this_thread::get_id()) thread.join();
    else thread.detach();  // an exchange still running, or this very thread: not waited for
  }
  if (!drained) {
    LogPrintf("exit: a request worker is still inside a host callback; it is left running\n");
    tb::NoteThreadsLeftRunning();
  }
}

std::once_flag g_shutDownOnce;

void ShutDownOnce() {
  ExchangeOutcome::SilenceHost();
  tb::link::StopTransfers();
  EndAwaitingExchanges(-4, kExchangeAbandonedText);
  tb::link::DeleteSerialPort();
  DrainWorkers();
}

// When the library is unloaded without ever having made itself resident (it never started a
// worker), the same steps run at unload; they find nothing to end.
struct ShutDownAtUnload {
  ShutDownAtUnload() { PrepareAwaitingReplies(); }  // so that the record outlasts this shut-down
  ~ShutDownAtUnload() { ShutDownExchanges(); }
} g_shutDownAtUnload;

std::once_flag g_exitHookOnce;

void ArmExit() {
  // From now on threads of the library may outlive an unload.
  tb::KeepLibraryResident();
  // libcurl sets up OpenSSL here, on the host's thread, rather than on a pool thread: the state
  // OpenSSL keeps for the thread that sets it up is freed with that thread only when the thread
  // ends before OpenSSL's exit handling. The exit hook is registered after it, so it runs first
  // (exit handlers run in reverse), and after everything registered later than the library's own
  // process-wide objects, which a worker may use, none of which is destroyed before it runs.
  tb::link::EnsureCurlGlobal();
  std::atexit([] { ShutDownExchanges(); });
}

}  // namespace

namespace {

int RegisterLocked(LiveRequests& live, const void* object) {
  if (++live.lastId <= 0) live.lastId = 1;
  try {
    live.objects[object] = LiveObject{live.lastId, false};
  } catch (...) {
    return 0;  // an object the registry cannot hold is never written back to
  }
  return live.lastId;
}

}  // namespace

int RegisterLiveRequest(const void* object) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  return RegisterLocked(live, object);
}

void UnregisterLiveRequest(const void* object) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.objects.erase(object);
  ForgetSentExchange(object);
}

bool WithLiveRequest(const void* object, int id, const std::function<void()>& write) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  auto found = live.objects.find(object);
  if (id == 0 || found == live.objects.end() || found->second.id != id) return false;
  write();
  return true;
}

bool BeginRequestExchange(const void* object, int* idField, int* id) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  auto found = live.objects.find(object);
  if (*idField == 0 || found == live.objects.end() || found->second.id != *idField) {
    *idField = RegisterLocked(live, object);
    found = live.objects.find(object);
  }
  *id = *idField;
  if (*id == 0 || found == live.objects.end()) return true;
  if (found->second.exchangeRunning) return false;
  found->second.exchangeRunning = true;
  return true;
}

void EndRequestExchange(const void* object, int id) {
  LiveRequests& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  auto found = live.objects.find(object);
  if (found != live.objects.end() && found->second.id == id) found->second.exchangeRunning = false;
}

void ShutDownExchanges() { std::call_once(g_shutDownOnce, ShutDownOnce); }

void* StartRequestWorker(std::function<void()> body) {
  std::call_once(g_exitHookOnce, ArmExit);
  Workers& workers = RunningWorkers();
  void* handle = nullptr;
  bool wakeIdle = false;
  {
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
        workers.threads.emplace_back([&workers] {
          tb::NameThisThread("tb-exchange");
          WorkerLoop(workers);
        });
      } catch (...) {
        workers.jobs.pop_back();
        return nullptr;
      }
    } else {
      wakeIdle = true;
    }
    ++workers.running;
    handle = reinterpret_cast<void*>(++workers.nextHandle);
  }
  // Woken after the lock is let go, so the idle thread does not wake only to wait for it.
  if (wakeIdle) workers.jobReady.notify_one();
  return handle;
}

bool WaitForRequestWorkers(std::chrono::milliseconds timeout) {
  Workers& workers = RunningWorkers();
  std::unique_lock<std::mutex> guard(workers.lock);
  return workers.ended.wait_for(guard, timeout, [&] { return workers.running == 0; });
}

}  // namespace tb
