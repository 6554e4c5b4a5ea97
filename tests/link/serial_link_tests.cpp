// The serial link against the simulated serial terminal on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "exchange/link/serial_frame.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/serial_port.h"
#include "link_test_support.h"
#include "exchange/remember_info.h"
#include "runtime/log.h"
#include "test_support.h"
#include "runtime/process_objects.h"
#include "sim_terminal.h"
#include "tallybrook/tallybrook_link.h"

using namespace linktest;
using namespace tb::link;

namespace {

const std::string kRequest = "<?xml version=\"1.0\"?><Document><XchgId>abc123</XchgId></Document>";

std::string Script(const std::string& step) { return "{\"replies\": [" + step + "]}"; }

class SerialLink : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseSerialPort();
  }
  bool Send(const SimTerminal& sim, const std::string& payload = kRequest) {
    const ST_CommChannel channel = SerialChannel(sim.ptyName());
    return SendSerialMessage(&channel, kMarkerCaspRequest, payload.data(), static_cast<int>(payload.size())) == 1;
  }
  Deliveries deliveries;
};

std::vector<std::string> Texts(const std::vector<Delivery>& all) {
  std::vector<std::string> texts;
  for (const auto& d : all) texts.push_back(d.kind + ":" + d.text);
  return texts;
}

}  // namespace

TEST_F(SerialLink, RequestReachesTheTerminalAndTheReplyTheReceiver) {
  SimTerminal sim("serial", Script(R"({"reply": "<Reply><XchgId>{{XchgId}}</XchgId></Reply>"})"));
  ASSERT_TRUE(sim.ready());
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  const auto got = deliveries.all();
  EXPECT_EQ(got[0].kind, "reply");
  EXPECT_EQ(got[0].text, "<Reply><XchgId>abc123</XchgId></Reply>");
  EXPECT_EQ(got[0].origin, sim.ptyName());
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
  const auto records = sim.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(JsonString(records[0], "marker"), "/*caspReq*/");
  EXPECT_EQ(JsonString(records[0], "payload"), kRequest);
  EXPECT_NE(records[0].find("\"check_ok\": true"), std::string::npos);
}

TEST_F(SerialLink, FaultsOnTheLineAreSurvived) {
  struct Case {
    const char* name;
    const char* step;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"garbage before a frame", R"({"garbage": "0123456789", "reply": "<G/>"})", {"reply:<G/>"}},
      {"two frames in one write",
       R"({"frames": [{"payload": "<One/>"}, {"payload": "<Two/>"}], "together": true})",
       {"reply:<One/>", "reply:<Two/>"}},
      {"one frame over several writes", R"({"reply": "<Split>0123456789</Split>", "pieces": 5})",
       {"reply:<Split>0123456789</Split>"}},
      {"bad ETX then a good frame",
       R"({"frames": [{"payload": "<Bad/>", "fault": "bad_etx"}, {"payload": "<Good/>"}]})", {"reply:<Good/>"}},
      {"bad check byte then a good frame",
       R"({"frames": [{"payload": "<Bad/>", "fault": "bad_lrc"}, {"payload": "<Good/>"}]})", {"reply:<Good/>"}},
      {"corrupt length then a good frame",
       R"({"frames": [{"payload": "<Bad/>", "fault": "corrupt_length"}, {"payload": "<Good/>"}], "together": false})",
       {"reply:<Good/>"}},
      {"discovery document",
       R"({"frames": [{"marker": "/*discover*/", "payload": "{\"sn\":\"T1\"}"}]})", {"discover:{\"sn\":\"T1\"}"}},
  };
  for (const Case& c : cases) {
    Deliveries own;
    SimTerminal sim("serial", Script(c.step));
    ASSERT_TRUE(sim.ready()) << c.name;
    ASSERT_TRUE(Send(sim)) << c.name;
    EXPECT_TRUE(own.waitFor(c.expected.size(), 5000)) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more arrives
    EXPECT_EQ(Texts(own.all()), c.expected) << c.name;
    CloseSerialPort();
  }
}

TEST_F(SerialLink, HangUpEndsTheReceiveThreadAndTheNextSendReopens) {
  SimTerminal sim("serial", Script(R"({"reply": "<R/>"})"));
  ASSERT_TRUE(sim.ready());
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  auto port = CurrentSerial();
  ASSERT_TRUE(port && port->running());
  sim.play(R"({"hangup": true})");
  EXPECT_TRUE(tbtest::WaitUntil("the receive thread to end", [&] { return !port->running(); }));
  // A fresh terminal on the same process: the stale port object is replaced.
  SimTerminal second("serial", Script(R"({"reply": "<Again/>"})"));
  ASSERT_TRUE(Send(second));
  ASSERT_TRUE(deliveries.waitFor(2, 5000));
  EXPECT_EQ(deliveries.all()[1].text, "<Again/>");
}

TEST_F(SerialLink, ExitFromInsideAResultCallbackOnTheReceiveThread) {
  SimTerminal sim("serial", Script(R"({"reply": "<Done/>"})"));
  ASSERT_TRUE(sim.ready());
  g_SelectedTerminal.commType = COMM_TYPE_SERIAL;
  std::strcpy(g_SelectedTerminal.sn, "T-1");
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    g_discoveryList.push_back(ST_TerminalInfo{});
  }
  std::strcpy(g_rememberInfo.sn, "T-1");
  std::atomic<bool> exited{false};
  deliveries.onReply([&] {
    ExitOrvikProcess();
    exited = true;
  });
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  ASSERT_TRUE(tbtest::WaitUntil("the callback's exit to return", [&] { return exited.load(); }));
  EXPECT_EQ(CurrentSerial(), nullptr);
  EXPECT_EQ(g_SelectedTerminal.commType, COMM_TYPE_SERIAL);
  EXPECT_STREQ(g_SelectedTerminal.sn, "");
  EXPECT_STREQ(g_rememberInfo.sn, "");
  EXPECT_STRNE(g_rememberInfo.rememberType, "");  // the remember strategy of the settings
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    EXPECT_TRUE(g_discoveryList.empty());
  }
  // The port is free again at once: a new link opens it.
  deliveries.onReply(nullptr);
  ASSERT_TRUE(Send(sim));
  EXPECT_TRUE(deliveries.waitFor(2, 5000));
  g_SelectedTerminal = ST_TerminalInfo{};
}

// Closing from another thread while the receive thread sits in a long host callback: the close
// returns after its bounded wait, and the thread frees the port object itself once it is done.
TEST_F(SerialLink, CloseDuringALongCallbackLeavesTheThreadToFinish) {
  SimTerminal sim("serial", Script(R"({"reply": "<Slow/>"})"));
  ASSERT_TRUE(sim.ready());
  // The callback lasts until the test has seen the close return: longer than the close's bounded
  // wait however the machine schedules the two threads.
  std::atomic<bool> inCallback{false}, closed{false}, callbackDone{false};
  deliveries.onReply([&] {
    inCallback = true;
    tbtest::WaitUntil("the close to return", [&] { return closed.load(); }, std::chrono::seconds(60));
    callbackDone = true;
  });
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(tbtest::WaitUntil("the reply's callback", [&] { return inCallback.load(); }));
  std::weak_ptr<Serial> port = CurrentSerial();
  CloseSerialPort();
  EXPECT_FALSE(callbackDone);  // the close did not wait for ever
  closed = true;
  EXPECT_EQ(CurrentSerial(), nullptr);
  EXPECT_TRUE(tbtest::WaitUntil("the receive thread to free the port", [&] { return port.expired(); }));
  EXPECT_TRUE(callbackDone);
  EXPECT_TRUE(port.expired());
  deliveries.onReply(nullptr);
}

TEST_F(SerialLink, ExitWithoutAPortChangesNothing) {
  g_SelectedTerminal.commType = COMM_TYPE_SERIAL;
  std::strcpy(g_SelectedTerminal.sn, "T-2");
  std::strcpy(g_rememberInfo.sn, "T-2");
  ExitOrvikProcess();
  EXPECT_STREQ(g_SelectedTerminal.sn, "T-2");
  EXPECT_STREQ(g_rememberInfo.sn, "T-2");
  g_rememberInfo = ST_RememberInfo{};
  g_SelectedTerminal = ST_TerminalInfo{};
}

TEST_F(SerialLink, SendingToAnotherPortClosesTheFirst) {
  SimTerminal first("serial", Script(R"({"reply": "<A/>"})"));
  SimTerminal second("serial", Script(R"({"reply": "<B/>"})"));
  ASSERT_TRUE(first.ready() && second.ready());
  g_SelectedTerminal.commType = COMM_TYPE_LAN;
  std::strcpy(g_SelectedTerminal.sn, "T-3");
  ASSERT_TRUE(Send(first));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  ASSERT_TRUE(Send(second));
  ASSERT_TRUE(deliveries.waitFor(2, 5000));
  EXPECT_STREQ(CurrentSerial()->portName(), second.ptyName().c_str());
  EXPECT_EQ(deliveries.all()[1].origin, second.ptyName());
  EXPECT_STREQ(g_SelectedTerminal.sn, "");  // closing the first link cleared the current terminal
  g_SelectedTerminal = ST_TerminalInfo{};
}

TEST_F(SerialLink, PortNamesAreKernelNamesOnly) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"ttyUSB0", true}, {"ttyACM1", true}, {"pts/3", true},   {"../etc/passwd", false},
               {"..", false},     {"pts/../x", false}, {"pts/", false}, {"usb/tty0", false},
               {"/dev/ttyS0", false}, {"", false},   {".hidden", false}, {"tty S0", false}};
  for (const auto& c : cases) EXPECT_EQ(IsKernelPortName(c.name), c.accepted) << c.name;
  const ST_CommChannel bad = SerialChannel("../../tmp/x");
  EXPECT_EQ(OpenSerialPort(&bad), -3);
  const ST_CommChannel lan = LanChannel("127.0.0.1", 80);
  EXPECT_EQ(OpenSerialPort(&lan), -1);
  EXPECT_EQ(SendSerialMessage(&bad, kMarkerCaspRequest, "x", 1), 0);
  EXPECT_EQ(g_serialOpenFailed.load(), 1);
}

TEST_F(SerialLink, SendAndRecvOnItsOwnPortAndBesideTheReceiveThread) {
  SimTerminal sim("serial", Script(R"({"reply": "<Sync><XchgId>{{XchgId}}</XchgId></Sync>"})"));
  ASSERT_TRUE(sim.ready());
  ST_CommChannel channel = SerialChannel(sim.ptyName());
  std::vector<char> reply(16384, 0);
  int length = -1;
  // No port open: one without receive thread is opened, and kept.
  ASSERT_EQ(SendAndRecvMessage(&channel, "/*caspReq*/", kRequest.c_str(), static_cast<int>(kRequest.size()),
                               reply.data(), &length, false, 3000),
            0);
  EXPECT_STREQ(reply.data(), "<Sync><XchgId>abc123</XchgId></Sync>");
  EXPECT_EQ(length, static_cast<int>(std::strlen(reply.data())));
  ASSERT_NE(CurrentSerial(), nullptr);
  EXPECT_FALSE(CurrentSerial()->threaded());

  // The asynchronous send replaces it by a port with receive thread; a synchronous exchange then
  // takes its reply from that thread, and the reply is not dispatched as well.
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  ASSERT_TRUE(CurrentSerial()->running());
  std::fill(reply.begin(), reply.end(), 0);
  ASSERT_EQ(SendAndRecvMessage(&channel, "/*caspReq*/", kRequest.c_str(), static_cast<int>(kRequest.size()),
                               reply.data(), &length, false, 3000),
            0);
  EXPECT_STREQ(reply.data(), "<Sync><XchgId>abc123</XchgId></Sync>");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deliveries.all().size(), 1u);
  EXPECT_TRUE(CurrentSerial()->running());

  // Close-after: the port object is gone whatever the result.
  ASSERT_EQ(SendAndRecvMessage(&channel, "/*caspReq*/", kRequest.c_str(), static_cast<int>(kRequest.size()),
                               reply.data(), &length, true, 3000),
            0);
  EXPECT_EQ(CurrentSerial(), nullptr);
}

TEST_F(SerialLink, SendAndRecvFailuresGiveMinusOne) {
  SimTerminal silent("serial", Script(R"({"silent": true})"));
  ASSERT_TRUE(silent.ready());
  ST_CommChannel channel = SerialChannel(silent.ptyName());
  std::vector<char> reply(16384, 0);
  int length = -1;
  const std::string msg = "<x/>";
  // Time-out 0: written, not read.
  EXPECT_EQ(SendAndRecvMessage(&channel, "/*caspReq*/", msg.c_str(), 4, reply.data(), &length, false, 0), -1);
  EXPECT_TRUE(silent.waitForRecords(1, 3000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendAndRecvMessage(&channel, "/*caspReq*/", msg.c_str(), 4, reply.data(), &length, true, 300), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(CurrentSerial(), nullptr);
  EXPECT_EQ(length, 0);
  ST_CommChannel empty = SerialChannel("");
  EXPECT_EQ(SendAndRecvMessage(&empty, "/*caspReq*/", msg.c_str(), 4, reply.data(), &length, false, 100), -1);
  ST_CommChannel other{};
  other.commType = COMM_TYPE_BLUETOOTH;
  EXPECT_EQ(SendAndRecvMessage(&other, "/*caspReq*/", msg.c_str(), 4, reply.data(), &length, false, 100), -1);
}

// The receive thread sleeps in the kernel while the line is quiet.
TEST_F(SerialLink, IdleReceiveThreadUsesAlmostNoCpu) {
  SimTerminal sim("serial", Script(R"({"reply": "<R/>"})"));
  ASSERT_TRUE(Send(sim));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  const int tid = CurrentSerial()->readThreadId();
  ASSERT_GT(tid, 0);
  auto ticks = [tid] {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return utime + stime;
  };
  const long before = ticks();
  const auto wall = std::chrono::milliseconds(1500);
  std::this_thread::sleep_for(wall);
  const long used = ticks() - before;
  const double share = static_cast<double>(used) / sysconf(_SC_CLK_TCK) / 1.5;
  EXPECT_LT(share, 0.01) << used << " ticks";
}

// Frames with card data go through the log and the hex dumps masked, both ways on the line.
TEST_F(SerialLink, LogCarriesCardDataMasked) {
  const std::string pan = "4111111111111111";
  SimTerminal sim("serial", Script(R"({"garbage": "xx", "reply": "<Reply><PAN>4111111111111111</PAN></Reply>"})"));
  ASSERT_TRUE(sim.ready());
  tbtest::TempDir dir;
  tbtest::ScopedCurrentDir here(dir.path());
  SetLogEnabled(true);
  ST_CommChannel channel = SerialChannel(sim.ptyName());
  const std::string request = "<Req><PAN>" + pan + "</PAN><Cvv2>123</Cvv2></Req>";
  std::vector<char> reply(16384, 0);
  int length = 0;
  const int result = SendAndRecvMessage(&channel, "/*caspReq*/", request.c_str(), static_cast<int>(request.size()),
                                        reply.data(), &length, true, 3000);
  ASSERT_TRUE(Send(sim, request));
  ASSERT_TRUE(deliveries.waitFor(1, 5000));
  CloseSerialPort();
  SetLogEnabled(false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(reply.data()), "<Reply><PAN>" + pan + "</PAN></Reply>");  // the caller gets it whole
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) log += tbtest::ReadFile(entry.path());
  EXPECT_NE(log.find("<PAN>****************</PAN>"), std::string::npos);
  EXPECT_NE(log.find("SendBuff:"), std::string::npos);
  EXPECT_EQ(log.find(pan), std::string::npos);
  EXPECT_EQ(log.find("34 31 31 31 31 31 31"), std::string::npos);  // nor in a hex dump
}
