#include "exchange/remember_info.h"

#include <cstring>
#include <mutex>

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "store/maintenance_hooks.h"
#include "store/setting_options.h"

ST_RememberInfo g_rememberInfo{};

bool RememberTypeNamesTerminal(const char* rememberType) {
  return std::strcmp(rememberType, kRememberPerServiceType) == 0 || std::strcmp(rememberType, kRememberDesignated) == 0;
}

namespace {

// The store's maintenance exports forget the choice through this once they have deleted remember
// rules. Registered where the record lives, so every program that holds the record resets it.
[[maybe_unused]] const bool kResetRegistered = (SetRememberRulesClearedHook(&ResetRememberInfo), true);

}  // namespace

void ResetRememberInfo() {
  const ST_SettingOption options = ChangeSettingOptions([](ST_SettingOption& shared) {
    if (shared.rememberStrategy[0] == '\0') tb::CopyText(shared.rememberStrategy, kRememberDesignated);
    return shared;
  });
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  std::memset(&g_rememberInfo, 0, sizeof g_rememberInfo);
  tb::CopyText(g_rememberInfo.rememberType, options.rememberStrategy);
}
