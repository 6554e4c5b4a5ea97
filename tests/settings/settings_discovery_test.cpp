// Discovery through the settings object against the simulated terminal: on the LAN in the loopback
// block 127.R.81.0/24 (R the run's; the library on .1, the terminal on .2), and on a pseudo-terminal that the
// injected port list shows as the first USB serial port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../link/sim_terminal.h"
#include "discovery/installation_constants.h"
#include "discovery/lan_discovery.h"
#include "discovery/local_address.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/terminal_handover.h"
#include "discovery_fixture.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "platform/device_notifications.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "store/setting_db.h"
#include "tallybrook/tallybrook.h"
#include "loopback.h"
#include "test_support.h"

namespace {

using namespace discoverytest;
using namespace std::chrono_literals;
using linktest::SimTerminal;

constexpr char kConstant[] = "271828";
const std::string kLibraryAddress = tbtest::Loopback("127.0.81.1");
const std::string kTerminalAddress = tbtest::Loopback("127.0.81.2");

// Every discovery report the host received, with the thread it came on.
struct Report {
  std::vector<ST_DiscoverDeviceInfo> devices;
  int count;
  std::thread::id thread;
};
std::mutex g_reportsLock;  // guards g_reports
std::vector<Report> g_reports;

void OnTerminals(ST_DiscoverDeviceInfo* devices, int* count) {
  std::lock_guard<std::mutex> hold(g_reportsLock);
  g_reports.push_back({{devices, devices + *count}, *count, std::this_thread::get_id()});
}

std::vector<Report> Reports() {
  std::lock_guard<std::mutex> hold(g_reportsLock);
  return g_reports;
}

// The stop reports a found terminal once the store holds it too: it is listed before it is stored,
// and a stop in between would report nothing.
bool FoundAndStored(const char* sn) { return PendingTerminalCount() == 1 && Stored(sn).discovered; }

class SettingsDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDiscoveryState();
    confPath_ = WriteInstallationConstants(kConstant);
    tb::CopyText(g_localSN, "REGISTER-1");
    // No stored local setting: the stored channel is the LAN.
    ASSERT_EQ(0, CSettingDB::GetInstance()->database().LockedWrite("DELETE FROM local_setting;"));
    {
      std::lock_guard<std::mutex> hold(g_reportsLock);
      g_reports.clear();
    }
    settings_ = CreateRetailerSettingManager();
    ASSERT_NE(nullptr, settings_);
  }
  void TearDown() override {
    g_udpServer.StopLANThread();
    g_serialPortMonitor.StopMonitor();
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
    tb::SetDeviceNotificationOpener(nullptr);
    DestroyRetailerSettingManager(settings_);
    ResetDiscoveryState();
    std::remove(confPath_.c_str());
  }

  bool Start() {
    const ST_DiscoverDeviceInfo_Callback_Func callback = {OnTerminals};
    return RetailerSettingManager_startDiscoverServices(settings_, callback);
  }

  std::string confPath_;
  CRetailerSettingManager* settings_ = nullptr;
};

TEST_F(SettingsDiscoveryTest, TheAnnouncingTerminalIsReportedOnceAtEachStop) {
  SetLanTestAddress(kLibraryAddress);
  ASSERT_TRUE(Start());
  SimTerminal sim("discovery",
                  std::string("{\"constant\":\"") + kConstant + "\",\"sn\":\"SIM-1\",\"model\":\"T650\"," +
                      "\"announce\":{\"to\":\"" + kLibraryAddress + "\",\"signature\":\"good\"}}",
                  kTerminalAddress);
  ASSERT_TRUE(sim.ready());
  ASSERT_TRUE(WaitUntil([] { return FoundAndStored("SIM-1"); }, 10s));
  EXPECT_TRUE(Reports().empty());  // nothing is reported before the stop

  ASSERT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  EXPECT_FALSE(g_udpServer.IsRunning());
  ASSERT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(2u, reports.size());
  for (const Report& report : reports) {
    EXPECT_EQ(std::this_thread::get_id(), report.thread);
    ASSERT_EQ(1, report.count);
    const ST_DiscoverDeviceInfo& device = report.devices[0];
    EXPECT_STREQ("SIM-1", device.sn);
    EXPECT_STREQ("T650", device.model);
    EXPECT_EQ(2, device.commType);
    EXPECT_EQ(std::string(kTerminalAddress) + ":8080", device.address);
    EXPECT_STREQ("", device.signature);
  }
}

TEST_F(SettingsDiscoveryTest, WithTheUsbMethodTheTerminalOnTheFirstUsbPortIsReported) {
  SimTerminal sim("serial", "{\"replies\":[{\"kind\":\"usb_discovery\",\"sn\":\"USB-1\",\"model\":\"T650\"}]}");
  ASSERT_TRUE(sim.ready());
  const std::string port = sim.ptyName();
  tb::link::SetUsbSerialEnumerator([port](std::vector<tb::link::UsbSerialDevice>* out) {
    out->push_back({"USB\\VID_0403&PID_6001\\TEST", port});
    return true;
  });
  tb::SetDeviceNotificationOpener([](std::string* reason) -> std::unique_ptr<tb::DeviceNotificationSource> {
    *reason = "none in this test";
    return nullptr;
  });
  ASSERT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, CONNECTION_METHOD_USB));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([] { return FoundAndStored("USB-1"); }, 10s));
  ASSERT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  EXPECT_FALSE(g_serialPortMonitor.IsRunning());
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(1u, reports.size());
  ASSERT_EQ(1, reports[0].count);
  EXPECT_STREQ("USB-1", reports[0].devices[0].sn);
  EXPECT_EQ(1, reports[0].devices[0].commType);
  EXPECT_EQ(port, reports[0].devices[0].serialPort);
}

TEST_F(SettingsDiscoveryTest, AStartThatCannotRunDiscoverySaysSo) {
  SetLanTestAddress(kLibraryAddress);
  // Without readable installation constants nothing is announced or answered.
  std::remove(confPath_.c_str());
  tbtest::WriteFile(confPath_, "[discovery]\nAnnouncementConstant = twelve\n");
  EXPECT_FALSE(Start());
  EXPECT_FALSE(g_udpServer.IsRunning());
}

}  // namespace
