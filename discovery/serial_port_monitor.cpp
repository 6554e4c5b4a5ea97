#include "discovery/serial_port_monitor.h"

#include <mutex>

#include "runtime/process_objects.h"

CSerialPortMonitor::CSerialPortMonitor() { g_hMainWnd = nullptr; }

CSerialPortMonitor::~CSerialPortMonitor() {
  if (running_) StopMonitor();
}

void CSerialPortMonitor::StopMonitor() {
  running_ = false;
  std::lock_guard<tb::CriticalSection> guard(g_csDiscoveryLists);
  m_DicoveryList.clear();
}
