// USB discovery: the monitor that asks a terminal on the first USB serial port to describe itself.
//
// For the selection window and the settings object: stop LAN discovery and the monitor, publish
// the listening window in g_hMainWnd (or null, for the pending list), then StartMonitor(). Every
// terminal found reaches the window or the pending list through the discovery intake (the answer
// arrives on the serial receive thread, see usb_discover_message.h). StopMonitor() ends it,
// waiting at most 2000 ms while still serving the calling thread's window messages (a discovery
// thread may be sending that window a terminal), and empties the discovered-terminal lists.
//
// A start runs one thread with a stop token of its own. Each probe cycle lists the USB serial
// ports (g_usbPortCount), closes the serial link when there is none, else probes the first port
// with this register's exchange document in a "/*discover*/" frame (usb_probe.h: not while
// another program holds the port, and the port given back once the answer came); then it polls:
// up to 100 times, 100 ms apart while a terminal is listed (30 ms while none is), listing the
// ports again every 20th poll and at once whenever the system reports a USB or serial device
// change. A change of the port count starts a new cycle; no port closes the serial link. So a
// probe goes out about
// every 10 s while a terminal is listed, every 3 s while none is, and within 2 s (0.6 s while
// none is listed) of a port coming or going.
//
// Device changes come from the netlink device monitor (platform/device_notifications.h); where
// it is not available the monitor says so once in the log and relies on the listing alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"

struct MonitorRun;

class CSerialPortMonitor {
 public:
  CSerialPortMonitor();
  virtual ~CSerialPortMonitor();
  CSerialPortMonitor(const CSerialPortMonitor&) = delete;
  CSerialPortMonitor& operator=(const CSerialPortMonitor&) = delete;

  // Stops an earlier start, then starts the monitor thread. True when the thread was created;
  // otherwise the log says why.
  bool StartMonitor();
  // Starts again when the latest start could not create its thread and no stop came since (what
  // NeedsResume says). True when the thread runs afterwards.
  bool ResumeMonitor();
  bool NeedsResume() const { return m_startFailed.load(); }
  // Debugger output "StopMonitor\n". When running: stops the thread (waits at most 2000 ms) and
  // empties the discovered-terminal lists. Also before any start. Always true.
  bool StopMonitor();
  // At unloading: stops and waits until every thread of every start has ended.
  void Shutdown();
  // The run flag (set from loading on, before any thread runs).
  bool running() const { return m_bRunning.load(); }
  // Whether the thread of the current start runs.
  bool IsRunning();
  // The generation of the latest start (0 before the first).
  uint64_t generation() const { return m_generation.load(); }
  // One line on the runs: the latest generation, whether its thread runs, and the stopped starts
  // whose thread has not ended yet (for logs and failing tests).
  std::string Describe();

  // Set from loading on (no thread runs then), and by every start; cleared by the stop.
  std::atomic<bool> m_bRunning{true};

 private:
  void StopRun(std::shared_ptr<MonitorRun> run, bool servingWindows);

  // Serialises starts and stops; recursive, since a stop may run inside a window message that
  // another stop serves while it waits.
  tb::CriticalSection m_csControl;
  std::mutex m_mtxRuns;  // guards m_run and m_stragglers
  std::shared_ptr<MonitorRun> m_run;
  std::vector<std::shared_ptr<MonitorRun>> m_stragglers;  // stopped runs whose thread outlived the wait
  std::atomic<uint64_t> m_generation{0};
  std::atomic<bool> m_startFailed{false};  // the latest start created no thread, and no stop came since
};

// The process-wide monitor; its own m_csControl and m_mtxRuns guard it.
extern CSerialPortMonitor g_serialPortMonitor;
// The number of USB serial ports at the latest start's last listing (the window's status texts).
extern std::atomic<int> g_usbPortCount;

// How long a stop waits for the monitor thread.
inline constexpr int kMonitorStopWaitMs = 2000;
