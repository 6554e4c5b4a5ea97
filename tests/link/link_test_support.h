// Receivers that collect what the transports hand on, for the tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/link/link_hooks.h"
#include "test_support.h"
#include "tallybrook/tallybrook_channel.h"

namespace linktest {

struct Delivery {
  std::string kind;  // "reply", "discover" or "stream"
  std::string text;
  std::string origin;  // port name, or host:port
  std::thread::id thread;
};

class Deliveries {
 public:
  Deliveries();
  ~Deliveries();
  void add(Delivery d);
  std::vector<Delivery> all();
  bool waitFor(size_t count, int timeoutMs);
  // Runs on the receive thread inside the reply receiver, after the reply is recorded.
  void onReply(std::function<void()> action);

 private:
  std::mutex lock_;  // guards items_ and action_
  std::condition_variable changed_;
  std::vector<Delivery> items_;
  std::function<void()> action_;
};

inline ST_CommChannel SerialChannel(const std::string& port) {
  ST_CommChannel c{};
  c.commType = COMM_TYPE_SERIAL;
  std::strncpy(c.portName, port.c_str(), sizeof c.portName - 1);
  c.baudRate = 115200;
  c.dataBits = 8;
  return c;
}

inline ST_CommChannel LanChannel(const std::string& host, int port) {
  ST_CommChannel c{};
  c.commType = COMM_TYPE_LAN;
  std::strncpy(c.host, host.c_str(), sizeof c.host - 1);
  c.port = port;
  return c;
}

}  // namespace linktest
