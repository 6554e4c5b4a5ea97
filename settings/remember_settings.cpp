/*
 * Carries out the settings object's calls on the connection method, the remembered service and
 * routes, and the remember rules. Arguments are tested first, then small tables turn methods,
 * strategies and routes into what is stored. False means a refused argument or, for the remembered
 * service and routes, also an option that was not set; a failed save of the local setting, the
 * strategy or a rule is only logged. Channel type, strategy and designated terminal change in
 * memory before they are stored, so this process follows a new choice even when the write fails.
 */
#include "settings/remember_settings.h"

#include <cstring>
#include <string>

#include "exchange/current_terminal.h"
#include "exchange/service_types.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "store/service_category.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_store.h"

namespace {

struct MethodChannel {
  int method;
  int commType;
};
// USB and UART share COMM_TYPE_SERIAL, so the method cannot be read back from a channel type.
constexpr MethodChannel kConnectionMethods[] = {
    {CONNECTION_METHOD_USB, COMM_TYPE_SERIAL},
    {CONNECTION_METHOD_LAN, COMM_TYPE_LAN},
    {CONNECTION_METHOD_UART, COMM_TYPE_SERIAL},
    {CONNECTION_METHOD_BLUETOOTH, COMM_TYPE_BLUETOOTH},
};

struct StrategyText {
  const char* given;
  const char* stored;
};
// Any other given text stores kRememberDesignated.
constexpr StrategyText kRememberStrategies[] = {{"0", kRememberForDestination}, {"1", kRememberPerServiceType}};

struct DeviceRouteKey {
  DeviceRoute route;
  const char* key;
};
constexpr DeviceRouteKey kDeviceRouteKeys[] = {
    {DeviceRoute::kUsb, "REMEMBER_USB_ADDRESS_PORT"},
    {DeviceRoute::kUart, "REMEMBER_UART_ADDRESS_PORT"},
    {DeviceRoute::kBluetooth, "REMEMBER_ADDRESS_BLUETOOTH"},
};

constexpr size_t kSerialNumberWidth = 64;  // a rule's and the remembered choice's sn, NUL included
constexpr size_t kServiceTypeWidth = 32;   // a remembered service type, NUL included

// strnlen looks at no more than width bytes, so a longer text is not read past them. With width
// 64, 63 characters pass and 64 are refused rather than cut.
bool Given(const char* text, size_t width) {
  return text != nullptr && text[0] != '\0' && strnlen(text, width) < width;
}

int StoreRule(const char* sn, const char* serviceType, const char* packageName, const char* serviceId,
              const char* strategy) {
  // An empty creation time is stored as now.
  const int rc = CSettingDB::GetInstance()->InsertRememberService(sn, serviceType, packageName, serviceId, "",
                                                                  strategy, "");
  if (rc != 0) LogPrintf("InsertRememberService(%s, %s) failed (%d)\n", sn, serviceType, rc);
  return rc;
}

}  // namespace

int CommTypeOfConnectionMethod(int method) {
  for (const MethodChannel& entry : kConnectionMethods)
    if (entry.method == method) return entry.commType;
  return COMM_TYPE_LAN;
}

bool SelectConnectionMethod(int method) {
  // The read comes before the change; done later, it could put the stored channel type back before
  // the save.
  ReadLocalSetting();
  const int commType = CommTypeOfConnectionMethod(method);
  WithSelectedTerminal([commType](ST_TerminalInfo& t) { t.commType = commType; });
  if (int rc = SaveLocalSetting(); rc != 0) LogPrintf("enableConnectMethod: the local setting was not saved (%d)\n", rc);
  return true;
}

const char* StoredRememberStrategy(const char* strategy) {
  // Whole texts are compared: "0" finds the first row, while "00" and null find none and get the
  // designated strategy.
  for (const StrategyText& entry : kRememberStrategies)
    if (strategy != nullptr && std::strcmp(entry.given, strategy) == 0) return entry.stored;
  return kRememberDesignated;
}

bool ChooseRememberStrategy(const char* strategy) {
  if (strategy == nullptr || strategy[0] == '\0') return false;
  const char* stored = StoredRememberStrategy(strategy);
  ChangeSettingOptions([&](ST_SettingOption& options) { tb::CopyText(options.rememberStrategy, stored); });
  if (int rc = SetSettingValue("REMEMBER_STRATEGY", stored); rc != 0) {
    LogPrintf("SetSetting(REMEMBER_STRATEGY) failed (%d)\n", rc);
  }
  // Rules go even when the write above failed or the strategy is the one already in force.
  DeleteRememberParameter();
  return true;
}

bool RememberService(const char* serviceId) {
  // Empty is refused here because SetTextOption takes an empty text as a removal, which
  // RememberDeviceRoute relies on.
  if (serviceId == nullptr || serviceId[0] == '\0') return false;
  return SetTextOption("REMEMBER_SERVICE", serviceId);
}

bool RememberLanRoute(const char* ip, const char* port) {
  // Both lengths are tested before the first write, so an overlong port cannot leave a new address
  // beside the old port.
  if (!TextOptionFits("REMEMBER_ADDRESS_IP", ip) || !TextOptionFits("REMEMBER_NET_ADDRESS_PORT", port)) return false;
  return SetTextOption("REMEMBER_ADDRESS_IP", ip) && SetTextOption("REMEMBER_NET_ADDRESS_PORT", port);
}

bool RememberDeviceRoute(DeviceRoute route, const char* text) {
  for (const DeviceRouteKey& entry : kDeviceRouteKeys)
    if (entry.route == route) return SetTextOption(entry.key, text);
  return false;
}

bool DesignateTerminal(const char* sn) {
  if (!Given(sn, kSerialNumberWidth)) return false;
  // Called for its lock: the terminal record goes unused, and g_rememberInfo changes while the
  // lock is held.
  WithSelectedTerminal([sn](ST_TerminalInfo&) {
    tb::CopyText(g_rememberInfo.rememberType, kRememberDesignated);
    tb::CopyText(g_rememberInfo.sn, sn);
  });
  StoreRule(sn, ServiceTypeName(SERVICE_TYPE_ALL), "", "", kRememberDesignated);
  return true;
}

bool RememberTerminalServices(const char* serviceId, const char* sn) {
  // The service id is held to the serial number's width, 63 characters at most.
  if (!Given(serviceId, kSerialNumberWidth) || !Given(sn, kSerialNumberWidth)) return false;
  tb::store::ResultTable services;
  if (CTerminalDB::GetInstance()->QueryTable(
          "SELECT serviceType, packageName, serviceId FROM terminal_service WHERE sn = ? AND serviceId = ? "
          "ORDER BY tsId;",
          {sn, serviceId}, services) != 0) {
    return true;  // the read failure is logged by the store
  }
  for (int row = 0; row < services.rows(); ++row) {
    StoreRule(sn, services.cell(row, 0), services.cell(row, 1), services.cell(row, 2), kRememberPerServiceType);
  }
  return true;
}

bool RememberTerminalForServiceType(const char* serviceType, const char* sn) {
  if (!Given(serviceType, kServiceTypeWidth) || !Given(sn, kSerialNumberWidth)) return false;
  // Package and service id stay empty, so the rule names only the terminal; whether that terminal
  // is stored is not checked.
  StoreRule(sn, serviceType, "", "", kRememberPerServiceType);
  return true;
}

bool ClearRulesOfTerminal(const char* sn) {
  if (sn == nullptr || sn[0] == '\0') return false;
  ClearRememberServiceBySNParameter(sn);
  return true;
}

bool ClearRulesOfServiceType(int serviceType) {
  const char* name = ServiceTypeName(serviceType);
  if (name == nullptr) return false;
  ClearRememberServiceByServiceTypeParameter(name);
  return true;
}

bool ClearRulesOfCategory(int category) {
  // The range test guards the table index below: 5 is the last category, 6 is refused.
  if (category < 0 || category >= kServiceCategoryCount) return false;
  ClearRememberServiceByServiceCategoryParameter(ServiceCategoryNameTable[category]);
  return true;
}
