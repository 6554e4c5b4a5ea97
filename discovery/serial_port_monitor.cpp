#include "discovery/serial_port_monitor.h"

#include <chrono>
#include <exception>

#include "discovery/monitor_run.h"
#include "discovery/terminal_handover.h"
#include "platform/debug_output.h"
#include "platform/ui/window.h"
#include "runtime/discovery_lists.h"
#include "runtime/log.h"

std::atomic<int> g_usbPortCount{0};

CSerialPortMonitor::CSerialPortMonitor() { g_hMainWnd = nullptr; }

CSerialPortMonitor::~CSerialPortMonitor() { Shutdown(); }

bool CSerialPortMonitor::StartMonitor() {
  std::lock_guard<tb::CriticalSection> control(m_csControl);
  std::shared_ptr<MonitorRun> earlier;
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    earlier = std::move(m_run);
    m_run.reset();
  }
  if (earlier) StopRun(std::move(earlier), true);  // a second start without a stop
  try {
    auto run = std::make_shared<MonitorRun>(m_generation.load() + 1, &m_generation);
    m_generation.store(run->generation);
    m_bRunning = true;
    MonitorRun* context = run.get();
    if (run->thread.start("tb-usb-monitor", [context] { SerialMonitorThread(context); })) {
      std::lock_guard<std::mutex> hold(m_mtxRuns);
      m_run = std::move(run);
      return true;
    }
  } catch (const std::exception& e) {
    LogPrintf("USB monitor: no thread: %s\n", e.what());
  }
  m_bRunning = false;
  return false;
}

bool CSerialPortMonitor::StopMonitor() {
  tb::DebugOutput("StopMonitor\n");
  std::lock_guard<tb::CriticalSection> control(m_csControl);
  if (!m_bRunning.exchange(false)) return true;
  std::shared_ptr<MonitorRun> run;
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    run = std::move(m_run);
    m_run.reset();
  }
  if (run) StopRun(std::move(run), true);
  EmptyDiscoveryLists();
  return true;
}

void CSerialPortMonitor::StopRun(std::shared_ptr<MonitorRun> run, bool servingWindows) {
  run->stop.set();
  const auto wait = std::chrono::milliseconds(kMonitorStopWaitMs);
  // The window thread stops discovery while the serial receive thread may be sending it a
  // terminal, and the monitor thread may be waiting for that receive thread to close.
  const bool ended = servingWindows ? tb::ui::JoinServingSends(run->thread, wait) : run->thread.joinFor(wait);
  if (ended) return;
  LogPrintf("USB monitor: the thread of start %llu did not end within %d ms\n",
            static_cast<unsigned long long>(run->generation), kMonitorStopWaitMs);
  // It ends at its next poll, with its own stop token; unloading waits for it.
  std::lock_guard<std::mutex> hold(m_mtxRuns);
  m_stragglers.push_back(std::move(run));
}

bool CSerialPortMonitor::IsRunning() {
  std::lock_guard<std::mutex> hold(m_mtxRuns);
  return m_run && m_run->thread.running();
}

void CSerialPortMonitor::Shutdown() {
  m_bRunning = false;
  std::shared_ptr<MonitorRun> run;
  std::vector<std::shared_ptr<MonitorRun>> stragglers;
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    run = std::move(m_run);
    m_run.reset();
  }
  if (run) {
    run->stop.set();
    stragglers.push_back(std::move(run));
  }
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    for (auto& r : m_stragglers) stragglers.push_back(std::move(r));
    m_stragglers.clear();
  }
  // Unloading must not leave a thread in code about to be unmapped: wait for every one.
  for (auto& r : stragglers) r->thread.join();
}
