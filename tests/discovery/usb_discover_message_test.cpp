// The answers of USB terminals: a "/*discover*/" document from a port becomes a stored terminal on
// channel "1" and is offered once to the listening window.
#include <gtest/gtest.h>

#include <string>

#include "discovery/terminal_handover.h"
#include "discovery/usb_discover_message.h"
#include "discovery_fixture.h"
#include "exchange/link/link_hooks.h"
#include "runtime/host_config.h"

namespace {

using namespace discoverytest;

// Feeds terminal answers to the USB discovery handler, directly or through the serial link, and
// checks both places they end up: the stored rows, and the message to the window or, with no
// window, the pending list. A test that expects messages creates its TerminalWindow before
// handling the answer, since its presence decides which way the terminal goes. Store, window and
// requested service are shared across the process, so the fixture resets discovery state around
// each test.
class UsbDiscoverMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDiscoveryState(); }
  void TearDown() override { ResetDiscoveryState(); }

  // The service id is built from the serial number, so "U-1" offers "svc-U-1" and a stored id can
  // be traced to its terminal.
  static std::string Answer(const std::string& sn) {
    return TerminalDocument(sn, "USB", "[" + Service(sn, "svc-" + sn) + "]", "{\"parameter\":\"usb\"}");
  }
  static bool Handle(const std::string& doc, const char* port = "ttyUSB10") {
    return HandleUsbDiscoverMessage(doc.data(), static_cast<int>(doc.size()), port);
  }
};

TEST_F(UsbDiscoverMessageTest, RefusedAnswersKeepNothing) {
  // A marker outside the lengths used here, so that a row can pass a false length such as -5
  // straight through while the others use the document's size.
  constexpr int kOwnLength = 1 << 30;
  const std::string good = Answer("U-1");
  const struct {
    const char* name;
    std::string doc;
    const char* port;
    int length;  // kOwnLength: the document's own
  } cases[] = {
      {"no JSON", "{\"sn\":", "ttyUSB0", kOwnLength},
      {"no serial number", TerminalDocument("", "USB"), "ttyUSB0", kOwnLength},
      {"empty", "", "ttyUSB0", kOwnLength},
      {"a negative length", good, "ttyUSB0", -5},
      {"no port", good, nullptr, kOwnLength},
      {"a port name the record cannot hold whole", good, "ttyUSB0123456789", kOwnLength},
  };
  TerminalWindow window;
  for (const auto& c : cases) {
    const int length = c.length == kOwnLength ? static_cast<int>(c.doc.size()) : c.length;
    EXPECT_FALSE(HandleUsbDiscoverMessage(c.doc.data(), length, c.port)) << c.name;
  }
  // Gives a message posted by mistake time to arrive; checking at once could pass too early.
  window.waitFor(1, 100);
  EXPECT_TRUE(window.received().empty());
  // The rows with a bad length or port all carry U-1, so this one lookup covers them.
  EXPECT_FALSE(Stored("U-1").discovered);
}

TEST_F(UsbDiscoverMessageTest, AnAnswerIsStoredOnChannelOneAndOfferedOnce) {
  TerminalWindow window;
  ASSERT_TRUE(Handle(Answer("U-1")));
  ASSERT_TRUE(Handle(Answer("U-1")));  // the next probe's answer
  // Waits for two messages though one is expected, so that a repeated offer would be caught by the
  // size check.
  window.waitFor(2, 200);
  const auto received = window.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].wParam, kTerminalFound);
  EXPECT_EQ(received[0].record.commType, 1);
  EXPECT_STREQ(received[0].record.serialPort, "ttyUSB10");  // the whole name
  const StoredTerminal stored = Stored("U-1");
  EXPECT_EQ(stored.channel, "1");
  EXPECT_EQ(stored.address, "ttyUSB10");
  EXPECT_EQ(stored.serviceIds, std::vector<std::string>{"svc-U-1"});
}

TEST_F(UsbDiscoverMessageTest, WhileAServiceIsRequestedOnlyItsUsableServicesAreOffered) {
  // With a service type requested, the same answer reaches the window as kTerminalService instead
  // of kTerminalFound.
  WriteDiscoveryServiceType("Purchase");
  TerminalWindow window;
  ASSERT_TRUE(Handle(Answer("U-1")));
  window.waitFor(2, 200);
  const auto received = window.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].wParam, kTerminalService);
}

TEST_F(UsbDiscoverMessageTest, WithoutWindowTheTerminalWaitsInThePendingList) {
  ASSERT_TRUE(Handle(Answer("U-1")));
  // The limit of 10 leaves room for surplus entries, so the size check would notice a duplicate.
  const auto pending = CopyPendingTerminals(10);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].commType, 1);
  EXPECT_STREQ(pending[0].serialPort, "ttyUSB10");
}

// The serial link hands its "/*discover*/" frames to the handler from loading on; once withdrawn
// (as at unloading) they are dropped.
TEST_F(UsbDiscoverMessageTest, TheSerialLinkHandsOnDiscoverFramesUntilWithdrawn) {
  const std::string first = Answer("U-1"), second = Answer("U-2");
  tb::link::DeliverDiscoveryFrame({"/*discover*/", first.c_str(), static_cast<int>(first.size()), "ttyACM0"});
  EXPECT_EQ(Stored("U-1").address, "ttyACM0");
  WithdrawUsbDiscoverReceiver();
  tb::link::DeliverDiscoveryFrame({"/*discover*/", second.c_str(), static_cast<int>(second.size()), "ttyACM0"});
  // Puts the receiver back before the test ends, so that the withdrawal does not carry over into
  // later tests.
  InstallUsbDiscoverReceiver();
  EXPECT_FALSE(Stored("U-2").discovered);
}

}  // namespace
