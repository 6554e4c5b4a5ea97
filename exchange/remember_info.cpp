#include "exchange/remember_info.h"

#include <cstring>

#include "platform/text.h"
#include "store/setting_options.h"

ST_RememberInfo g_rememberInfo{};

void ResetRememberInfo() {
  std::memset(&g_rememberInfo, 0, sizeof g_rememberInfo);
  const ST_SettingOption options = ChangeSettingOptions([](ST_SettingOption& shared) {
    if (shared.rememberStrategy[0] == '\0') tb::CopyText(shared.rememberStrategy, "3");
    return shared;
  });
  tb::CopyText(g_rememberInfo.rememberType, options.rememberStrategy);
}
