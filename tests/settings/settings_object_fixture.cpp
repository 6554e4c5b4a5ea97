/*
 * Prepares a known state for each settings test and reads back what the settings object left
 * behind. SetUp empties the terminal tables, the pending and discovery lists and the current
 * terminal before it creates the object, and TearDown waits for running service listings before it
 * destroys it. The readers query the database directly instead of asking the object, so a test can
 * compare the stored rows with the in-memory globals. StoreTerminal goes the other way and seeds
 * terminals, channels and services.
 */
#include "settings_object_fixture.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/process_objects.h"
#include "settings/service_listing.h"
#include "store/device_whitelist.h"
#include "store/terminal_db.h"

namespace tbtest {

void SettingsObjectTest::SetUp() {
  SettingsTest::SetUp();
  CTerminalDB* terminals = CTerminalDB::GetInstance();
  // A failed ASSERT returns from SetUp at once, so settings_ is still null when TearDown runs.
  ASSERT_EQ(0, terminals->ClearTerminalService());
  ASSERT_EQ(0, terminals->ClearTerminalChannel());
  ASSERT_EQ(0, terminals->ClearDiscoverTerminal());
  ClearPendingTerminals();
  EmptyDiscoveryLists();
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = 0;
  });
  settings_ = CreateRetailerSettingManager();
  ASSERT_NE(nullptr, settings_);
}

void SettingsObjectTest::TearDown() {
  // Listings run on a thread of their own, so they must end before the object goes and the next
  // test empties the tables. EXPECT rather than ASSERT lets the destruction and the base TearDown
  // run even after a timeout.
  EXPECT_TRUE(WaitForServiceListings(std::chrono::seconds(10)));
  DestroyRetailerSettingManager(settings_);
  SettingsTest::TearDown();
}

std::vector<SettingsObjectTest::Rule> SettingsObjectTest::Rules() {
  tb::store::ResultTable table;
  EXPECT_EQ(0, db().database().QueryTable(
                   "SELECT sn, serviceType, packageName, serviceId, rememberStrategy FROM remember_service "
                   "ORDER BY rsId;",
                   {}, table));
  std::vector<Rule> rules;
  for (int r = 0; r < table.rows(); ++r)
    rules.push_back({table.cell(r, 0), table.cell(r, 1), table.cell(r, 2), table.cell(r, 3), table.cell(r, 4)});
  return rules;
}

std::string SettingsObjectTest::StoredSetting(const char* key) {
  tb::store::ResultTable table;
  // KEY is an SQL keyword, hence the quotes around the column name. A row holding an empty text
  // yields "", which tests tell apart from "(none)".
  EXPECT_EQ(0, db().database().QueryTable("SELECT value FROM setting WHERE \"key\" = ?;", {key}, table));
  return table.rows() > 0 ? table.cell(0, 0) : "(none)";
}

std::string SettingsObjectTest::StoredCommType() {
  // The row is looked up by this register's serial number, so one has to exist before it is
  // copied.
  EnsureLocalSerialNumber(kFallbackLocalSN);
  char mySn[64] = {};
  CopyLocalSerialNumber(mySn, sizeof mySn);
  tb::store::ResultTable table;
  EXPECT_EQ(0, db().database().QueryTable("SELECT commType FROM local_setting WHERE mySn = ?;", {mySn}, table));
  return table.rows() > 0 ? table.cell(0, 0) : "(none)";
}

std::vector<std::string> SettingsObjectTest::StoredWhitelist() {
  tb::store::ResultTable table;
  EXPECT_EQ(0, db().database().QueryTable("SELECT sn FROM device_access ORDER BY id;", {}, table));
  std::vector<std::string> sns;
  for (int r = 0; r < table.rows(); ++r) sns.emplace_back(table.cell(r, 0));
  return sns;
}

std::vector<std::string> SettingsObjectTest::WhitelistImage() {
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  std::vector<std::string> sns;
  // The length is bounded by the field because an entry may fill sn completely and have no
  // terminator.
  for (const WhiteDeviceInfo& entry : g_whiteDeviceList) sns.emplace_back(entry.sn, strnlen(entry.sn, sizeof entry.sn));
  return sns;
}

void SettingsObjectTest::StoreTerminal(const std::string& sn, const std::string& channel,
                                       const std::vector<std::pair<std::string, std::string>>& services) {
  CTerminalDB* terminals = CTerminalDB::GetInstance();
  if (!channel.empty()) {
    // Channel "0" gets a network address; any other channel gets a serial device name.
    const std::string address = channel == "0" ? "192.0.2.7:8080" : "ttyUSB0";
    ASSERT_EQ(0, terminals->InsertTerminalChannel(sn.c_str(), address.c_str(), "http", channel.c_str(), "", "0", "",
                                                  false));
  }
  for (const auto& [serviceId, serviceType] : services) {
    // The texts are derived from the pair: {"svc1", "Refund"} is stored with type name "Refund
    // name", package "pkg.svc1" and service name "Service svc1".
    ASSERT_EQ(0, terminals->InsertTerminalService(sn.c_str(), serviceType.c_str(), (serviceType + " name").c_str(),
                                                  ("pkg." + serviceId).c_str(), serviceId.c_str(),
                                                  ("Service " + serviceId).c_str(), "", "", false));
  }
}

}  // namespace tbtest
