// What the discovery tests share: a clean discovery state, a listening window that keeps what it
// is sent, the stored rows of a terminal, and terminal documents.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "runtime/terminal_records.h"
#include "test_support.h"

namespace discoverytest {

using tbtest::WaitUntil;
// The threads of this process.
int ThreadCount();

// Empties the discovery tables, the pending list and the shown lists; no service type requested,
// nothing remembered, the whitelist off, no listening window, no test address.
void ResetDiscoveryState();

// A headless window published in g_hMainWnd that keeps every WM_TERMINAL_RECEIVE it gets and,
// like the selection window, lists each terminal in g_discoveryList.
class TerminalWindow : public tb::ui::Window {
 public:
  struct Received {
    intptr_t wParam;
    ST_TerminalInfo record;
  };
  TerminalWindow();
  ~TerminalWindow() override;
  std::vector<Received> received();
  // Handles the messages sent to this thread's windows until count arrived or timeoutMs passed.
  bool waitFor(size_t count, int timeoutMs);

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  std::mutex lock_;  // guards received_
  std::vector<Received> received_;
};

// The loopback block 127.R.k.0/24 a test talks in (R the run's, tests/support/loopback.h), k
// different for every test: the library binds and claims .1, the terminal .2, and .3 is a
// stranger on the same network.
class LoopbackBlock {
 public:
  void Use(int block);  // also makes .1 the library's address
  std::string Library() const { return prefix_ + "1"; }
  std::string Terminal() const { return prefix_ + "2"; }
  std::string Stranger() const { return prefix_ + "3"; }

 private:
  std::string prefix_;
};

// A hidden window registered for device notifications that counts the changes it hears of.
class DeviceChangeListener : public tb::ui::Window {
 public:
  DeviceChangeListener();
  ~DeviceChangeListener() override;
  int changes() const { return changes_; }

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  int changes_ = 0;  // this thread only
};

struct StoredTerminal {
  bool discovered = false;     // a discovered_terminal row
  std::string model, address, parameter, channel;  // terminal_channel
  bool paired = false;         // a T_DEVICE_AUTH_NIFO row
  std::string authStatus, supportAuthTypes;
  std::vector<std::string> serviceIds;  // terminal_service, in row order
};
StoredTerminal Stored(const std::string& sn);

// A terminal's exchange document: sn, model, address and services, with members added or
// replaced by extra (a JSON object's text, members in order).
std::string TerminalDocument(const std::string& sn, const std::string& address,
                             const std::string& services = "[]", const std::string& extra = "{}");
std::string Service(const std::string& sn, const std::string& serviceId, const std::string& serviceType = "Purchase",
                    const std::string& packageName = "com.pay");

// Writes the host folder's installation constants anew: the defaults, with the announcement
// constant given. Returns the file's path.
std::string WriteInstallationConstants(const std::string& announcementConstant);

}  // namespace discoverytest
