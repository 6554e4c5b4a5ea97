// The find-device request: its text against a golden file written from the wire format, what
// each kind of terminal record gives, and the request on both channels of the simulated terminal.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../link/sim_terminal.h"
#include "discovery/find_device.h"
#include "discovery_fixture.h"
#include "exchange/link/serial_link.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "test_support.h"

namespace {

using namespace discoverytest;
using linktest::JsonString;
using linktest::SimTerminal;

constexpr int64_t kNow = 1800000000123;  // 2027-01-15T08:00:00.123 UTC

ST_TerminalInfo Terminal(int commType, const char* address, const char* serialPort = "") {
  ST_TerminalInfo t{};
  t.commType = commType;
  tb::CopyText(t.sn, "T-1");
  tb::CopyText(t.address, address);
  tb::CopyText(t.serialPort, serialPort);
  ST_ServiceEntry service{};
  tb::CopyText(service.packageName, "com.pay");
  t.services.push_back(service);
  return t;
}

// The request with its exchange identification (32 lowercase hexadecimal digits, new for every
// request) replaced by {{XchgId}}; unchanged when there is no such identification.
std::string WithoutExchangeId(std::string request) {
  const std::string open = "<XchgId>";
  const size_t at = request.find(open);
  if (at == std::string::npos || request.size() < at + open.size() + 32) return request;
  const std::string id = request.substr(at + open.size(), 32);
  if (id.find_first_not_of("0123456789abcdef") != std::string::npos) return request;
  return request.replace(at + open.size(), 32, "{{XchgId}}");
}

class FindDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    savedZone_ = zone != nullptr ? zone : "";
    hadZone_ = zone != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    tb::SetClockForTest([] { return kNow; });
    tb::CopyText(g_localSN, "REGISTER-1");
  }
  void TearDown() override {
    tb::SetClockForTest(nullptr);
    if (hadZone_) setenv("TZ", savedZone_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    tb::link::CloseSerialPort();
  }

  std::string savedZone_;
  bool hadZone_ = false;
};

TEST_F(FindDeviceTest, TheRequestPostedToTheTerminalEqualsItsGolden) {
  SimTerminal sim("http", "", "127.0.0.62");
  ASSERT_TRUE(sim.ready());
  const std::string address = sim.host() + ":" + std::to_string(sim.port());
  EXPECT_EQ(SendFindDevice(Terminal(2, address.c_str())), 0);
  const auto posted = sim.records();
  ASSERT_EQ(posted.size(), 1u);
  const std::string body = JsonString(posted[0], "body");
  EXPECT_EQ(WithoutExchangeId(body), tbtest::ReadFile(tbtest::SourceDir() + "/tests/golden/discovery/find_device.xml"));
  // The report travels with its double quotes as they are.
  EXPECT_NE(body.find("<MsgCntt>{\"data\":{\"hasShow\":false,"), std::string::npos);
}

TEST_F(FindDeviceTest, ValuesFromATerminalAreEscapedAndTheDocumentStaysWellFormed) {
  ST_TerminalInfo t = Terminal(2, "127.0.0.1:8080");
  tb::CopyText(t.sn, "A&B<C>");
  tb::CopyText(t.services[0].packageName, "com.</PkgName>");
  tb::CopyText(g_localSN, "SN\"1");
  std::vector<char> out(kFindDeviceBufferSize);
  ASSERT_TRUE(PackFindDevice(t, out.data(), out.size()));
  const std::string text(out.data());
  EXPECT_NE(text.find("<RcptPty><Id>A&amp;B&lt;C&gt;</Id><PkgName>com.&lt;/PkgName&gt;</PkgName>"),
            std::string::npos);
  EXPECT_NE(text.find("\"sn\":\"SN\\\"1\""), std::string::npos);  // still one JSON text
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  xmlFreeDoc(doc);
}

TEST_F(FindDeviceTest, ResultsByTerminalRecord) {
  const struct {
    const char* name;
    ST_TerminalInfo terminal;
    int result;
  } cases[] = {
      {"USB without port", Terminal(1, "", ""), -1},
      {"LAN without address", Terminal(2, ""), -1},
      {"LAN address without port", Terminal(2, "192.168.1.30"), -2},
      {"LAN port 0", Terminal(2, "127.0.0.1:0"), -2},
      {"LAN port not a number", Terminal(2, "127.0.0.1:http"), -2},
      {"LAN port with trailing text", Terminal(2, "127.0.0.1:80x"), -2},
      {"LAN port above 65535", Terminal(2, "127.0.0.1:65536"), -2},
      {"LAN empty port", Terminal(2, "127.0.0.1:"), -2},
      {"no channel", Terminal(0, "127.0.0.1:8080", "ttyUSB0"), -3},
      {"Bluetooth address", Terminal(3, "127.0.0.1:8080", "ttyUSB0"), -3},
  };
  for (const auto& c : cases) EXPECT_EQ(SendFindDevice(c.terminal), c.result) << c.name;
}

// Only an exchange that succeeded with an answer counts as answered; a failed one whose buffer
// holds the transport's error text or the terminal's error body does not.
TEST_F(FindDeviceTest, OnlyASuccessfulExchangeWithAnAnswerCounts) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"an error status with a body", "{\"replies\":[{\"status\":500,\"body\":\"busy\"}]}"},
      {"an empty answer", "{\"replies\":[{\"body\":\"\"}]}"},
  };
  for (const auto& c : cases) {
    SimTerminal sim("http", c.script, "127.0.0.62");
    ASSERT_TRUE(sim.ready()) << c.name;
    const std::string address = sim.host() + ":" + std::to_string(sim.port());
    EXPECT_EQ(SendFindDevice(Terminal(2, address.c_str())), -3) << c.name;
    EXPECT_EQ(sim.records().size(), 1u) << c.name;
  }
  // Nobody listens: the transport fails and its error text fills the buffer.
  std::string closed;
  {
    SimTerminal sim("http", "", "127.0.0.62");
    ASSERT_TRUE(sim.ready());
    closed = sim.host() + ":" + std::to_string(sim.port());
  }
  EXPECT_EQ(SendFindDevice(Terminal(2, closed.c_str())), -3);
}

TEST_F(FindDeviceTest, AUsbTerminalGetsTheRequestFramedAndTheResultIsNoAnswer) {
  SimTerminal sim("serial", "{\"replies\":[{\"silent\":true}]}");
  ASSERT_TRUE(sim.ready());
  EXPECT_EQ(SendFindDevice(Terminal(1, "", sim.ptyName().c_str())), -3);
  ASSERT_TRUE(sim.waitForRecords(1, 5000));
  const std::string frame = sim.records()[0];
  EXPECT_EQ(JsonString(frame, "marker"), "/*caspReq*/");
  EXPECT_NE(frame.find("\"check_ok\": true"), std::string::npos);
  EXPECT_EQ(WithoutExchangeId(JsonString(frame, "payload")),
            tbtest::ReadFile(tbtest::SourceDir() + "/tests/golden/discovery/find_device.xml"));
}

}  // namespace
