// USB discovery end to end: the monitor probes a pseudo-terminal that the injected port list shows
// as the first USB serial port, and the simulated terminal on it answers as a USB terminal does.
// Device notifications come from an injected source, so the tests decide whether there are any.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../link/sim_terminal.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/terminal_handover.h"
#include "discovery_fixture.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "platform/device_notifications.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

using namespace discoverytest;
using namespace std::chrono_literals;
using linktest::JsonString;
using linktest::SimTerminal;
using Clock = std::chrono::steady_clock;

constexpr char kTerminalSn[] = "USB-1";
const std::string kUsbTerminal =
    "{\"replies\":[{\"kind\":\"usb_discovery\",\"sn\":\"USB-1\",\"model\":\"T650\",\"services\":[" +
    Service("USB-1", "svc-usb") + "]}]}";

// The port list the monitor sees, and who asked for it when.
class PortList {
 public:
  void set(std::vector<std::string> ports) {
    std::lock_guard<std::mutex> hold(lock_);
    ports_ = std::move(ports);
  }
  // The next listing made on another thread than the first caller's blocks until released.
  void blockFirstThread() {
    std::lock_guard<std::mutex> hold(lock_);
    blocking_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      blocking_ = false;
    }
    changed_.notify_all();
  }
  bool firstThreadBlocked() {
    std::lock_guard<std::mutex> hold(lock_);
    return blocked_;
  }
  std::vector<std::pair<std::thread::id, Clock::time_point>> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

  bool list(std::vector<tb::link::UsbSerialDevice>* out) {
    std::unique_lock<std::mutex> hold(lock_);
    calls_.emplace_back(std::this_thread::get_id(), Clock::now());
    if (blocking_ && (first_ == std::thread::id() || first_ == std::this_thread::get_id())) {
      first_ = std::this_thread::get_id();
      blocked_ = true;
      changed_.wait(hold, [this] { return !blocking_; });
    }
    for (const std::string& port : ports_) out->push_back({"USB\\VID_0403&PID_6001\\TEST", port});
    return true;
  }
  std::thread::id firstThread() {
    std::lock_guard<std::mutex> hold(lock_);
    return first_;
  }

 private:
  std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  std::vector<std::string> ports_;
  std::vector<std::pair<std::thread::id, Clock::time_point>> calls_;
  bool blocking_ = false, blocked_ = false;
  std::thread::id first_;
};

// Device notifications the test raises by hand (an eventfd), or a source that fails.
class HandNotifications {
 public:
  HandNotifications() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~HandNotifications() { ::close(fd_); }
  void raise() {
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  tb::DeviceNotificationOpener opener(bool failing = false) {
    return [this, failing](std::string*) -> std::unique_ptr<tb::DeviceNotificationSource> {
      return std::make_unique<Source>(::dup(fd_), failing);
    };
  }

 private:
  class Source : public tb::DeviceNotificationSource {
   public:
    Source(int fd, bool failing) : fd_(fd), failing_(failing) {}
    ~Source() override { ::close(fd_); }
    int descriptor() const override { return fd_; }
    int Drain() override {
      uint64_t count = 0;
      if (failing_) return -1;
      return ::read(fd_, &count, sizeof count) == sizeof count ? static_cast<int>(count) : 0;
    }

   private:
    int fd_;
    bool failing_;
  };
  int fd_;
};

tb::DeviceNotificationOpener NoNotifications() {
  return [](std::string* reason) -> std::unique_ptr<tb::DeviceNotificationSource> {
    *reason = "none in this test";
    return nullptr;
  };
}

// Today's log file in dir.
std::string TodaysLog(const std::string& dir) {
  const tb::LocalTime now = tb::LocalNow();
  char file[64];
  std::snprintf(file, sizeof file, "/Log%04d%02d%02d.txt", now.year, now.month, now.day);
  return tbtest::ReadFile(dir + file);
}

std::vector<std::string> Probes(const SimTerminal& sim) {
  std::vector<std::string> probes;
  for (const std::string& line : sim.records())
    if (JsonString(line, "marker") == "/*discover*/") probes.push_back(line);
  return probes;
}

class UsbMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDiscoveryState();
    tb::CopyText(g_localSN, "REGISTER-1");
    tb::link::SetUsbSerialEnumerator([this](std::vector<tb::link::UsbSerialDevice>* out) { return ports_.list(out); });
    tb::SetDeviceNotificationOpener(NoNotifications());
  }
  void TearDown() override {
    ports_.release();
    g_serialPortMonitor.StopMonitor();
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
    tb::SetDeviceNotificationOpener(nullptr);
    ResetDiscoveryState();
  }

  // Starts the monitor on the simulated terminal's port and waits until the window lists it.
  void DiscoverTerminal(SimTerminal& sim, TerminalWindow& window) {
    ASSERT_TRUE(sim.ready());
    ports_.set({sim.ptyName()});
    ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
    ASSERT_TRUE(window.waitFor(1, 10000));
  }

  // A second USB serial device appears right after a periodic listing, so the next one is two
  // seconds away (the worst moment); the first port stays the first. With notifications the
  // system reports the change. Waits for the next probe after the `seen` ones; took: how long
  // after the change it came.
  bool SecondPortAppears(const SimTerminal& sim, size_t seen, HandNotifications* notifications,
                         std::chrono::milliseconds* took) {
    const size_t listings = ports_.calls().size();
    if (!WaitUntil([&] { return ports_.calls().size() > listings; }, 3s)) return false;
    const auto changed = Clock::now();
    ports_.set({sim.ptyName(), "ttyUSB7"});
    if (notifications != nullptr) notifications->raise();
    if (!WaitUntil([&] { return Probes(sim).size() > seen; }, 10s)) return false;
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed);
    return true;
  }

  PortList ports_;
};

TEST_F(UsbMonitorTest, TheTerminalOnTheFirstPortAnswersAndAppearsWithChannelOne) {
  SimTerminal sim("serial", kUsbTerminal);
  TerminalWindow window;
  DiscoverTerminal(sim, window);

  const auto received = window.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].wParam, kTerminalFound);
  EXPECT_EQ(received[0].record.commType, 1);
  EXPECT_STREQ(received[0].record.sn, kTerminalSn);
  EXPECT_EQ(std::string(received[0].record.serialPort), sim.ptyName());
  ASSERT_EQ(received[0].record.services.size(), 1u);
  EXPECT_STREQ(received[0].record.services[0].serviceId, "svc-usb");

  const StoredTerminal stored = Stored(kTerminalSn);
  EXPECT_TRUE(stored.discovered);
  EXPECT_EQ(stored.channel, "1");
  EXPECT_EQ(stored.address, sim.ptyName());
  EXPECT_EQ(stored.serviceIds, std::vector<std::string>{"svc-usb"});

  // The probe: this register's USB exchange document, framed and signed as the terminal checks.
  const auto probes = Probes(sim);
  ASSERT_FALSE(probes.empty());
  EXPECT_NE(probes[0].find("\"check_ok\": true"), std::string::npos) << probes[0];
  EXPECT_NE(probes[0].find("\"signature_ok\": true"), std::string::npos) << probes[0];
  const std::string payload = JsonString(probes[0], "payload");
  for (const char* member : {"\"address\":\"USB\"", "\"parameter\":\"usb\"", "\"sn\":\"REGISTER-1\"",
                             "\"model\":\"ZezIRU\"", "\"requireResponse\":true"})
    EXPECT_NE(payload.find(member), std::string::npos) << member << " in " << payload;
  EXPECT_EQ(g_usbPortCount.load(), 1);
}

TEST_F(UsbMonitorTest, WithoutNotificationsAPortCountChangeProbesAgainWithinTwoSeconds) {
  SimTerminal sim("serial", kUsbTerminal);
  TerminalWindow window;
  DiscoverTerminal(sim, window);
  const size_t seen = Probes(sim).size();

  std::chrono::milliseconds took{};
  ASSERT_TRUE(SecondPortAppears(sim, seen, nullptr, &took));
  // Two seconds of polls (20 of 100 ms while a terminal is listed) and the probe's own time.
  RecordProperty("probe_after_change_ms", static_cast<int>(took.count()));
  EXPECT_LT(took, tbtest::PatientLimit(2500ms)) << "the new probe came " << took.count() << " ms after the change";
  EXPECT_TRUE(WaitUntil([] { return g_usbPortCount.load() == 2; }, 1s));
  // The terminal answers again, but a listed terminal is not offered twice.
  window.waitFor(2, 500);
  EXPECT_EQ(window.received().size(), 1u);
}

TEST_F(UsbMonitorTest, ANotificationListsThePortsAtOnce) {
  HandNotifications notifications;
  tb::SetDeviceNotificationOpener(notifications.opener());
  SimTerminal sim("serial", kUsbTerminal);
  TerminalWindow window;
  DeviceChangeListener listener;
  DiscoverTerminal(sim, window);
  const size_t seen = Probes(sim).size();

  std::chrono::milliseconds took{};
  ASSERT_TRUE(SecondPortAppears(sim, seen, &notifications, &took));
  RecordProperty("probe_after_notification_ms", static_cast<int>(took.count()));
  EXPECT_LT(took, tbtest::PatientLimit(1000ms)) << "the new probe came " << took.count() << " ms after the notification";

  // Windows registered for device notifications hear of the change too.
  EXPECT_TRUE(tb::ui::PumpMessagesUntil([&] { return listener.changes() > 0; }, tbtest::PatientLimit(1s)));
}

TEST_F(UsbMonitorTest, RemovingThePortClosesTheSerialLink) {
  SimTerminal sim("serial", kUsbTerminal);
  TerminalWindow window;
  DiscoverTerminal(sim, window);
  // The probe gives the port back once its answer came; a link that a plain send opened stays.
  ASSERT_TRUE(WaitUntil([] { return tb::link::CurrentSerial() == nullptr; }, 5s));
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_SERIAL;
  tb::CopyText(channel.portName, sim.ptyName());
  ASSERT_EQ(tb::link::OpenSerialPort(&channel), 0);

  const auto removed = Clock::now();
  ports_.set({});
  ASSERT_TRUE(WaitUntil([] { return tb::link::CurrentSerial() == nullptr; }, 5s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed);
  RecordProperty("closed_after_removal_ms", static_cast<int>(took.count()));
  EXPECT_LT(took, tbtest::PatientLimit(2500ms)) << "closed " << took.count() << " ms after the removal";
  EXPECT_TRUE(WaitUntil([] { return g_usbPortCount.load() == 0; }, 3s));
  // No port: nothing more is written anywhere.
  const size_t probes = Probes(sim).size();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(Probes(sim).size(), probes);
}

// Port names are kept whole (ttyUSB10 is not ttyUSB1); a name that cannot be kept whole in the
// terminal's record is not probed at all.
TEST_F(UsbMonitorTest, PortNamesAreProbedWhole) {
  tbtest::TempDir logDir;
  tbtest::ScopedCurrentDir inLogDir(logDir.path());
  HandNotifications notifications;  // so this log does not already say that there are none
  tb::SetDeviceNotificationOpener(notifications.opener());
  SetLogEnabled(true);
  ports_.set({"ttyUSB10"});
  ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
  ASSERT_TRUE(WaitUntil([&] { return ports_.calls().size() >= 2; }, 3s));
  g_serialPortMonitor.StopMonitor();
  ports_.set({"ttyUSB0123456789"});
  ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
  const size_t listings = ports_.calls().size();
  ASSERT_TRUE(WaitUntil([&] { return ports_.calls().size() >= listings + 2; }, 3s));
  g_serialPortMonitor.StopMonitor();
  SetLogEnabled(false);

  const std::string log = TodaysLog(logDir.path());
  EXPECT_NE(log.find("USB_DiscoveryBuf(ttyUSB10):"), std::string::npos);
  EXPECT_EQ(log.find("USB_DiscoveryBuf(ttyUSB1):"), std::string::npos);
  EXPECT_NE(log.find("ttyUSB0123456789 is too long"), std::string::npos);
  EXPECT_EQ(log.find("USB_DiscoveryBuf(ttyUSB0123456"), std::string::npos);
}

// Every kind of notification source, the system's own included: starts and stops are prompt,
// leave no thread behind, and a missing source is said once in the log.
TEST_F(UsbMonitorTest, StartsAndStopsCleanlyWithAndWithoutNotifications) {
  tbtest::TempDir logDir;
  tbtest::ScopedCurrentDir inLogDir(logDir.path());
  HandNotifications hand;
  const struct {
    const char* name;
    tb::DeviceNotificationOpener opener;
  } sources[] = {
      {"the system's (netlink, where available)", nullptr},
      {"none", NoNotifications()},
      {"a working source", hand.opener()},
      {"a source that fails", hand.opener(true)},
  };
  SetLogEnabled(true);
  // A first cycle, so threads the system starts once (a sanitizer's) are already counted.
  ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
  g_serialPortMonitor.StopMonitor();
  const int threadsBefore = ThreadCount();
  for (const auto& source : sources) {
    tb::SetDeviceNotificationOpener(source.opener);
    for (int cycle = 0; cycle < 5; ++cycle) {
      ASSERT_TRUE(g_serialPortMonitor.StartMonitor()) << source.name;
      EXPECT_TRUE(g_serialPortMonitor.IsRunning());
      std::this_thread::sleep_for(50ms);
      hand.raise();
      const auto stopping = Clock::now();
      EXPECT_TRUE(g_serialPortMonitor.StopMonitor());
      EXPECT_LT(Clock::now() - stopping, tbtest::PatientLimit(1s)) << source.name;
      EXPECT_FALSE(g_serialPortMonitor.running());
      EXPECT_FALSE(g_serialPortMonitor.IsRunning());
    }
    EXPECT_EQ(ThreadCount(), threadsBefore) << source.name;
  }
  SetLogEnabled(false);
  const std::string log = TodaysLog(logDir.path());
  size_t said = 0;
  for (size_t at = log.find("USB device notifications are not available"); at != std::string::npos;
       at = log.find("USB device notifications are not available", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << log;
}

// A stop that times out leaves the earlier thread to end on its own; a new start must not revive
// it, so only the new thread goes on listing ports.
TEST_F(UsbMonitorTest, ARestartAfterATimedOutStopDoesNotReviveTheEarlierThread) {
  ports_.blockFirstThread();
  ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
  ASSERT_TRUE(WaitUntil([&] { return ports_.firstThreadBlocked(); }, 3s));
  const auto stopping = Clock::now();
  g_serialPortMonitor.StopMonitor();
  EXPECT_GE(Clock::now() - stopping, 1900ms);  // the stop waited its 2000 ms and went on
  ASSERT_TRUE(g_serialPortMonitor.StartMonitor());
  const std::thread::id earlier = ports_.firstThread();
  ports_.release();

  const size_t callsAtRelease = ports_.calls().size();
  std::this_thread::sleep_for(1500ms);
  std::set<std::thread::id> listers;
  const auto calls = ports_.calls();
  for (size_t i = callsAtRelease; i < calls.size(); ++i) listers.insert(calls[i].first);
  EXPECT_EQ(listers.count(earlier), 0u) << "the earlier thread went on listing ports";
  EXPECT_EQ(listers.size(), 1u);
  EXPECT_TRUE(g_serialPortMonitor.running());
}

}  // namespace
