// The discovery intake: a document becomes a terminal record, its services replace the stored
// ones and pass the filters, and the terminal is handed to the window or the pending list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "discovery/discovery_intake.h"
#include "discovery/terminal_handover.h"
#include "discovery_fixture.h"
#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"

namespace {

using namespace discoverytest;
using tb::CopyText;

constexpr char kSender[] = "127.0.0.9";
constexpr char kAddress[] = "127.0.0.9:8080";
constexpr int64_t kNow = 1800000000000;

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDiscoveryState();
    tb::SetClockForTest([] { return kNow; });
  }
  void TearDown() override {
    tb::SetClockForTest(nullptr);
    ResetDiscoveryState();
  }

  bool Take(const std::string& doc, ST_TerminalInfo* record, const char* sender = kSender) {
    *record = ST_TerminalInfo{};
    return UnPackDiscoverItem(kIntakeFromExchangeReply, kDiscoveryChannelLan, doc.data(), doc.size(), sender, record);
  }
  bool Take(const std::string& doc) {
    ST_TerminalInfo record;
    return Take(doc, &record);
  }
  std::vector<std::string> AcceptedIds(const std::string& doc) {
    ST_TerminalInfo record;
    std::vector<std::string> ids;
    if (Take(doc, &record))
      for (const auto& s : record.services) ids.emplace_back(s.serviceId);
    return ids;
  }
};

TEST_F(IntakeTest, ReadsEveryMemberIntoTheRecord) {
  const std::string doc =
      "{\"address\":\"127.0.0.9:8080\",\"authTypes\":[\"DCA\",\"PKI\"],\"msgType\":\"exchange\",\"authStatus\":1,"
      "\"code\":\"SUCC\",\"message\":\"successful!\",\"isCommuincationDevice\":true,\"isCommunicationDevice\":false,"
      "\"isP2p\":false,\"isPeripheral\":true,\"MODEL\":\"T650\",\"parameter\":\"http\",\"requireResponse\":false,"
      "\"services\":[],\"signature\":\"ABC\",\"SN\":\"T-1\",\"time\":0}\r\n";
  ST_TerminalInfo r;
  ASSERT_TRUE(Take(doc, &r));
  EXPECT_EQ(r.commType, kDiscoveryChannelLan);
  EXPECT_STREQ(r.sn, "T-1");
  EXPECT_STREQ(r.address, kAddress);
  EXPECT_STREQ(r.model, "T650");
  EXPECT_STREQ(r.parameter, "http");
  EXPECT_STREQ(r.authTypes, "PKI");  // the last element
  EXPECT_STREQ(r.code, "SUCC");
  EXPECT_STREQ(r.message, "successful!");
  EXPECT_STREQ(r.authStatus, "1");
  EXPECT_STREQ(r.isCommunicationDevice, "true");  // only the peers' spelling is read
  EXPECT_STREQ(r.isPeripheral, "true");
  EXPECT_STREQ(r.isP2p, "false");
  EXPECT_STREQ(r.requireResponse, "false");
  EXPECT_STREQ(r.signature, "ABC");
  EXPECT_STREQ(r.time, "1800000000000");  // the moment it was read, whatever the document said
}

TEST_F(IntakeTest, ADocumentWithoutTimeLeavesTheTimeEmpty) {
  ST_TerminalInfo r;
  const std::string doc = "{\"sn\":\"T-1\",\"address\":\"127.0.0.9:8080\"}";
  ASSERT_TRUE(Take(doc, &r));
  EXPECT_STREQ(r.time, "");
}

TEST_F(IntakeTest, TooLongValuesAreCutToTheFieldAndNeverInsideACharacter) {
  ST_TerminalInfo r;
  const std::string model = std::string(62, 'm') + "\xC3\xA9";  // 64 bytes, the last character two bytes
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[]", "{\"model\":\"" + model + "\"}"), &r));
  EXPECT_EQ(std::string(r.model), std::string(62, 'm'));
}

// Refused documents leave no row, no pending entry and no message.
TEST_F(IntakeTest, RefusesWhatCannotBeTrusted) {
  CopyText(g_localSN, "OWN-SN");
  const struct {
    const char* name;
    std::string doc;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{\"sn\":"},
      {"not an object", "[{\"sn\":\"T-1\"}]"},
      {"no serial number", TerminalDocument("", kAddress)},
      {"this register's own serial number", TerminalDocument("OWN-SN", kAddress)},
      {"another host's address", TerminalDocument("T-1", "127.0.0.8:8080")},
      {"an address without port", TerminalDocument("T-1", "127.0.0.9")},
      {"port 0", TerminalDocument("T-1", "127.0.0.9:0")},
      {"port above 65535", TerminalDocument("T-1", "127.0.0.9:65536")},
      {"a host name", TerminalDocument("T-1", "localhost:8080")},
      {"a dotted name", TerminalDocument("T-1", "127.0.0.9.evil:8080")},
      {"no address", "{\"sn\":\"T-1\",\"time\":\"1\"}"},
  };
  TerminalWindow window;
  g_hMainWnd = nullptr;  // refused documents must not reach the pending list either
  for (const auto& c : cases) {
    EXPECT_FALSE(Take(c.doc)) << c.name;
    EXPECT_FALSE(Stored("T-1").discovered) << c.name;
    EXPECT_TRUE(Stored("T-1").serviceIds.empty()) << c.name;
  }
  EXPECT_EQ(PendingTerminalCount(), 0u);
  CopyText(g_localSN, "");
}

TEST_F(IntakeTest, SavingStoresTheTerminalWithAnEmptyPairingStatus) {
  ST_TerminalInfo r;
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[]", "{\"authStatus\":1,\"authTypes\":[\"DCA\"]}"), &r));
  SaveDiscoveredTerminal(r);
  StoredTerminal s = Stored("T-1");
  EXPECT_TRUE(s.discovered);
  EXPECT_EQ(s.model, "T650");
  EXPECT_EQ(s.address, kAddress);
  EXPECT_EQ(s.channel, "0");
  EXPECT_EQ(s.parameter, "http");
  EXPECT_TRUE(s.paired);
  EXPECT_EQ(s.authStatus, "");  // the terminal's claim is not this register's pairing
  EXPECT_EQ(s.supportAuthTypes, "DCA");

  // A status this side derived stays when the terminal is seen again.
  CTerminalDB::GetInstance()->InsertTerminalAuthInfo("T-1", "1", "", "", "");
  SaveDiscoveredTerminal(r);
  EXPECT_EQ(Stored("T-1").authStatus, "1");
}

TEST_F(IntakeTest, AUsbTerminalKeepsItsPortAsAddress) {
  ST_TerminalInfo r{};
  CopyText(r.serialPort, "ttyUSB10");
  const std::string doc = TerminalDocument("U-1", "USB", "[]", "{\"parameter\":\"usb\"}");
  ASSERT_TRUE(UnPackDiscoverItem(kIntakeFromUsb, kDiscoveryChannelUsb, doc.data(), doc.size(), nullptr, &r));
  EXPECT_EQ(r.commType, kDiscoveryChannelUsb);
  EXPECT_STREQ(r.serialPort, "ttyUSB10");
  SaveDiscoveredTerminal(r);
  EXPECT_EQ(Stored("U-1").address, "ttyUSB10");
  EXPECT_EQ(Stored("U-1").channel, "1");
}

TEST_F(IntakeTest, ServicesReplaceTheStoredOnesAndAreAllStoredWhateverTheFilters) {
  WriteDiscoveryServiceType("Purchase");
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[" + Service("T-1", "old") + "]")));
  const std::string services =
      "[" + Service("T-1", "pay") + "," + Service("T-1", "refund", "Refund") + ",\"not an object\"]";
  EXPECT_EQ(AcceptedIds(TerminalDocument("T-1", kAddress, services)), std::vector<std::string>{"pay"});
  EXPECT_EQ(Stored("T-1").serviceIds, (std::vector<std::string>{"pay", "refund"}));
  EXPECT_EQ(Stored("").serviceIds, std::vector<std::string>{""});  // the element that is no object
  // A document without services changes none.
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "null")));
  EXPECT_EQ(Stored("T-1").serviceIds.size(), 2u);
}

// Each row: the state that filters, and the services of the document that pass.
TEST_F(IntakeTest, FiltersDecideWhichServicesTheRequestMayUse) {
  struct Case {
    const char* name;
    void (*arrange)();
    std::vector<std::string> accepted;
  };
  const Case cases[] = {
      {"no filter", [] {}, {"pay", "pay2", "refund"}},
      {"the requested service type", [] { WriteDiscoveryServiceType("Refund"); }, {"refund"}},
      // The remembered service must begin with the entry's id: "pay2" begins with "pay" too.
      {"the remembered service begins with the id", [] { CopyText(g_settingOption.rememberService, "pay2"); },
       {"pay", "pay2"}},
      {"a remembered service shorter than the id", [] { CopyText(g_settingOption.rememberService, "pa"); }, {}},
      {"a service switched off, also once seen again",
       [] { CTerminalDB::GetInstance()->InsertTerminalService("T-1", "Purchase", "Sale", "com.pay", "pay", "Pay", "0", "", true); },
       {"pay2", "refund"}},
      {"another remembered terminal",
       [] {
         WithSelectedTerminal([](ST_TerminalInfo&) {
           CopyText(g_rememberInfo.rememberType, "3");
           CopyText(g_rememberInfo.sn, "T-2");
         });
       },
       {}},
      {"another remembered terminal after an unsettled selection",
       [] {
         WithSelectedTerminal([](ST_TerminalInfo&) {
           CopyText(g_rememberInfo.rememberType, "2");
           CopyText(g_rememberInfo.sn, "T-2");
           g_selectionStatus = 1;
         });
       },
       {"pay", "pay2", "refund"}},
      {"a whitelist without it",
       [] {
         g_settingOption.allowDeviceList = true;
         ReplaceWhiteDeviceList({"T-2"});
       },
       {}},
      {"a whitelist that names a longer serial number",
       [] {
         g_settingOption.allowDeviceList = true;
         ReplaceWhiteDeviceList({"T-10"});
       },
       {}},
  };
  const std::string services = "[" + Service("T-1", "pay") + "," + Service("T-1", "pay2") + "," +
                               Service("T-1", "refund", "Refund") + "," + Service("", "nosn") + "]";
  for (const Case& c : cases) {
    ResetDiscoveryState();
    c.arrange();
    EXPECT_EQ(AcceptedIds(TerminalDocument("T-1", kAddress, services)), c.accepted) << c.name;
    EXPECT_EQ(AcceptedIds(TerminalDocument("T-1", kAddress, services)), c.accepted) << c.name << ", seen again";
  }
}

TEST_F(IntakeTest, WithoutWindowEachTerminalIsPendingOnceWithoutServices) {
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[" + Service("T-1", "pay") + "]", "{\"signature\":\"S\"}")));
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[" + Service("T-1", "pay") + "]")));
  auto pending = CopyPendingTerminals(50);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_STREQ(pending[0].sn, "T-1");
  EXPECT_STREQ(pending[0].address, kAddress);
  EXPECT_STREQ(pending[0].signature, "");
  EXPECT_EQ(pending[0].serviceCount, 0);
}

TEST_F(IntakeTest, ThePendingListAndTheStoreHoldAtMostOneHundredTerminals) {
  for (int i = 0; i < 100; ++i) {
    ST_TerminalInfo r;
    ASSERT_TRUE(Take(TerminalDocument("T-" + std::to_string(i), kAddress), &r)) << i;
    SaveDiscoveredTerminal(r);
  }
  EXPECT_EQ(PendingTerminalCount(), 100u);
  EXPECT_FALSE(Take(TerminalDocument("T-new", kAddress)));
  EXPECT_FALSE(Stored("T-new").discovered);
  EXPECT_TRUE(Take(TerminalDocument("T-7", kAddress)));  // a known terminal is still read
  EXPECT_EQ(PendingTerminalCount(), 100u);
}

TEST_F(IntakeTest, WithAServiceTypeTheWindowGetsEachUsableServiceOnceAndLaterOnlyATimeRefresh) {
  WriteDiscoveryServiceType("Purchase");
  CTerminalDB::GetInstance()->InsertDiscoverTerminal("T-1", "Stored", "Front desk", "0", "", "", "1", false);
  TerminalWindow window;
  const std::string doc =
      TerminalDocument("T-1", kAddress, "[" + Service("T-1", "pay") + "," + Service("T-1", "pay2") + "]");
  ASSERT_TRUE(Take(doc));
  ASSERT_TRUE(window.waitFor(2, 1000));
  auto got = window.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, kTerminalService);
  ASSERT_EQ(got[0].record.services.size(), 1u);
  EXPECT_STREQ(got[0].record.services[0].serviceId, "pay");
  EXPECT_STREQ(got[0].record.alias, "Front desk");  // the stored alias and model are shown
  EXPECT_STREQ(got[0].record.model, "Stored");
  EXPECT_STREQ(got[1].record.services[0].serviceId, "pay2");
  EXPECT_EQ(PendingTerminalCount(), 0u);

  tb::SetClockForTest([] { return kNow + 5000; });
  ASSERT_TRUE(Take(doc));
  EXPECT_EQ(window.received().size(), 2u);
  std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
  EXPECT_STREQ(m_DicoveryList[0].time, "1800000005000");
}

TEST_F(IntakeTest, WithoutServiceTypeANewTerminalIsOfferedOnce) {
  TerminalWindow window;
  ST_TerminalInfo r;
  ASSERT_TRUE(Take(TerminalDocument("T-1", kAddress, "[" + Service("T-1", "pay") + "]"), &r));
  EXPECT_TRUE(window.received().empty());  // no per-service message without a service type
  EXPECT_TRUE(OfferFoundTerminal(r, ""));
  EXPECT_FALSE(OfferFoundTerminal(r, ""));  // listed now
  EXPECT_FALSE(OfferFoundTerminal(r, "Purchase"));
  ASSERT_EQ(window.received().size(), 1u);
  EXPECT_EQ(window.received()[0].wParam, kTerminalFound);
  EXPECT_EQ(window.received()[0].record.services.size(), 1u);
}

}  // namespace
