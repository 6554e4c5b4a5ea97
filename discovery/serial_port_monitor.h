// The USB serial port monitor: probes the first USB serial port for a terminal.
#pragma once

class CSerialPortMonitor {
 public:
  CSerialPortMonitor();
  ~CSerialPortMonitor();
  CSerialPortMonitor(const CSerialPortMonitor&) = delete;
  CSerialPortMonitor& operator=(const CSerialPortMonitor&) = delete;

  // Stops the monitor thread, waiting up to 2000 ms for it, and empties the discovered list.
  void StopMonitor();
  bool running() const { return running_; }

 private:
  bool running_ = true;  // set with no thread, as after loading
};

// The process-wide monitor.
extern CSerialPortMonitor g_serialPortMonitor;
