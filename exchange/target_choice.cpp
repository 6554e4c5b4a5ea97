#include "exchange/target_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "discovery/subnet_purge.h"
#include "exchange/current_terminal.h"
#include "exchange/exchange_id.h"
#include "exchange/link/usb_ports.h"
#include "exchange/service_types.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"

namespace {

// The window and discovery install these while the library loads, possibly before this file's
// own objects would be built: they live in one object made on first use.
struct WindowHooks {
  std::mutex lock;  // guards the three hooks below
  SelectionWindowRunner selectionWindow;
  std::function<void()> deviceNotificationWindow;
  bool deviceNotificationWindowCreated = false;
};

WindowHooks& Hooks() {
  static WindowHooks hooks;
  return hooks;
}

using Hold = std::unique_lock<tb::CriticalSection>;

// A copy of the current service type, taken under its lock; the functions below read it once.
std::string CurrentServiceType() {
  char type[sizeof g_currentServiceType] = {};
  CopyCurrentServiceType(type, sizeof type);
  return type;
}

bool Empty(const char* s) { return s == nullptr || s[0] == '\0'; }

// Reports one of the two errors of the choice: logged first, then handed to the class with no
// library lock held.
void Report(int serviceType, int code, const char* text) {
  if (code == -601) LogPrintf("Cancel onError(%d):%s\n", code, text);
  else LogPrintf("onError(%d):%s\n", code, text);
  NotifyServiceError(serviceType, code, text);
}

void ReportMissingTerminal(int serviceType) {
  char sn[64];
  WithSelectedTerminal([&](ST_TerminalInfo& t) { tb::CopyText(sn, t.sn); });
  char text[160];
  std::snprintf(text, sizeof text, "The selected terminal [%s] does not exist.\nPlease select the service again.", sn);
  Report(serviceType, -501, text);
}

// The window's own outcome: 1 a terminal was chosen, 0 not.
int RunSelectionWindow() {
  SelectionWindowRunner runner;
  {
    std::lock_guard<std::mutex> guard(Hooks().lock);
    runner = Hooks().selectionWindow;
  }
  if (runner) return runner() == 1 ? 1 : 0;
  LogPrintf("No selection window on this host: the choice is cancelled\n");
  SetOrvikWinResult(0);
  SaveLocalSetting();
  return 0;
}

// The current terminal is on a serial line whose port is not among the present USB ports. The
// port check runs outside the guard: a missing port closes the serial link, which takes it.
bool CurrentSerialPortMissing() {
  std::string port;
  const bool onSerial = WithSelectedTerminal([&](ST_TerminalInfo& t) {
    port.assign(tb::FieldView(t.serialPort));
    return t.commType == 1;
  });
  return onSerial && !tb::link::IsSerialPortPresent(port.c_str());
}

// Route table: the first row that applies is taken.
struct Route {
  int commType;
  std::string address;  // for LAN
  std::string port;     // serial port or Bluetooth address
};

bool FindRoute(const char* lanIp, const char* lanPort, const char* usbUartPort, const char* bluetoothAddress,
               Route* route) {
  const ST_SettingOption o = SettingOptionsSnapshot();
  if (!Empty(lanIp) && !Empty(lanPort)) {
    *route = {2, std::string(lanIp) + ":" + lanPort, {}};
  } else if (!Empty(usbUartPort)) {
    *route = {1, {}, usbUartPort};
  } else if (!Empty(bluetoothAddress)) {
    *route = {3, {}, bluetoothAddress};
  } else if (o.rememberAddressIp[0] && o.rememberNetAddressPort[0]) {
    *route = {2, std::string(tb::FieldView(o.rememberAddressIp)) + ":" + std::string(tb::FieldView(o.rememberNetAddressPort)), {}};
  } else if (o.rememberUartAddressPort[0]) {
    *route = {1, {}, std::string(tb::FieldView(o.rememberUartAddressPort))};
  } else if (o.rememberUsbAddressPort[0]) {
    *route = {1, {}, std::string(tb::FieldView(o.rememberUsbAddressPort))};
  } else if (o.rememberAddressBluetooth[0]) {
    *route = {3, {}, std::string(tb::FieldView(o.rememberAddressBluetooth))};
  } else {
    return false;
  }
  return true;
}

void TakeRoute(const Route& route) {
  SetOrvikWinResult(1);
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = route.commType;
    if (route.commType == 2) tb::CopyText(t.address, route.address);
    else tb::CopyText(t.serialPort, route.port);
  });
}

// The remembered choice stands without asking the user.
bool RememberedChoiceStands() {
  const std::string currentType = CurrentServiceType();
  return WithSelectedTerminal([&](ST_TerminalInfo&) {
    const ST_RememberInfo& r = g_rememberInfo;
    if (std::strcmp(r.rememberType, "2") == 0)
      return r.matchCount == 1 && r.sn[0] && r.serviceType[0] && r.serviceType == currentType;
    if (std::strcmp(r.rememberType, "3") == 0) return r.matchCount == 1 && r.sn[0] != '\0';
    return false;
  });
}

// Channel lookup of a terminal into the current record; false when the store has no row.
bool LookUpChannel(const char* sn, ST_TerminalInfo& current, int* rc) {
  char address[64] = {}, parameter[64] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[32] = {};
  *rc = CTerminalDB::GetInstance()->SelectTerminalChannelFromSN(sn, address, parameter, channel, status, failCount, time);
  if (*rc != 0) return false;
  tb::CopyText(current.parameter, parameter);
  if (std::strcmp(channel, "0") == 0) {
    current.commType = 2;
    tb::CopyText(current.address, address);
  } else if (std::strcmp(channel, "1") == 0 || std::strcmp(channel, "3") == 0) {
    current.commType = 1;
    tb::CopyText(current.serialPort, address);
  }
  return true;
}

// The terminal_service rows of a terminal and service type, with the fallbacks of the rules: of
// the sn alone when the type is empty, of the type alone when the sn is empty.
int SelectServices(const char* sn, const char* serviceType, tb::store::ResultTable& rows) {
  return CTerminalDB::GetInstance()->QueryTable(
      "SELECT sn, serviceType, serviceTypeName, packageName, serviceId, serviceName FROM terminal_service "
      "WHERE (?1 = '' OR sn = ?1) AND (?2 = '' OR serviceType = ?2) ORDER BY tsId",
      {sn, serviceType}, rows);
}

// How many terminal_service rows of the current service type match the given keys (an empty key
// matches any value); 0 when the query fails.
int CountServices(const char* sn, const char* serviceId) {
  const std::string currentType = CurrentServiceType();
  tb::store::ResultTable rows;
  int rc = CTerminalDB::GetInstance()->QueryTable(
      "SELECT COUNT(*) FROM terminal_service WHERE (?1 = '' OR sn = ?1) AND serviceType = ?2 "
      "AND (?3 = '' OR serviceId = ?3)",
      {sn, currentType.c_str(), serviceId}, rows);
  return rc == 0 && rows.rows() > 0 ? std::atoi(rows.cell(0, 0)) : 0;
}

enum ServiceColumn { kSn, kServiceType, kServiceTypeName, kPackageName, kServiceId, kServiceName };

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Runs under g_csSelectedTerminal.
void TakeRowIntoRemembered(const tb::store::ResultTable& rows, int row) {
  TB_ASSERT_HELD(g_csSelectedTerminal);
  ST_RememberInfo& r = g_rememberInfo;
  tb::CopyText(r.serviceType, rows.cell(row, kServiceType));
  tb::CopyText(r.serviceTypeName, rows.cell(row, kServiceTypeName));
  tb::CopyText(r.packageName, rows.cell(row, kPackageName));
  tb::CopyText(r.serviceId, rows.cell(row, kServiceId));
  tb::CopyText(r.serviceName, rows.cell(row, kServiceName));
}

enum class RuleCase { A, B, C };

// Takes the remembered terminal as the current one, with its channel and one service entry built
// from the remembered record. Runs under g_csSelectedTerminal.
void TakeTerminal(RuleCase rule) {
  TB_ASSERT_HELD(g_csSelectedTerminal);
  ST_TerminalInfo& current = g_SelectedTerminal;
  ST_RememberInfo& r = g_rememberInfo;
  ClearTerminalInfo(&current);
  tb::CopyText(current.sn, r.sn);
  SetOrvikWinResult(1);
  int rc = 0;
  if (!LookUpChannel(r.sn, current, &rc)) {
    LogPrintf("SelectTerminalChannelFromSN fail rc=%d", rc);
    if (rule != RuleCase::B) {
      r.matchCount = 0;
      tb::CopyText(r.rememberType, SettingOptionsSnapshot().rememberStrategy);
      r.sn[0] = '\0';
    }
  }
  ST_ServiceEntry entry{};
  tb::CopyText(entry.sn, r.sn);
  tb::CopyText(entry.serviceId, r.serviceId);
  tb::CopyText(entry.packageName, r.packageName);
  tb::CopyText(entry.serviceName, r.serviceName);
  tb::CopyText(entry.serviceType, r.serviceType);
  tb::CopyText(entry.serviceTypeName, r.serviceTypeName);
  current.services.push_back(entry);
}

// Runs under g_csSelectedTerminal.
void NothingFound(const char* rememberType) {
  TB_ASSERT_HELD(g_csSelectedTerminal);
  g_rememberInfo.matchCount = 0;
  g_selectionStatus = 1;
  tb::CopyText(g_rememberInfo.rememberType, rememberType);
}

void RunFirstUseInitialisation() {
  ReadDebugIni();
  LoadSettingOptions();
  if (!LoadDeviceAccessList()) LogPrintf("the device whitelist could not be read; the one in memory stays\n");
  PurgeForeignSubnetTerminals();
  std::function<void()> createWindow;
  {
    WindowHooks& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    if (!hooks.deviceNotificationWindowCreated && hooks.deviceNotificationWindow) {
      createWindow = hooks.deviceNotificationWindow;
      hooks.deviceNotificationWindowCreated = true;
    }
  }
  if (createWindow) createWindow();
}

}  // namespace

void SetSelectionWindowRunner(SelectionWindowRunner runner) {
  std::lock_guard<std::mutex> guard(Hooks().lock);
  Hooks().selectionWindow = std::move(runner);
}

void SetDeviceNotificationWindowFactory(std::function<void()> create) {
  std::lock_guard<std::mutex> guard(Hooks().lock);
  Hooks().deviceNotificationWindow = std::move(create);
}

void NotifyServiceError(int serviceType, int code, const char* text) {
  using ErrorFunction = void (*)(int, const char*);
  ErrorFunction onError = nullptr;
  switch (serviceType) {
#define TB_ERROR_OF(Name)                                                        \
  case CallbackSlotOf<ST_##Name##_Callback_Func>::serviceType:                   \
    onError = ServiceCallbackTable.Load<ST_##Name##_Callback_Func>().onError;    \
    break;
    TB_ERROR_OF(Payment)
    TB_ERROR_OF(Refund)
    TB_ERROR_OF(Reversal)
    TB_ERROR_OF(PreAuth)
    TB_ERROR_OF(PreAuthCompletion)
    TB_ERROR_OF(MessageStatus)
    TB_ERROR_OF(Transmission)
    TB_ERROR_OF(AuthorizationAdjustment)
    TB_ERROR_OF(CardAuthentication)
    TB_ERROR_OF(Abort)
    TB_ERROR_OF(Reconciliation)
    TB_ERROR_OF(BalanceInquiry)
    TB_ERROR_OF(Display)
    TB_ERROR_OF(Print)
    TB_ERROR_OF(NFCTag)
#undef TB_ERROR_OF
    default:
      break;
  }
  if (onError) onError(code, text);
}

void ApplyRememberStrategy() {
  EnsureLocalSerialNumber(kFallbackLocalSN);
  bool firstUse = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType == 0; });
  if (firstUse) RunFirstUseInitialisation();
  const ST_SettingOption options = SettingOptionsSnapshot();
  char strategy[sizeof options.rememberStrategy];
  tb::CopyText(strategy, options.rememberStrategy);
  GetSettingValue("REMEMBER_STRATEGY", strategy);
  if (strategy[0] == '\0') tb::CopyText(strategy, "3");
  ChangeSettingOptions([&](ST_SettingOption& shared) { tb::CopyText(shared.rememberStrategy, strategy); });
  const std::string currentType = CurrentServiceType();
  const char* const type = currentType.c_str();

  Hold hold(g_csSelectedTerminal);
  ST_RememberInfo& r = g_rememberInfo;
  r.matchCount = 0;
  g_selectionStatus = 0;
  CSettingDB* settings = CSettingDB::GetInstance();

  char ruleStrategy[16] = {};
  char sn[64], packageName[64], serviceId[64];
  tb::CopyText(sn, r.sn);
  tb::CopyText(packageName, r.packageName);
  serviceId[0] = '\0';
  int found = settings->FindRememberService(type, {ruleStrategy, sizeof ruleStrategy}, {sn, sizeof sn},
                                            {packageName, sizeof packageName}, {serviceId, sizeof serviceId});
  // A rule of the current type counts whatever its serial number: rules that all name no
  // terminal leave the remembered terminal as it was and an empty strategy, so the request asks
  // in the window rather than falling through to the designated terminal.
  if (found > 0) {
    tb::CopyText(r.sn, sn);
    tb::CopyText(r.packageName, packageName);
    tb::CopyText(r.serviceId, serviceId);
    tb::CopyText(r.serviceType, type);
    tb::CopyText(r.rememberType, ruleStrategy);
    tb::store::ResultTable rows;
    if (r.serviceId[0] != '\0') {  // A: the rule names its service
      int rc = CTerminalDB::GetInstance()->QueryTable(
          "SELECT sn, serviceType, serviceTypeName, packageName, serviceId, serviceName FROM terminal_service "
          "WHERE sn = ? AND serviceType = ? AND packageName = ? AND serviceId = ? ORDER BY tsId",
          {r.sn, type, r.packageName, r.serviceId}, rows);
      if (rc == 0 && rows.rows() > 0) {
        tb::CopyText(r.serviceTypeName, rows.cell(0, kServiceTypeName));
        tb::CopyText(r.serviceName, rows.cell(0, kServiceName));
        r.matchCount = 1;
        TakeTerminal(RuleCase::A);
      } else {
        NothingFound(strategy);
      }
      return;
    }
    int rc = SelectServices(r.sn, type, rows);  // B: any service of the type
    if (rc != 0 || rows.rows() == 0) {
      NothingFound(strategy);
      return;
    }
    r.matchCount = rows.rows();
    for (int i = 0; i < rows.rows(); ++i) {
      if (StartsWith(rows.cell(i, kServiceType), type)) {
        TakeRowIntoRemembered(rows, i);
        TakeTerminal(RuleCase::B);
        break;
      }
    }
    return;
  }

  char designatedType[64] = {}, designatedSn[64] = {}, designatedPackage[64] = {}, designatedService[64] = {};
  if (settings->GetRememberServiceByStrategy({designatedType, sizeof designatedType}, {designatedSn, sizeof designatedSn},
                                             {designatedPackage, sizeof designatedPackage},
                                             {designatedService, sizeof designatedService}) == 0 &&
      designatedSn[0] != '\0') {  // C: the designated terminal
    tb::CopyText(r.serviceType, designatedType);
    tb::CopyText(r.sn, designatedSn);
    tb::CopyText(r.packageName, designatedPackage);
    tb::CopyText(r.serviceId, designatedService);
    tb::store::ResultTable rows;
    int rc = SelectServices(r.sn, type, rows);
    if (rc != 0 || rows.rows() == 0) {
      NothingFound("3");
      return;
    }
    tb::CopyText(r.serviceType, type);
    tb::CopyText(r.rememberType, "3");
    r.matchCount = rows.rows();
    const char* wanted = options.rememberService;
    for (int i = 0; i < rows.rows(); ++i) {
      const char* rowService = rows.cell(i, kServiceId);
      if (wanted[0] != '\0' && rowService[0] != '\0') {
        if (std::strncmp(wanted, rowService, std::strlen(rowService)) != 0) continue;
        r.matchCount = 1;
      }
      if (StartsWith(rows.cell(i, kServiceType), type)) {
        TakeRowIntoRemembered(rows, i);
        TakeTerminal(RuleCase::C);
        break;
      }
    }
    return;
  }

  r = ST_RememberInfo{};  // D: nothing remembered at all
  tb::CopyText(r.rememberType, strategy);
}

void SelectServiceTerminal(const char* terminalSn, const char* serviceDestination, ST_TerminalInfo* current) {
  const char* sn = terminalSn ? terminalSn : "";
  const char* svc = serviceDestination ? serviceDestination : "";
  const std::string currentType = CurrentServiceType();
  const char* const type = currentType.c_str();
  if (type[0] == '\0' || (sn[0] == '\0' && svc[0] == '\0')) return;
  const ST_SettingOption options = SettingOptionsSnapshot();
  const char* strategy = options.rememberStrategy;
  Hold hold(g_csSelectedTerminal);
  ST_RememberInfo& r = g_rememberInfo;
  ClearTerminalInfo(current);
  if (sn[0]) {
    tb::CopyText(current->sn, sn);
    tb::CopyText(r.sn, sn);
  }
  SetOrvikWinResult(1);
  g_selectionStatus = 0;

  // The service lookup: the non-empty keys form the condition, the empty ones come back filled.
  struct Lookup {
    char sn[64] = {}, serviceType[64] = {}, packageName[64] = {}, serviceId[64] = {};
    char serviceTypeName[64] = {}, serviceName[64] = {}, isEnabled[16] = {}, category[64] = {}, time[32] = {};
    int count = 0;
  };
  auto lookUp = [type](const char* bySn, const char* byService) {
    Lookup l;
    tb::CopyText(l.sn, bySn);
    tb::CopyText(l.serviceType, type);
    tb::CopyText(l.serviceId, byService);
    l.count = CountServices(bySn, byService);
    if (l.count > 0)
      CTerminalDB::GetInstance()->FindTerminalService(l.sn, l.serviceType, l.packageName, l.serviceId,
                                                      l.serviceTypeName, l.serviceName, l.isEnabled, l.category,
                                                      l.time);
    return l;
  };
  auto rememberFound = [&](const Lookup& l, const char* serviceId) {
    tb::CopyText(r.sn, sn);
    tb::CopyText(r.serviceType, type);
    tb::CopyText(r.serviceTypeName, l.serviceTypeName);
    tb::CopyText(r.packageName, l.packageName);
    tb::CopyText(r.serviceName, l.serviceName);
    tb::CopyText(r.serviceId, serviceId);
  };

  if (sn[0]) {
    int rc = 0;
    if (!LookUpChannel(sn, *current, &rc)) {
      if (svc[0] == '\0') {
        g_selectionStatus = 1;
        r.matchCount = 0;
        tb::CopyText(r.rememberType, strategy);
        LogPrintf("SelectTerminalChannelFromSN2 fail rc=%d", rc);
        return;
      }
      Lookup any = lookUp("", svc);
      hold.unlock();
      ApplyRememberStrategy();
      hold.lock();
      if (r.matchCount > 0) return;
      tb::CopyText(r.rememberType, "1");
      rememberFound(any, svc);
      r.matchCount = any.count;
      g_selectionStatus = any.count > 0 ? 4 : 2;
      return;
    }
  }

  Lookup found = lookUp(sn, svc);
  if (found.count > 0) {
    r.matchCount = found.count;
    tb::CopyText(r.rememberType, "3");
    if (sn[0] && svc[0]) {
      if (found.count == 1) rememberFound(found, svc);
      else tb::CopyText(r.sn, sn);
    } else if (svc[0]) {
      r.sn[0] = '\0';
    } else if (found.count == 1) {
      rememberFound(found, found.serviceId);
    } else {
      tb::CopyText(r.sn, sn);
    }
    return;
  }
  r.matchCount = 0;
  if (sn[0] && svc[0]) {
    Lookup anyService = lookUp(sn, "");
    if (anyService.count > 0) {
      g_selectionStatus = 3;
      tb::CopyText(r.rememberType, "3");
      rememberFound(anyService, svc);
    } else {
      g_selectionStatus = 2;
      tb::CopyText(r.rememberType, strategy);
      tb::CopyText(r.sn, sn);
      tb::CopyText(r.serviceId, svc);
    }
  } else if (svc[0]) {
    g_selectionStatus = 2;
    tb::CopyText(r.rememberType, strategy);
    r.sn[0] = '\0';
    tb::CopyText(r.serviceId, svc);
  } else {
    g_selectionStatus = 1;
    tb::CopyText(r.rememberType, strategy);
    tb::CopyText(r.sn, sn);
  }
}

bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUartPort,
                           const char* bluetoothAddress, const char* terminalSn, const char* serviceDestination,
                           char* exchangeIdentification, char* targetSN) {
  const char* name = ServiceTypeName(serviceType);
  WriteDiscoveryServiceType(name ? name : "");

  Route route;
  int windowOutcome = -1;  // -1: no window was shown
  if (FindRoute(lanIp, lanPort, usbUartPort, bluetoothAddress, &route)) {
    TakeRoute(route);
  } else {
    const bool noTarget = Empty(terminalSn) && Empty(serviceDestination);
    if (noTarget) ApplyRememberStrategy();
    else SelectServiceTerminal(terminalSn, serviceDestination, &g_SelectedTerminal);

    if (RememberedChoiceStands()) {
      RestoreLocalSetting();
      if (CurrentSerialPortMissing()) {
        ReportMissingTerminal(serviceType);
        windowOutcome = RunSelectionWindow();
      }
    } else {
      const char* svc = serviceDestination ? serviceDestination : "";
      int matchCount = WithSelectedTerminal([](ST_TerminalInfo&) { return g_rememberInfo.matchCount; });
      int status = WithSelectedTerminal([](ST_TerminalInfo&) { return g_selectionStatus; });
      if ((Empty(terminalSn) && svc[0] && matchCount > 0) || status == 4) {
        // the window then offers that service
        ChangeSettingOptions([&](ST_SettingOption& options) { tb::CopyText(options.rememberService, svc); });
      }
      windowOutcome = RunSelectionWindow();
      status = WithSelectedTerminal([](ST_TerminalInfo&) { return g_selectionStatus; });
      if ((Empty(terminalSn) && svc[0] &&
           std::strncmp(SettingOptionsSnapshot().rememberService, svc, std::strlen(svc)) == 0) ||
          status == 4) {
        char stored[sizeof ST_SettingOption::rememberService] = {};
        GetSettingValue("REMEMBER_SERVICE", stored);
        ChangeSettingOptions([&](ST_SettingOption& options) { tb::CopyText(options.rememberService, stored); });
      }
    }
    char id[33] = {};
    CreateExchangeId(id);
    if (exchangeIdentification) tb::CopyText(exchangeIdentification, 64, id);
    RestoreLocalSetting();
    WithSelectedTerminal([&](ST_TerminalInfo& t) {
      if (t.sn[0] && targetSN) tb::CopyText(targetSN, 64, t.sn);
    });
  }

  const int outcome = windowOutcome >= 0 ? windowOutcome : GetOrvikWinResult();
  if (outcome == 0) {
    Report(serviceType, -601, "Cancel");
    return false;
  }
  if (CurrentSerialPortMissing()) {
    ReportMissingTerminal(serviceType);
    return false;
  }
  return true;
}
