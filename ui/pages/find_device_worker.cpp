#include "ui/pages/find_device_worker.h"

#include <memory>
#include <mutex>

#include "discovery/find_device.h"
#include "platform/thread.h"
#include "platform/ui/window.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"

namespace {

std::mutex g_mtxFindDevice;  // guards g_findDeviceWorker and g_findDeviceRunning
std::unique_ptr<tb::WorkerThread> g_findDeviceWorker;
bool g_findDeviceRunning = false;

// At unloading: the request still running is waited for (its exchange ends at its time-out).
void JoinFindDevice() {
  std::unique_ptr<tb::WorkerThread> worker;
  {
    std::lock_guard<std::mutex> hold(g_mtxFindDevice);
    worker = std::move(g_findDeviceWorker);
  }
  if (worker) worker->join();
}

[[maybe_unused]] const bool kStopRegistered = RegisterModuleStop(&JoinFindDevice);

}  // namespace

bool StartFindDevice(const ST_TerminalInfo& terminal, tb::ui::WindowHandle notify) {
  std::unique_ptr<tb::WorkerThread> ended;
  std::lock_guard<std::mutex> hold(g_mtxFindDevice);
  if (g_findDeviceRunning) return false;
  // The worker of the request before has finished its body; it is joined here, off the lock's
  // callers' way (it ends at once).
  ended = std::move(g_findDeviceWorker);
  if (ended) ended->join();
  auto worker = std::make_unique<tb::WorkerThread>();
  const ST_TerminalInfo copy = terminal;
  g_findDeviceRunning = true;
  if (!worker->start([copy, notify] {
        const int result = SendFindDevice(copy);
        LogPrintf("Find device: %d\n", result);
        {
          std::lock_guard<std::mutex> done(g_mtxFindDevice);
          g_findDeviceRunning = false;
        }
        tb::ui::PostMessage(notify, WM_FIND_DEVICE_RESULT, result, 0);
      })) {
    g_findDeviceRunning = false;
    return false;
  }
  g_findDeviceWorker = std::move(worker);
  return true;
}

bool FindDeviceRunning() {
  std::lock_guard<std::mutex> hold(g_mtxFindDevice);
  return g_findDeviceRunning;
}
