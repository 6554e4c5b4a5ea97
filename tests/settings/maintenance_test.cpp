#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "exchange/remember_info.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "settings_fixture.h"
#include "store/setting_options.h"
#include "tallybrook/tallybrook_store.h"
#include "test_support.h"

namespace tbtest {
namespace {

class MaintenanceTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    SetLogEnabled(true);
  }
  void TearDown() override {
    SetLogEnabled(false);
    SettingsTest::TearDown();
  }
  static void Remember(const char* sn, const char* serviceType) {
    ASSERT_EQ(0, InsertRememberService(sn, serviceType, "", "", "", "2", "1"));
  }
  // A remembered choice that the reset must forget.
  static void FillRememberInfo() {
    std::strcpy(g_rememberInfo.rememberType, "2");
    std::strcpy(g_rememberInfo.sn, "SN-OLD");
    g_rememberInfo.matchCount = 1;
  }
  static void ExpectRememberInfoReset(const char* strategy) {
    EXPECT_STREQ(strategy, g_rememberInfo.rememberType);
    EXPECT_STREQ("", g_rememberInfo.sn);
    EXPECT_EQ(0, g_rememberInfo.matchCount);
  }

  TempDir logFolder_;
  ScopedCurrentDir inLogFolder_{logFolder_.path()};
};

TEST_F(MaintenanceTest, RememberClearsDeleteTheirRulesResetTheChoiceAndLog) {
  struct Case {
    const char* logText;
    std::function<void()> clear;
    int rulesLeft;
  };
  const Case cases[] = {
      {"ClearRememberServiceBySNParameter", [] { ClearRememberServiceBySNParameter("SN-A"); }, 1},
      {"ClearRememberServiceByServiceTypeParameter", [] { ClearRememberServiceByServiceTypeParameter("Display"); }, 2},
      {"ClearRememberServiceUniqueParameter", [] { ClearRememberServiceUniqueParameter("SN-A", "Purchase", "", ""); },
       2},
      {"ClearRememberParameter", [] { DeleteRememberParameter(); }, 0},
      {"ClearRememberParameter", [] { ClearRememberParameter(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logText);
    ASSERT_EQ(0, DeleteRememberService());
    Remember("SN-A", "Purchase");
    Remember("SN-A", "Refund");
    Remember("SN-B", "Display");
    FillRememberInfo();
    std::strcpy(g_settingOption.rememberStrategy, "2");
    DebugOutputCapture log;
    c.clear();
    EXPECT_EQ(c.rulesLeft, CountRows("remember_service"));
    ExpectRememberInfoReset("2");
    EXPECT_NE(std::string::npos, log.joined().find(c.logText));
  }
}

TEST_F(MaintenanceTest, ResetWithoutAStrategyOptionTakesThree) {
  FillRememberInfo();
  ClearRememberServiceBySNParameter("SN-NONE");
  EXPECT_STREQ("3", g_settingOption.rememberStrategy);
  ExpectRememberInfoReset("3");
}

TEST_F(MaintenanceTest, CategoryClearDeletesTheRulesOfThatCategoryOnly) {
  Remember("SN-A", "Purchase");
  Remember("SN-A", "Refund");
  Remember("SN-B", "Display");
  Remember("SN-B", "Made Up Type");

  {
    DebugOutputCapture log;
    FillRememberInfo();
    ClearRememberServiceByServiceCategoryParameter("");
    EXPECT_EQ(4, CountRows("remember_service"));
    EXPECT_STREQ("SN-OLD", g_rememberInfo.sn);
    EXPECT_EQ("", log.joined());
  }
  {
    DebugOutputCapture log;
    ClearRememberServiceByServiceCategoryParameter("NOT A CATEGORY");
    EXPECT_EQ(4, CountRows("remember_service"));
    ExpectRememberInfoReset("3");
    EXPECT_NE(std::string::npos, log.joined().find("ClearRememberServiceByServiceCategoryParameter"));
  }
  ClearRememberServiceByServiceCategoryParameter("FINANCIAL");
  EXPECT_EQ(2, CountRows("remember_service"));
  ClearRememberServiceByServiceCategoryParameter("UNKNOWN");
  EXPECT_EQ(1, CountRows("remember_service"));
  EXPECT_EQ("Display", StoredText("SELECT serviceType FROM remember_service WHERE sn = ?;", "SN-B"));
}

TEST_F(MaintenanceTest, ClearSettingOptionKeepsTheLocalRowAndLogs) {
  SetSettingValue("REMEMBER_STRATEGY", "1");
  ASSERT_EQ(0, InsertLocalSetting("REG-1", "2", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                  "", ""));
  DebugOutputCapture log;
  ClearSettingOption();
  EXPECT_STREQ("3", g_settingOption.rememberStrategy);
  EXPECT_TRUE(g_settingOption.showSetting);
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_EQ(1, CountRows("local_setting"));
  EXPECT_NE(std::string::npos, log.joined().find("ClearSettingParameter"));
}

// Every write on the settings file waits for the settings write lock, deletes included.
TEST_F(MaintenanceTest, EveryWriteTakesTheSettingsLock) {
  Remember("SN-A", "Purchase");
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"store rule", [] { db().InsertRememberService("SN-B", "Refund", "", "", "", "2", ""); }},
      {"delete rule by keys", [] { db().DeleteRememberServiceUnique("SN-A", "Purchase", "", ""); }},
      {"delete rules by sn", [] { db().DeleteRememberServiceBySN("SN-A"); }},
      {"delete rules by type", [] { db().DeleteRememberServiceByServiceType("Purchase"); }},
      {"clear rules", [] { db().ClearRememberService(); }},
      {"store entry", [] { db().InsertDeviceAccess("SN-A", ""); }},
      {"delete entry", [] { db().DeleteDeviceAccess("SN-A"); }},
      {"clear entries", [] { db().ClearDeviceAccess(); }},
      {"store setting", [] { db().SetSetting("SHOW_ROUTE", "false"); }},
      {"clear settings", [] { db().ClearSetting(); }},
      {"store local row", [] {
         const char* values[kLocalSettingColumnCount] = {"REG-1"};
         for (auto& v : values) v = v ? v : "";
         db().InsertLocalSetting(values);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_lock<tb::CriticalSection> hold(g_csSettingDB);
    auto done = std::async(std::launch::async, c.write);
    EXPECT_EQ(std::future_status::timeout, done.wait_for(std::chrono::milliseconds(30)));
    hold.unlock();
    done.get();
  }
}

}  // namespace
}  // namespace tbtest
