// What the settings object's tests share: the settings tables emptied (SettingsTest) and the
// terminal tables, the pending list and the current terminal cleared before each test, and
// readers of what the object stored.
#pragma once

#include <string>
#include <vector>

#include "settings_fixture.h"
#include "tallybrook/tallybrook_settings.hpp"

namespace tbtest {

class SettingsObjectTest : public SettingsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Rule {
    std::string sn, serviceType, packageName, serviceId, strategy;
    bool operator==(const Rule&) const = default;
  };
  // Every remember rule, oldest first.
  static std::vector<Rule> Rules();
  // The stored text of a setting key; "(none)" when it has no row.
  static std::string StoredSetting(const char* key);
  // The channel type stored in this register's local_setting row; "(none)" without a row.
  static std::string StoredCommType();
  // The serial numbers of device_access, in row order.
  static std::vector<std::string> StoredWhitelist();
  // The serial numbers of the in-memory whitelist, in order.
  static std::vector<std::string> WhitelistImage();

  // A terminal with a channel row ("" for none) and its services (service id, type) in order.
  static void StoreTerminal(const std::string& sn, const std::string& channel,
                            const std::vector<std::pair<std::string, std::string>>& services);

  CRetailerSettingManager* settings_ = nullptr;  // made by SetUp, destroyed by TearDown
};

}  // namespace tbtest
