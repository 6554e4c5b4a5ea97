/*
 * Gives each settings test empty tables and fresh in-memory state inside one host folder, plus
 * small queries for checking rows.
 */
#include "settings_fixture.h"

#include <cstdlib>
#include <mutex>

#include "exchange/remember_info.h"
#include "platform/clock.h"
#include "runtime/process_objects.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "test_support.h"

namespace tbtest {
namespace {

// Initialised during program start-up, so the isolated host is in place before a test opens the
// database.
[[maybe_unused]] const HostEnvironment& g_host = IsolatedHost();

}  // namespace

void SettingsTest::SetUp() {
  for (const char* table : {"remember_service", "setting", "device_access", "local_setting"}) {
    ASSERT_EQ(0, db().database().LockedWrite((std::string("DELETE FROM ") + table + ";").c_str()));
  }
  // These globals outlive a test, so deleting the rows alone would leave earlier values behind.
  g_settingOption = ST_SettingOption{};
  g_rememberInfo = ST_RememberInfo{};
  ClearWhiteDeviceList();
}

// The test clock is process-wide and would otherwise reach later tests.
void SettingsTest::TearDown() { tb::SetClockForTest(nullptr); }

int SettingsTest::CountRows(const char* table) {
  tb::store::ResultTable result;
  EXPECT_EQ(0, db().database().QueryTable((std::string("SELECT count(*) FROM ") + table + ";").c_str(), {}, result));
  return std::atoi(result.cell(0, 0));
}

std::string SettingsTest::StoredText(const std::string& sql, const char* key) {
  tb::store::ResultTable result;
  EXPECT_EQ(0, db().database().QueryTable(sql.c_str(), {key}, result));
  return result.rows() > 0 ? result.cell(0, 0) : "";
}

}  // namespace tbtest
