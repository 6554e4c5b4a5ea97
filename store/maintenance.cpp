// Exported maintenance functions: each clears a group of stored data together with the memory
// that goes with it, then writes its log text. Results of the single steps are not reported; a
// failed step leaves its table as it was and the next step still runs.
#include "store/maintenance_hooks.h"

#include <atomic>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/export_guard.h"
#include "store/service_category.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_store.h"

using tb::store::NoThrow;

namespace {

CSettingDB& Settings() { return *CSettingDB::GetInstance(); }
CTerminalDB& Terminals() { return *CTerminalDB::GetInstance(); }

// Set when the library loads, read by any host thread: atomic, no lock.
std::atomic<RememberRulesCleared> g_rememberRulesCleared{nullptr};

// Forgets the remembered choice after its rules were deleted, then logs what was done.
void ForgetRemembered(const char* logText) {
  if (RememberRulesCleared forget = g_rememberRulesCleared.load()) forget();
  LogPrintf("%s", logText);
}

// The service types of every remember rule (duplicates kept, in rule order); empty when the
// rules cannot be read.
std::vector<std::string> RememberedServiceTypes() {
  std::vector<std::string> types;
  tb::store::ResultTable rules;
  if (Settings().database().QueryTable("SELECT serviceType FROM remember_service ORDER BY rsId;", {}, rules) != 0) {
    return types;
  }
  for (int row = 0; row < rules.rows(); ++row) types.emplace_back(rules.cell(row, 0));
  return types;
}

}  // namespace

void SetRememberRulesClearedHook(RememberRulesCleared hook) { g_rememberRulesCleared = hook; }

void ClearRememberServiceBySNParameter(const char* sn) {
  NoThrow([&] {
    Settings().DeleteRememberServiceBySN(sn);
    ForgetRemembered("ClearRememberServiceBySNParameter");
  });
}

void ClearRememberServiceByServiceTypeParameter(const char* serviceType) {
  NoThrow([&] {
    Settings().DeleteRememberServiceByServiceType(serviceType);
    ForgetRemembered("ClearRememberServiceByServiceTypeParameter");
  });
}

void ClearRememberServiceByServiceCategoryParameter(const char* category) {
  if (category == nullptr || category[0] == '\0') return;
  NoThrow([&] {
    const std::string wanted = category;
    for (const std::string& serviceType : RememberedServiceTypes()) {
      char found[64] = {};
      if (GetServiceCategory(serviceType.c_str(), found) == 0 && wanted == found) {
        Settings().DeleteRememberServiceByServiceType(serviceType.c_str());
      }
    }
    ForgetRemembered("ClearRememberServiceByServiceCategoryParameter");
  });
}

void ClearRememberServiceUniqueParameter(const char* sn, const char* serviceType, const char* packageName,
                                         const char* serviceId) {
  NoThrow([&] {
    Settings().DeleteRememberServiceUnique(sn, serviceType, packageName, serviceId);
    ForgetRemembered("ClearRememberServiceUniqueParameter");
  });
}

void DeleteRememberParameter(void) {
  NoThrow([] {
    Settings().ClearRememberService();
    ForgetRemembered("ClearRememberParameter");
  });
}

void ClearRememberParameter(void) { DeleteRememberParameter(); }

void ClearSettingOption(void) {
  NoThrow([] {
    ChangeSettingOptions([](ST_SettingOption& options) { options = ST_SettingOption{}; });
    Settings().ClearSetting();
    LoadSettingOptions();
    LogPrintf("%s", "ClearSettingParameter");
  });
}

void ClearWhiteListOption(void) {
  NoThrow([] {
    ChangeSettingOptions([](ST_SettingOption& options) { options.allowDeviceList = false; });
    SetAllowDeviceList(false);
    ClearWhiteDeviceList();
    Settings().ClearDeviceAccess();
    LogPrintf("%s", "ClearWhiteListParameter");
  });
}

void ClearDiscoveryTerminalParameter(void) {
  NoThrow([] {
    CTerminalDB& db = Terminals();
    db.ClearDiscoverTerminal();
    db.ClearTerminalAuthInfo();
    db.ClearTerminalCertKeyInfo();
    db.ClearTerminalChannel();
    db.ClearTerminalService();
    LogPrintf("%s", "ClearDiscoveryTerminalParameter");
  });
}

void ClearDiscoveryTerminalBySn(const char* sn) {
  NoThrow([&] {
    CTerminalDB& db = Terminals();
    db.DeleteDiscoverTerminal(sn);
    db.DeleteTerminalAuthInfo(sn);
    db.DeleteTerminalCertKeyInfo(sn);
    db.DeleteTerminalChannel(sn);
    db.DeleteTerminalService(sn);
    LogPrintf("%s", "ClearDiscoveryTerminalBySn");
  });
}

void ClearCaspExchangeParameter(void) {
  NoThrow([] {
    CTerminalDB& db = Terminals();
    db.ClearCaspExchange();
    db.ClearCaspExchangeMsg();
    LogPrintf("%s", "ClearCaspExchangeParameter");
  });
}

void ClearExpiredRecord(int days) {
  NoThrow([&] {
    Terminals().ClearExpiredRecord(days);
    LogPrintf("%s", "ClearExpiredRecord");
  });
}
