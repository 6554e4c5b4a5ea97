// The USB serial port list over an injected enumerator, and the check before a serial send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "link_test_support.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "sim_terminal.h"

using namespace tb::link;

namespace {

class UsbPorts : public ::testing::Test {
 protected:
  void Present(std::vector<UsbSerialDevice> devices, bool ok = true) {
    SetUsbSerialEnumerator([devices, ok](std::vector<UsbSerialDevice>* out) {
      *out = devices;
      return ok;
    });
  }
  void TearDown() override {
    SetUsbSerialEnumerator(nullptr);
    CloseSerialPort();
    g_SelectedTerminal = ST_TerminalInfo{};
  }
  static std::vector<std::string> List(int* count) {
    char buffer[kPortListBuffer] = {};
    *count = EnumUsbSerialPorts(buffer);
    std::vector<std::string> names;
    for (const char* p = buffer; *p != '\0' && p < buffer + kPortListBuffer; p += std::strlen(p) + 1) names.push_back(p);
    return names;
  }
};

}  // namespace

TEST_F(UsbPorts, ListsOnlyKnownTerminalsByTheirIds) {
  Present({{"USB\\VID_0403&PID_6001\\A1", "ttyUSB0"},
           {"USB\\VID_18D1&PID_0FFF\\B2", "ttyUSB1"},  // the table spells this one in lower case
           {"USB\\VID_1234&PID_5678\\C3", "ttyUSB2"},
           {"USB\\VID_2C7C&PID_6002\\D4", "ttyACM0"}});
  int count = 0;
  EXPECT_EQ(List(&count), (std::vector<std::string>{"ttyUSB0", "ttyACM0"}));
  EXPECT_EQ(count, 2);

  Present({});
  EXPECT_TRUE(List(&count).empty());
  EXPECT_EQ(count, 0);
  Present({}, false);
  List(&count);
  EXPECT_EQ(count, -1);
}

TEST_F(UsbPorts, TheListStopsAtItsBuffer) {
  std::vector<UsbSerialDevice> many;
  for (int i = 0; i < 80; ++i) many.push_back({"VID_0403&PID_6001", "ttyUSB" + std::to_string(i)});
  Present(many);
  int count = 0;
  const auto names = List(&count);
  size_t bytes = 0;
  for (const auto& n : names) bytes += n.size() + 1;
  EXPECT_LE(bytes, static_cast<size_t>(kPortListBuffer));
  EXPECT_EQ(count, static_cast<int>(names.size()));
  EXPECT_GT(count, 50);
}

TEST_F(UsbPorts, PresenceCheckClosesTheLinkAndForgetsChoicesWhenThePortIsGone) {
  CSettingDB* settings = CSettingDB::GetInstance();
  ASSERT_NE(settings, nullptr);
  tb::CopyText(g_currentServiceType, "Purchase");
  auto remembered = [settings] {
    return settings->SelectRememberServiceUnique("T-9", "Purchase", "pkg", "svc") == 0;
  };
  ASSERT_EQ(settings->InsertRememberService("T-9", "Purchase", "pkg", "svc", "", "2", "1700000000000"), 0);
  ASSERT_EQ(settings->InsertRememberService("T-9", "Refund", "pkg", "svc", "", "2", "1700000000000"), 0);
  ASSERT_TRUE(remembered());
  linktest::SimTerminal sim("serial", R"({"replies": [{"reply": "<R/>"}]})");
  ASSERT_TRUE(sim.ready());
  Present({{"USB\\VID_0403&PID_6001\\A1", sim.ptyName()}});

  g_SelectedTerminal.commType = COMM_TYPE_LAN;
  EXPECT_TRUE(IsSerialPortPresent("anything"));
  g_SelectedTerminal.commType = COMM_TYPE_SERIAL;
  EXPECT_TRUE(IsSerialPortPresent(sim.ptyName().c_str()));
  EXPECT_TRUE(remembered());

  const ST_CommChannel channel = linktest::SerialChannel(sim.ptyName());
  ASSERT_EQ(OpenSerialPort(&channel), 0);
  Present({});
  EXPECT_FALSE(IsSerialPortPresent(sim.ptyName().c_str()));
  EXPECT_EQ(CurrentSerial(), nullptr);
  EXPECT_FALSE(remembered());
  EXPECT_EQ(settings->SelectRememberServiceUnique("T-9", "Refund", "pkg", "svc"), 0);  // other types stay

  g_SelectedTerminal.commType = COMM_TYPE_NONE;
  EXPECT_FALSE(IsSerialPortPresent(sim.ptyName().c_str()));
  settings->ClearRememberService();
  g_currentServiceType[0] = '\0';
}

TEST_F(UsbPorts, TheSystemEnumeratorRuns) {
  // Whatever this machine has attached: the call succeeds and lists only tty devices.
  std::vector<UsbSerialDevice> devices;
  EXPECT_TRUE(EnumerateUdevSerialDevices(&devices));
  for (const auto& d : devices) EXPECT_TRUE(IsKernelPortName(d.portName.c_str())) << d.portName;
}
