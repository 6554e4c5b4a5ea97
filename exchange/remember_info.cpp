#include "exchange/remember_info.h"

#include <cstring>
#include <mutex>

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "store/setting_options.h"

ST_RememberInfo g_rememberInfo{};

bool RememberTypeNamesTerminal(const char* rememberType) {
  return std::strcmp(rememberType, kRememberPerServiceType) == 0 || std::strcmp(rememberType, kRememberDesignated) == 0;
}

void ResetRememberInfo() {
  const ST_SettingOption options = ChangeSettingOptions([](ST_SettingOption& shared) {
    if (shared.rememberStrategy[0] == '\0') tb::CopyText(shared.rememberStrategy, kRememberDesignated);
    return shared;
  });
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  std::memset(&g_rememberInfo, 0, sizeof g_rememberInfo);
  tb::CopyText(g_rememberInfo.rememberType, options.rememberStrategy);
}
