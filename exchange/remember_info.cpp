#include "exchange/remember_info.h"

#include <cstring>

#include "platform/text.h"
#include "store/setting_options.h"

ST_RememberInfo g_rememberInfo{};

void ResetRememberInfo() {
  std::memset(&g_rememberInfo, 0, sizeof g_rememberInfo);
  if (g_settingOption.rememberStrategy[0] == '\0') tb::CopyText(g_settingOption.rememberStrategy, "3");
  tb::CopyText(g_rememberInfo.rememberType, g_settingOption.rememberStrategy);
}
