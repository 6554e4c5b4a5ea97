#include "discovery/serial_port_monitor.h"

#include "discovery/terminal_handover.h"
#include "runtime/discovery_lists.h"

CSerialPortMonitor::CSerialPortMonitor() { g_hMainWnd = nullptr; }

CSerialPortMonitor::~CSerialPortMonitor() {
  if (running_) StopMonitor();
}

void CSerialPortMonitor::StopMonitor() {
  running_ = false;
  EmptyDiscoveryLists();
}
