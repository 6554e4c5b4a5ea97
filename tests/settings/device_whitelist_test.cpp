#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "runtime/process_objects.h"
#include "settings_fixture.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "tallybrook/tallybrook_store.h"

namespace tbtest {
namespace {

using DeviceWhitelistTest = SettingsTest;

std::vector<std::string> ImageSerialNumbers() {
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  std::vector<std::string> sns;
  for (const WhiteDeviceInfo& entry : g_whiteDeviceList) sns.emplace_back(entry.sn);
  return sns;
}

TEST_F(DeviceWhitelistTest, AllowanceRule) {
  struct Case {
    const char* name;
    bool on;
    std::vector<std::string> image;
    const char* sn;
    bool allowed;
  };
  const Case cases[] = {
      {"switched off, listed elsewhere", false, {"SN-1"}, "SN-2", true},
      {"switched on, empty image", true, {}, "SN-2", true},
      {"exact match", true, {"SN-1", "SN-2"}, "SN-2", true},
      {"other letter case", true, {"sn-1"}, "SN-1", false},
      {"longer text beginning with the entry", true, {"SN-1"}, "SN-12", false},
      {"shorter text beginning the entry", true, {"SN-12"}, "SN-1", false},
      {"only an empty entry refuses everyone", true, {""}, "SN-1", false},
      {"an empty entry matches no empty serial number", true, {""}, "", false},
      {"null serial number", true, {"SN-1"}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_settingOption.allowDeviceList = c.on;
    ReplaceWhiteDeviceList(c.image);
    EXPECT_EQ(c.allowed, IsDeviceAllowed(c.sn));
  }
}

TEST_F(DeviceWhitelistTest, LoadBuildsTheImageFromTheRowsInOrder) {
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-2", ""));
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", ""));
  ASSERT_EQ(0, db().InsertDeviceAccess(std::string(80, 'L').c_str(), ""));
  ASSERT_EQ(0, db().InsertDeviceAccess("", ""));
  EXPECT_TRUE(LoadDeviceAccessList());
  EXPECT_EQ((std::vector<std::string>{"SN-2", "SN-1", std::string(63, 'L'), ""}), ImageSerialNumbers());
  ASSERT_EQ(0, db().ClearDeviceAccess());
  EXPECT_TRUE(LoadDeviceAccessList());
  EXPECT_TRUE(ImageSerialNumbers().empty());
}

TEST_F(DeviceWhitelistTest, FailedLoadKeepsThePreviousImage) {
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", ""));
  ASSERT_TRUE(LoadDeviceAccessList());
  ASSERT_EQ(0, db().ExecSql("ALTER TABLE device_access RENAME TO device_access_away;"));
  EXPECT_FALSE(LoadDeviceAccessList());  // the caller learns the read failed
  ASSERT_EQ(0, db().ExecSql("ALTER TABLE device_access_away RENAME TO device_access;"));
  EXPECT_EQ(std::vector<std::string>{"SN-1"}, ImageSerialNumbers());
  g_settingOption.allowDeviceList = true;
  EXPECT_FALSE(IsDeviceAllowed("SN-9"));
}

TEST_F(DeviceWhitelistTest, StoringAnEntryRenewsItsTimeOnly) {
  tb::SetClockForTest([] { return int64_t{1700000000000}; });
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", ""));
  ASSERT_EQ(0, db().ExecSql("UPDATE device_access SET alias = 'front', model = 'M1', address = '192.0.2.1';"));
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", "1700000000000"));
  tb::SetClockForTest([] { return int64_t{1700000005000}; });
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", ""));
  EXPECT_EQ(1, CountRows("device_access"));

  char sn[64] = "SN-1", alias[64] = "", model[8] = "", address[32] = "", time[32] = "";
  ASSERT_EQ(0, db().SelectDeviceAccessFromSN({sn, 64}, {alias, 64}, {model, 8}, {address, 32}, {time, 32}));
  EXPECT_STREQ("front", alias);
  EXPECT_STREQ("M1", model);
  EXPECT_STREQ("192.0.2.1", address);
  EXPECT_STREQ("1700000005000", time);

  char missing[64] = "SN-9", untouched[64] = "untouched";
  EXPECT_EQ(-100, db().SelectDeviceAccessFromSN({missing, 64}, {untouched, 64}, {model, 8}, {address, 32},
                                                {time, 32}));
  EXPECT_STREQ("untouched", untouched);
  EXPECT_EQ(0, db().DeleteDeviceAccess("SN-1"));
  EXPECT_EQ(0, CountRows("device_access"));
}

TEST_F(DeviceWhitelistTest, SwitchIsStoredWithoutTouchingTheFlag) {
  g_settingOption.allowDeviceList = true;
  EXPECT_EQ(0, SetAllowDeviceList(false));
  EXPECT_EQ("false", StoredText("SELECT value FROM setting WHERE key = ?;", kAllowDeviceListKey));
  EXPECT_TRUE(g_settingOption.allowDeviceList);
  EXPECT_EQ(0, SetAllowDeviceList(true));
  EXPECT_EQ("true", StoredText("SELECT value FROM setting WHERE key = ?;", kAllowDeviceListKey));
}

TEST_F(DeviceWhitelistTest, ClearWhiteListOptionSwitchesOffAndEmptiesEverything) {
  ASSERT_EQ(0, SetAllowDeviceList(true));
  ASSERT_EQ(0, db().InsertDeviceAccess("SN-1", ""));
  LoadSettingOptions();
  LoadDeviceAccessList();
  ASSERT_TRUE(g_settingOption.allowDeviceList);
  ASSERT_FALSE(IsDeviceAllowed("SN-2"));

  ClearWhiteListOption();

  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_EQ("false", StoredText("SELECT value FROM setting WHERE key = ?;", kAllowDeviceListKey));
  EXPECT_TRUE(ImageSerialNumbers().empty());
  EXPECT_EQ(0, CountRows("device_access"));
  EXPECT_TRUE(IsDeviceAllowed("SN-2"));
}

// Discovery threads ask while the host rebuilds the image; run under ThreadSanitizer too.
TEST_F(DeviceWhitelistTest, ImageSurvivesConcurrentReloads) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, db().InsertDeviceAccess(("SN-" + std::to_string(i)).c_str(), "1"));
  g_settingOption.allowDeviceList = true;
  LoadDeviceAccessList();
  std::atomic<bool> stop{false};
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!IsDeviceAllowed("SN-7")) ++wrongAnswers;
        if (IsDeviceAllowed("SN-99")) ++wrongAnswers;
      }
    });
  }
  std::vector<std::string> listed;
  for (int i = 0; i < 20; ++i) listed.push_back("SN-" + std::to_string(i));
  for (int round = 0; round < 200; ++round) {
    LoadDeviceAccessList();
    ReplaceWhiteDeviceList(listed);
    AppendWhiteDeviceList({"SN-50"});
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, wrongAnswers.load());
}

}  // namespace
}  // namespace tbtest
