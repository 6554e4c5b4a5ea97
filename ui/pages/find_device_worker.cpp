#include "ui/pages/find_device_worker.h"

#include <memory>
#include <mutex>
#include <utility>

#include "discovery/find_device.h"
#include "platform/thread.h"
#include "platform/ui/window.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"

namespace {

// Plain values, so they are still there when the module stop runs, whatever order the library's
// objects go in.
std::mutex g_mtxFindDevice;  // guards g_findDeviceWorker and g_findDeviceRunning
tb::WorkerThread* g_findDeviceWorker = nullptr;
bool g_findDeviceRunning = false;

// At unloading: the request still running is waited for (its exchange ends at its time-out).
void JoinFindDevice() {
  tb::WorkerThread* worker = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_mtxFindDevice);
    std::swap(worker, g_findDeviceWorker);
  }
  delete worker;  // joins
}

[[maybe_unused]] const bool kStopRegistered = RegisterModuleStop(&JoinFindDevice);

}  // namespace

bool StartFindDevice(const ST_TerminalInfo& terminal, tb::ui::WindowHandle notify) {
  std::lock_guard<std::mutex> hold(g_mtxFindDevice);
  if (g_findDeviceRunning) return false;
  // The worker of the request before has run its body to the end: joining it takes no time.
  delete g_findDeviceWorker;
  g_findDeviceWorker = nullptr;
  auto worker = std::make_unique<tb::WorkerThread>();
  const ST_TerminalInfo copy = terminal;
  g_findDeviceRunning = true;
  if (!worker->start("tb-find-device", [copy, notify] {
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
  g_findDeviceWorker = worker.release();
  return true;
}

bool FindDeviceRunning() {
  std::lock_guard<std::mutex> hold(g_mtxFindDevice);
  return g_findDeviceRunning;
}
