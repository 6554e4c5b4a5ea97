/*
 * Checks how rows of the setting table become the values a host sees: single flags, the fields of
 * the global g_settingOption and the raw stored text. SetSettingValue writes a row,
 * LoadSettingOptions copies the rows into the global, and ClearSettingOption empties the table and
 * restores the defaults. Rows and global are separate state, so a changed row shows in the global
 * only after a load. The fixture resets both before each test.
 */
#include <cstring>
#include <string>

#include "settings_fixture.h"
#include "store/setting_options.h"
#include "tallybrook/tallybrook_store.h"

namespace tbtest {
namespace {

using SettingOptionsTest = SettingsTest;

// The result code is ignored: a missing key gives "untouched", which keeps it apart from a key
// stored with an empty value.
std::string StoredValue(const char* key) {
  char value[128] = "untouched";
  CSettingDB::GetInstance()->GetSetting(key, {value, sizeof value});
  return value;
}

TEST_F(SettingOptionsTest, FlagsReadTrueOnlyForExactTrueAndDefaultWhenEmptyOrMissing) {
  struct Case {
    const char* stored;  // nullptr: no row
    bool flag;
    bool allowDeviceList;
  };
  // The two flags differ only in their default: with an empty value or no row, SHOW_SETTING reads
  // true and the device list flag false. Other texts, even "True" or "true " with a trailing
  // space, read false for both.
  const Case cases[] = {
      {"TRUE", true, true},    {"true", true, true},     {"True", false, false}, {"true ", false, false},
      {"1", false, false},     {"false", false, false},  {"", true, false},      {nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::string("stored \"") + c.stored + "\"" : std::string("no row"));
    // Removes the rows of the previous case; without this the nullptr case would still find them.
    ASSERT_EQ(0, db().ClearSetting());
    if (c.stored != nullptr) {
      ASSERT_EQ(0, SetSettingValue("SHOW_SETTING", c.stored));
      ASSERT_EQ(0, SetSettingValue(kAllowDeviceListKey, c.stored));
    }
    // Starts at the opposite of the expected value, so a call that leaves the flag unwritten
    // fails. The missing row must set the flag to its default even though the result is -100.
    bool flag = !c.flag;
    EXPECT_EQ(c.stored ? 0 : -100, GetSettingFlag("SHOW_SETTING", &flag));
    EXPECT_EQ(c.flag, flag);
    bool allow = !c.allowDeviceList;
    GetAllowDeviceList(&allow);
    EXPECT_EQ(c.allowDeviceList, allow);
  }
}

TEST_F(SettingOptionsTest, ClearSettingOptionLoadsTheDefaultsOfAnEmptyTable) {
  SetSettingValue("REMEMBER_STRATEGY", "1");
  SetSettingValue("SHOW_SETTING", "false");
  SetSettingValue("USB_ONE_TO_ONE", "no");
  SetSettingValue(kAllowDeviceListKey, "true");
  SetSettingValue("REMEMBER_ADDRESS_IP", "192.0.2.7");
  LoadSettingOptions();
  // Proves that the load took the stored values over; otherwise finding defaults after the clear
  // would show nothing.
  ASSERT_STREQ("1", g_settingOption.rememberStrategy);
  ASSERT_TRUE(g_settingOption.allowDeviceList);

  ClearSettingOption();

  EXPECT_EQ(0, CountRows("setting"));
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  for (bool flag : {g_settingOption.showSetting, g_settingOption.showRemember, g_settingOption.clearRemember,
                    g_settingOption.showRoute, g_settingOption.usbOneToOne}) {
    EXPECT_TRUE(flag);
  }
  EXPECT_STREQ("3", g_settingOption.rememberStrategy);
  for (const char* text : {g_settingOption.rememberService, g_settingOption.rememberAddressIp,
                           g_settingOption.rememberNetAddressPort, g_settingOption.rememberUartAddressPort,
                           g_settingOption.rememberUsbAddressPort, g_settingOption.rememberAddressBluetooth}) {
    EXPECT_STREQ("", text);
  }
}

TEST_F(SettingOptionsTest, LoaderReadsEveryKeyIntoItsFieldCutToWidth) {
  SetSettingValue("REMEMBER_STRATEGY", "2");
  SetSettingValue("REMEMBER_SERVICE", "com.example.pay");
  SetSettingValue("REMEMBER_ADDRESS_IP", "192.0.2.7");
  SetSettingValue("REMEMBER_NET_ADDRESS_PORT", "8080");
  SetSettingValue("REMEMBER_UART_ADDRESS_PORT", "ttyS0");
  // Forty characters are stored, and the field must hold the first 15, still terminated.
  SetSettingValue("REMEMBER_USB_ADDRESS_PORT", std::string(40, 'u').c_str());
  SetSettingValue("REMEMBER_ADDRESS_BLUETOOTH", "00:11:22:33:44:55");
  SetSettingValue("SHOW_REMEMBER", "false");
  LoadSettingOptions();
  EXPECT_STREQ("2", g_settingOption.rememberStrategy);
  EXPECT_STREQ("com.example.pay", g_settingOption.rememberService);
  EXPECT_STREQ("192.0.2.7", g_settingOption.rememberAddressIp);
  EXPECT_STREQ("8080", g_settingOption.rememberNetAddressPort);
  EXPECT_STREQ("ttyS0", g_settingOption.rememberUartAddressPort);
  EXPECT_EQ(std::string(15, 'u'), g_settingOption.rememberUsbAddressPort);
  EXPECT_STREQ("00:11:22:33:44:55", g_settingOption.rememberAddressBluetooth);
  EXPECT_FALSE(g_settingOption.showRemember);
  // SHOW_SETTING was never stored, so this is the default and not a loaded value.
  EXPECT_TRUE(g_settingOption.showSetting);
}

TEST_F(SettingOptionsTest, MissingTextKeyKeepsTheFieldAndPresentEmptyKeyReplacesIt) {
  // Set directly in the global, standing for values left from an earlier load. Only the service
  // has a row, an empty one, so only that field may change.
  std::strcpy(g_settingOption.rememberAddressIp, "192.0.2.9");
  std::strcpy(g_settingOption.rememberService, "kept until replaced");
  SetSettingValue("REMEMBER_SERVICE", "");
  LoadSettingOptions();
  EXPECT_STREQ("192.0.2.9", g_settingOption.rememberAddressIp);
  EXPECT_STREQ("", g_settingOption.rememberService);
}

TEST_F(SettingOptionsTest, StoringFollowsTheUpsertRule) {
  // Nothing to change: same value, or an empty value over a stored one.
  ASSERT_EQ(0, SetSettingValue("SHOW_ROUTE", "true"));
  EXPECT_EQ(0, SetSettingValue("SHOW_ROUTE", "true"));
  EXPECT_EQ(0, SetSettingValue("SHOW_ROUTE", ""));
  EXPECT_EQ("true", StoredValue("SHOW_ROUTE"));
  // A new key with an empty value is stored empty and reads as true.
  EXPECT_EQ(0, SetSettingValue("CLEAR_REMEMBER", ""));
  // One row each for SHOW_ROUTE and CLEAR_REMEMBER: the repeated stores added none.
  EXPECT_EQ(2, CountRows("setting"));
  bool flag = false;
  EXPECT_EQ(0, GetSettingFlag("CLEAR_REMEMBER", &flag));
  EXPECT_TRUE(flag);
  // Whole texts are compared: a shorter address replaces a longer one that begins with it.
  SetSettingValue("REMEMBER_ADDRESS_IP", "10.0.0.12");
  SetSettingValue("REMEMBER_ADDRESS_IP", "10.0.0.1");
  EXPECT_EQ("10.0.0.1", StoredValue("REMEMBER_ADDRESS_IP"));
  SetSettingValue("REMEMBER_ADDRESS_IP", "10.0.0.12");
  EXPECT_EQ("10.0.0.12", StoredValue("REMEMBER_ADDRESS_IP"));
  // The three address stores share one key and so add a single row to the two above.
  EXPECT_EQ(3, CountRows("setting"));
}

TEST_F(SettingOptionsTest, GetSettingOfAMissingKeyLeavesTheBufferAlone) {
  char value[16] = "untouched";
  EXPECT_EQ(-100, GetSettingValue("NO_SUCH_KEY", value));
  EXPECT_STREQ("untouched", value);
}

TEST_F(SettingOptionsTest, KeysAndValuesAreStoredAsGiven) {
  const char* key = "odd'key; DROP TABLE setting;--";
  // Holds a percent sign and both kinds of quote, which would be altered or break the statement if
  // the text were used as a format or pasted into SQL.
  const char* stored = "50% 'quoted' \"value\"";
  ASSERT_EQ(0, SetSettingValue(key, stored));
  char value[128] = {};
  EXPECT_EQ(0, GetSettingValue(key, value));
  EXPECT_STREQ(stored, value);
  EXPECT_EQ(1, CountRows("setting"));
}

}  // namespace
}  // namespace tbtest
