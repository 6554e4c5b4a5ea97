// The local address, its subnet prefix and the purge of LAN terminals of another subnet.
#include <gtest/gtest.h>

#include <string>

#include "discovery/local_address.h"
#include "discovery/subnet_purge.h"
#include "discovery_fixture.h"
#include "store/terminal_db.h"

namespace {

using namespace discoverytest;

// Checks how a local address becomes a subnet prefix, which address the machine reports and its
// sockets bind to, and which stored terminals a purge by prefix removes. The last two tests choose
// the machine's address through SetLanTestAddress. That address and the terminal database outlast
// a single test, so both tests call ResetDiscoveryState at their start and end.
TEST(SubnetPrefix, IsTheAddressUpToItsThirdDot) {
  const struct {
    const char* ip;
    bool ok;
    const char* prefix;
  } cases[] = {
      {"192.168.1.20", true, "192.168.1."}, {"10.0.0.7:8080", true, "10.0.0."}, {"1.2.3", false, "unchanged"},
      {"", false, "unchanged"},            {nullptr, false, "unchanged"},     {"COM3", false, "unchanged"},
  };
  for (const auto& c : cases) {
    // The marker text shows that refused input leaves the buffer as it was: "1.2.3" has two dots,
    // so the call returns false and "unchanged" must survive.
    char prefix[32] = "unchanged";
    EXPECT_EQ(GetSubnetPrefix(c.ip, prefix, sizeof prefix), c.ok) << (c.ip ? c.ip : "null");
    EXPECT_STREQ(prefix, c.prefix);
  }
}

TEST(LocalAddress, ATestAddressStandsForTheMachinesAndIsWhereTheSocketsBind) {
  ResetDiscoveryState();
  EXPECT_EQ(LanBindAddress(), "");
  SetLanTestAddress("127.0.31.1");
  char name[64] = {}, ip[64] = {};
  GetLocalIpAddress(name, sizeof name, ip, sizeof ip);
  EXPECT_STREQ(ip, "127.0.31.1");
  EXPECT_EQ(LanBindAddress(), "127.0.31.1");
  EXPECT_EQ(EnsureLocalIp(), "127.0.31.1");
  ResetDiscoveryState();
  // Without it the address is one of the machine's, never a loopback one unless nothing else.
  const std::string own = GetLocalIpAddress();
  // A machine without a network may report no address, so an empty result passes and anything else
  // must yield a prefix.
  if (!own.empty()) {
    char prefix[32] = {};
    EXPECT_TRUE(GetSubnetPrefix(own.c_str(), prefix, sizeof prefix)) << own;
  }
}

TEST(SubnetPurge, ForgetsLanTerminalsOfAnotherSubnetOnly) {
  ResetDiscoveryState();
  CTerminalDB* db = CTerminalDB::GetInstance();
  const struct {
    const char* sn;
    const char* address;
    const char* channel;
    bool kept;
  } rows[] = {
      {"FAR", "10.0.0.7:8080", "0", false},
      {"NEAR", "192.168.1.30:8080", "0", true},
      {"USB", "COM3", "1", true},
      {"ODD", "nodots", "0", true},
  };
  // Each terminal gets discovery, channel, service and pairing rows, so the checks below can tell
  // what the purge removes from what it leaves.
  for (const auto& r : rows) {
    db->InsertDiscoverTerminal(r.sn, "T650", "", "0", "", "", "1", false);
    db->InsertTerminalChannel(r.sn, r.address, "http", r.channel, "", "0", "1", false);
    db->InsertTerminalService(r.sn, "Purchase", "Sale", "p", "s", "n", "", "1", false);
    db->InsertTerminalAuthInfo(r.sn, "1", "", "", "");
  }
  SetLanTestAddress("192.168.1.20");  // no traffic: only the address is asked
  EXPECT_TRUE(PurgeForeignSubnetTerminals());
  for (const auto& r : rows) {
    StoredTerminal s = Stored(r.sn);
    EXPECT_EQ(s.discovered, r.kept) << r.sn;
    EXPECT_EQ(!s.channel.empty(), r.kept) << r.sn;
    EXPECT_EQ(!s.serviceIds.empty(), r.kept) << r.sn;
    EXPECT_TRUE(s.paired) << r.sn;  // pairing rows stay
  }
  // An own address without a third dot gives no prefix to compare with, so the purge reports
  // failure.
  SetLanTestAddress("1.2.3");
  EXPECT_FALSE(PurgeForeignSubnetTerminals());
  ResetDiscoveryState();
}

}  // namespace
