// The settings file cannot be opened (its folder does not exist): every operation answers with
// its failure code, the options fall back to their defaults and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "exchange/remember_info.h"
#include "store/device_whitelist.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "tallybrook/tallybrook_store.h"

namespace {

// Points the host folder at a path that does not exist, from a global environment whose SetUp
// gtest runs before any test body. The single test then takes the database singleton and goes
// through writes, reads, option loading and clearing in turn. The steps share g_settingOption, so
// their order matters.
class MissingHostFolder : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("TALLYBROOK_HOST_DIR", "/nonexistent/tallybrook-host", 1); }
};

// gtest owns and deletes the environment. The variable exists only so that its initializer
// registers it before the tests run.
[[maybe_unused]] ::testing::Environment* const g_missingFolder =
    ::testing::AddGlobalTestEnvironment(new MissingHostFolder);

TEST(SettingsUnavailableTest, ReadsFailWritesReportTheirCodeAndOptionsTakeDefaults) {
  CSettingDB& db = *CSettingDB::GetInstance();
  EXPECT_EQ(-3004, db.InsertRememberService("SN-1", "Purchase", "", "", "", "2", ""));
  EXPECT_EQ(-3004, db.InsertDeviceAccess("SN-1", ""));
  EXPECT_EQ(-3004, db.DeleteRememberServiceUnique("SN-1", "Purchase", "", ""));
  EXPECT_EQ(-3004, SetSettingValue("SHOW_SETTING", "false"));
  EXPECT_NE(0, db.ClearRememberService());
  EXPECT_NE(0, db.DeleteDeviceAccess("SN-1"));
  // The text in sn is a marker: a failed read must leave the caller's buffer as it was.
  char sn[64] = "untouched", strategy[8] = "", pkg[64] = "", id[64] = "";
  EXPECT_EQ(-100, db.FindRememberService("", {strategy, 8}, {sn, 64}, {pkg, 64}, {id, 64}));
  EXPECT_EQ(-100, db.SelectRememberServiceUnique("", "", "", ""));
  EXPECT_STREQ("untouched", sn);

  char** table = nullptr;
  int rows = -1, columns = -1;
  EXPECT_EQ(-3004, SelectRememberService(&table, &rows, &columns));
  EXPECT_EQ(nullptr, table);

  // Set beforehand to show that a failed load keeps this field, while the options checked around
  // it take defaults.
  std::strcpy(g_settingOption.rememberAddressIp, "192.0.2.1");
  LoadSettingOptions();
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_TRUE(g_settingOption.showSetting);
  EXPECT_TRUE(g_settingOption.usbOneToOne);
  EXPECT_STREQ("3", g_settingOption.rememberStrategy);
  EXPECT_STREQ("192.0.2.1", g_settingOption.rememberAddressIp);

  EXPECT_FALSE(LoadDeviceAccessList());  // the table cannot be read
  // The failed load left this false, so it is switched on by hand: a device is still admitted when
  // its list could not be read. It also gives the clearing below a true value to reset.
  g_settingOption.allowDeviceList = true;
  EXPECT_TRUE(IsDeviceAllowed("SN-1"));

  ClearRememberParameter();
  ClearSettingOption();
  ClearWhiteListOption();
  EXPECT_STREQ("3", g_rememberInfo.rememberType);
  EXPECT_FALSE(g_settingOption.allowDeviceList);
}

}  // namespace
