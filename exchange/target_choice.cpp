#include "exchange/target_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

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
struct StartupHooks {
  std::mutex lock;  // guards the four hooks below
  SelectionWindowRunner selectionWindow;
  std::function<void()> deviceNotificationWindow;
  bool deviceNotificationWindowCreated = false;
  std::function<void()> foreignSubnetPurge;
};

StartupHooks& Hooks() {
  static StartupHooks hooks;
  return hooks;
}

using Hold = std::lock_guard<tb::CriticalSection>;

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
    return t.commType == COMM_TYPE_SERIAL;
  });
  return onSerial && !tb::link::IsSerialPortPresent(port.c_str());
}

// Route table: the first row that applies is taken.
struct Route {
  CommType commType;
  std::string address;  // for LAN
  std::string port;     // serial port or Bluetooth address
};

bool FindRoute(const char* lanIp, const char* lanPort, const char* usbUartPort, const char* bluetoothAddress,
               Route* route) {
  const ST_SettingOption o = SettingOptionsSnapshot();
  if (!Empty(lanIp) && !Empty(lanPort)) {
    *route = {COMM_TYPE_LAN, std::string(lanIp) + ":" + lanPort, {}};
  } else if (!Empty(usbUartPort)) {
    *route = {COMM_TYPE_SERIAL, {}, usbUartPort};
  } else if (!Empty(bluetoothAddress)) {
    *route = {COMM_TYPE_BLUETOOTH_ADDRESS, {}, bluetoothAddress};
  } else if (o.rememberAddressIp[0] && o.rememberNetAddressPort[0]) {
    const std::string address =
        std::string(tb::FieldView(o.rememberAddressIp)) + ":" + std::string(tb::FieldView(o.rememberNetAddressPort));
    *route = {COMM_TYPE_LAN, address, {}};
  } else if (o.rememberUartAddressPort[0]) {
    *route = {COMM_TYPE_SERIAL, {}, std::string(tb::FieldView(o.rememberUartAddressPort))};
  } else if (o.rememberUsbAddressPort[0]) {
    *route = {COMM_TYPE_SERIAL, {}, std::string(tb::FieldView(o.rememberUsbAddressPort))};
  } else if (o.rememberAddressBluetooth[0]) {
    *route = {COMM_TYPE_BLUETOOTH_ADDRESS, {}, std::string(tb::FieldView(o.rememberAddressBluetooth))};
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
    if (route.commType == COMM_TYPE_LAN) tb::CopyText(t.address, route.address);
    else tb::CopyText(t.serialPort, route.port);
  });
}

// The remembered choice stands without asking the user.
bool RememberedChoiceStands() {
  const std::string currentType = CurrentServiceType();
  return WithSelectedTerminal([&](ST_TerminalInfo&) {
    const ST_RememberInfo& r = g_rememberInfo;
    if (std::strcmp(r.rememberType, kRememberPerServiceType) == 0)
      return r.matchCount == 1 && r.sn[0] && r.serviceType[0] && r.serviceType == currentType;
    if (std::strcmp(r.rememberType, kRememberDesignated) == 0) return r.matchCount == 1 && r.sn[0] != '\0';
    return false;
  });
}

// A terminal's terminal_channel row, as far as the choice uses it; rc is the store's code (0 found).
struct StoredChannel {
  int rc = 0;
  char address[64] = {}, parameter[64] = {}, channel[16] = {};
};

StoredChannel ReadStoredChannel(const char* sn) {
  StoredChannel c;
  char status[16] = {}, failCount[16] = {}, time[32] = {};
  c.rc = CTerminalDB::GetInstance()->SelectTerminalChannelFromSN(sn, c.address, c.parameter, c.channel, status,
                                                                 failCount, time);
  return c;
}

// The row's parameter and channel into the current record. Runs under g_csSelectedTerminal.
void TakeChannel(const StoredChannel& c, ST_TerminalInfo& current) {
  tb::CopyText(current.parameter, c.parameter);
  TakeStoredChannel(current, c.channel, c.address);
}

// The terminal_service rows of a terminal and service type, with the fallbacks of the rules: of
// the sn alone when the type is empty, of the type alone when the sn is empty.
int SelectServices(const char* sn, const char* serviceType, tb::store::ResultTable& rows) {
  return CTerminalDB::GetInstance()->QueryTable(
      "SELECT sn, serviceType, serviceTypeName, packageName, serviceId, serviceName FROM terminal_service "
      "WHERE (?1 = '' OR sn = ?1) AND (?2 = '' OR serviceType = ?2) ORDER BY tsId",
      {sn, serviceType}, rows);
}

// How many terminal_service rows of the service type match the given keys (an empty key matches
// any value); 0 when the query fails.
int CountServices(const char* sn, const char* serviceType, const char* serviceId) {
  tb::store::ResultTable rows;
  int rc = CTerminalDB::GetInstance()->QueryTable(
      "SELECT COUNT(*) FROM terminal_service WHERE (?1 = '' OR sn = ?1) AND serviceType = ?2 "
      "AND (?3 = '' OR serviceId = ?3)",
      {sn, serviceType, serviceId}, rows);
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
  const StoredChannel channel = ReadStoredChannel(r.sn);
  if (channel.rc == 0) {
    TakeChannel(channel, current);
  } else {
    LogPrintf("SelectTerminalChannelFromSN fail rc=%d", channel.rc);
    if (rule != RuleCase::B) {
      r.matchCount = 0;
      tb::CopyText(r.rememberType, SettingOptionsSnapshot().rememberStrategy);
      r.sn[0] = '\0';
    }
  }
  ST_ServiceEntry entry{};
  CopyServiceFields(r, entry);
  current.services.push_back(entry);
}

// Runs under g_csSelectedTerminal.
void NothingFound(const char* rememberType) {
  TB_ASSERT_HELD(g_csSelectedTerminal);
  g_rememberInfo.matchCount = 0;
  g_selectionStatus = kSelectionNothingFound;
  tb::CopyText(g_rememberInfo.rememberType, rememberType);
}

void RunFirstUseInitialisation() {
  ReadDebugIni();
  LoadSettingOptions();
  if (!LoadDeviceAccessList()) LogPrintf("the device whitelist could not be read; the one in memory stays\n");
  std::function<void()> purge;
  std::function<void()> createWindow;
  {
    StartupHooks& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    purge = hooks.foreignSubnetPurge;
    if (!hooks.deviceNotificationWindowCreated && hooks.deviceNotificationWindow) {
      createWindow = hooks.deviceNotificationWindow;
      hooks.deviceNotificationWindowCreated = true;
    }
  }
  if (purge) purge();
  if (createWindow) createWindow();
}

// What the remember rules go by, read before g_csSelectedTerminal is taken.
struct RuleInputs {
  ST_SettingOption options;                                  // the options as the step began
  char strategy[sizeof ST_SettingOption::rememberStrategy];  // the strategy option, read again
  std::string type;                                          // the current service type
};

// The part of the remember-rule step that runs without g_csSelectedTerminal: this register's
// serial number, the first-use initialisation (it reads files and the store and may create a
// window), and the strategy option read again from the store.
RuleInputs PrepareRememberRules() {
  EnsureLocalSerialNumber(kFallbackLocalSN);
  const bool firstUse = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType == COMM_TYPE_NONE; });
  if (firstUse) RunFirstUseInitialisation();
  RuleInputs in{SettingOptionsSnapshot(), {}, {}};
  tb::CopyText(in.strategy, in.options.rememberStrategy);
  GetSettingValue("REMEMBER_STRATEGY", in.strategy);
  if (in.strategy[0] == '\0') tb::CopyText(in.strategy, kRememberDesignated);
  ChangeSettingOptions([&](ST_SettingOption& shared) { tb::CopyText(shared.rememberStrategy, in.strategy); });
  in.type = CurrentServiceType();
  return in;
}

// The first rule of the current service type that names a terminal, taken into the remembered
// record; false when there is none. A rule of the current type counts whatever its serial number:
// rules that all name no terminal leave the remembered terminal as it was and an empty strategy,
// so the request asks in the window rather than falling through to the designated terminal.
// Runs under g_csSelectedTerminal.
bool TakeRuleOfCurrentType(const RuleInputs& in) {
  ST_RememberInfo& r = g_rememberInfo;
  char ruleStrategy[16] = {};
  char sn[64], packageName[64], serviceId[64];
  tb::CopyText(sn, r.sn);
  tb::CopyText(packageName, r.packageName);
  serviceId[0] = '\0';
  const int found = CSettingDB::GetInstance()->FindRememberService(
      in.type.c_str(), {ruleStrategy, sizeof ruleStrategy}, {sn, sizeof sn}, {packageName, sizeof packageName},
      {serviceId, sizeof serviceId});
  if (found <= 0) return false;
  tb::CopyText(r.sn, sn);
  tb::CopyText(r.packageName, packageName);
  tb::CopyText(r.serviceId, serviceId);
  tb::CopyText(r.serviceType, in.type);
  tb::CopyText(r.rememberType, ruleStrategy);
  return true;
}

// Rule case A: the rule names its service; that service of the rule's terminal is taken.
// Runs under g_csSelectedTerminal.
void ApplyRuleNamingService(const RuleInputs& in) {
  ST_RememberInfo& r = g_rememberInfo;
  tb::store::ResultTable rows;
  const int rc = CTerminalDB::GetInstance()->QueryTable(
      "SELECT sn, serviceType, serviceTypeName, packageName, serviceId, serviceName FROM terminal_service "
      "WHERE sn = ? AND serviceType = ? AND packageName = ? AND serviceId = ? ORDER BY tsId",
      {r.sn, in.type.c_str(), r.packageName, r.serviceId}, rows);
  if (rc != 0 || rows.rows() == 0) {
    NothingFound(in.strategy);
    return;
  }
  tb::CopyText(r.serviceTypeName, rows.cell(0, kServiceTypeName));
  tb::CopyText(r.serviceName, rows.cell(0, kServiceName));
  r.matchCount = 1;
  TakeTerminal(RuleCase::A);
}

// Rule case B: the rule names no service; the first service of the type on the rule's terminal is
// taken. Runs under g_csSelectedTerminal.
void ApplyRuleOfServiceType(const RuleInputs& in) {
  ST_RememberInfo& r = g_rememberInfo;
  const char* const type = in.type.c_str();
  tb::store::ResultTable rows;
  const int rc = SelectServices(r.sn, type, rows);
  if (rc != 0 || rows.rows() == 0) {
    NothingFound(in.strategy);
    return;
  }
  r.matchCount = rows.rows();
  for (int i = 0; i < rows.rows(); ++i) {
    if (StartsWith(rows.cell(i, kServiceType), type)) {
      TakeRowIntoRemembered(rows, i);
      TakeTerminal(RuleCase::B);
      return;
    }
  }
}

// Rule case C: no rule of the current type, but a designated terminal; its first service of the
// type (the remembered service's, when the option names one) is taken. False when there is no
// designated terminal. Runs under g_csSelectedTerminal.
bool ApplyDesignatedTerminal(const RuleInputs& in) {
  ST_RememberInfo& r = g_rememberInfo;
  const char* const type = in.type.c_str();
  char designatedType[64] = {}, designatedSn[64] = {}, designatedPackage[64] = {}, designatedService[64] = {};
  if (CSettingDB::GetInstance()->GetRememberServiceByStrategy(
          {designatedType, sizeof designatedType}, {designatedSn, sizeof designatedSn},
          {designatedPackage, sizeof designatedPackage}, {designatedService, sizeof designatedService}) != 0 ||
      designatedSn[0] == '\0')
    return false;
  tb::CopyText(r.serviceType, designatedType);
  tb::CopyText(r.sn, designatedSn);
  tb::CopyText(r.packageName, designatedPackage);
  tb::CopyText(r.serviceId, designatedService);
  tb::store::ResultTable rows;
  const int rc = SelectServices(r.sn, type, rows);
  if (rc != 0 || rows.rows() == 0) {
    NothingFound(kRememberDesignated);
    return true;
  }
  tb::CopyText(r.serviceType, type);
  tb::CopyText(r.rememberType, kRememberDesignated);
  r.matchCount = rows.rows();
  const char* wanted = in.options.rememberService;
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
  return true;
}

// Rule case D: nothing remembered at all. Runs under g_csSelectedTerminal.
void ForgetRememberedChoice(const RuleInputs& in) {
  g_rememberInfo = ST_RememberInfo{};
  tb::CopyText(g_rememberInfo.rememberType, in.strategy);
}

// The rule cases in their order. Runs under g_csSelectedTerminal.
void ApplyRememberRules(const RuleInputs& in) {
  g_rememberInfo.matchCount = 0;
  g_selectionStatus = kSelectionNothingReported;
  if (TakeRuleOfCurrentType(in)) {
    if (g_rememberInfo.serviceId[0] != '\0') ApplyRuleNamingService(in);
    else ApplyRuleOfServiceType(in);
  } else if (!ApplyDesignatedTerminal(in)) {
    ForgetRememberedChoice(in);
  }
}

// A request's own terminal and destination, as SelectServiceTerminal goes by them.
struct ServiceQuery {
  const char* sn;        // the named terminal, "" when none
  const char* svc;       // the destination service, "" when none
  const char* type;      // the current service type
  const char* strategy;  // the strategy option as the selection began
};

// The service lookup: the non-empty keys form the condition, the empty ones come back filled.
struct ServiceLookup {
  char sn[64] = {}, serviceType[64] = {}, packageName[64] = {}, serviceId[64] = {};
  char serviceTypeName[64] = {}, serviceName[64] = {}, isEnabled[16] = {}, category[64] = {}, time[32] = {};
  int count = 0;
};

ServiceLookup LookUpService(const char* type, const char* bySn, const char* byService) {
  ServiceLookup l;
  tb::CopyText(l.sn, bySn);
  tb::CopyText(l.serviceType, type);
  tb::CopyText(l.serviceId, byService);
  l.count = CountServices(bySn, type, byService);
  if (l.count > 0)
    CTerminalDB::GetInstance()->FindTerminalService(l.sn, l.serviceType, l.packageName, l.serviceId,
                                                    l.serviceTypeName, l.serviceName, l.isEnabled, l.category,
                                                    l.time);
  return l;
}

// The named terminal and the found service into the remembered record. Runs under
// g_csSelectedTerminal.
void RememberFound(const ServiceQuery& q, const ServiceLookup& l, const char* serviceId) {
  ST_RememberInfo& r = g_rememberInfo;
  tb::CopyText(r.sn, q.sn);
  tb::CopyText(r.serviceType, q.type);
  tb::CopyText(r.serviceTypeName, l.serviceTypeName);
  tb::CopyText(r.packageName, l.packageName);
  tb::CopyText(r.serviceName, l.serviceName);
  tb::CopyText(r.serviceId, serviceId);
}

// The selection starts from an empty current terminal carrying the named one's serial number.
// Runs under g_csSelectedTerminal.
void StartSelection(const ServiceQuery& q, ST_TerminalInfo* current) {
  ClearTerminalInfo(current);
  if (q.sn[0]) {
    tb::CopyText(current->sn, q.sn);
    tb::CopyText(g_rememberInfo.sn, q.sn);
  }
  SetOrvikWinResult(1);
  g_selectionStatus = kSelectionNothingReported;
}

// The named terminal has no channel and no destination is given. Runs under g_csSelectedTerminal.
void NamedTerminalWithoutChannel(const ServiceQuery& q, int rc) {
  g_selectionStatus = kSelectionNothingFound;
  g_rememberInfo.matchCount = 0;
  tb::CopyText(g_rememberInfo.rememberType, q.strategy);
  LogPrintf("SelectTerminalChannelFromSN2 fail rc=%d", rc);
}

// The named terminal has no channel and the remember rules found nothing either: the destination
// is remembered for the window, with what the lookup on any terminal found. Runs under
// g_csSelectedTerminal.
void RememberUnreachableDestination(const ServiceQuery& q, const ServiceLookup& anyTerminal) {
  ST_RememberInfo& r = g_rememberInfo;
  tb::CopyText(r.rememberType, kRememberForDestination);
  RememberFound(q, anyTerminal, q.svc);
  r.matchCount = anyTerminal.count;
  g_selectionStatus = anyTerminal.count > 0 ? kSelectionNoChannel : kSelectionDestinationMissing;
}

// The services found for the request's own keys. Runs under g_csSelectedTerminal.
void RememberFoundServices(const ServiceQuery& q, const ServiceLookup& found) {
  ST_RememberInfo& r = g_rememberInfo;
  r.matchCount = found.count;
  tb::CopyText(r.rememberType, kRememberDesignated);
  if (q.sn[0] && q.svc[0]) {
    if (found.count == 1) RememberFound(q, found, q.svc);
    else tb::CopyText(r.sn, q.sn);
  } else if (q.svc[0]) {
    r.sn[0] = '\0';
  } else if (found.count == 1) {
    RememberFound(q, found, found.serviceId);
  } else {
    tb::CopyText(r.sn, q.sn);
  }
}

// Nothing found for the request's own keys. Runs under g_csSelectedTerminal.
void RememberNothingFound(const ServiceQuery& q) {
  ST_RememberInfo& r = g_rememberInfo;
  r.matchCount = 0;
  if (q.sn[0] && q.svc[0]) {
    const ServiceLookup anyService = LookUpService(q.type, q.sn, "");
    if (anyService.count > 0) {
      g_selectionStatus = kSelectionOnlyServiceType;
      tb::CopyText(r.rememberType, kRememberDesignated);
      RememberFound(q, anyService, q.svc);
    } else {
      g_selectionStatus = kSelectionDestinationMissing;
      tb::CopyText(r.rememberType, q.strategy);
      tb::CopyText(r.sn, q.sn);
      tb::CopyText(r.serviceId, q.svc);
    }
  } else if (q.svc[0]) {
    g_selectionStatus = kSelectionDestinationMissing;
    tb::CopyText(r.rememberType, q.strategy);
    r.sn[0] = '\0';
    tb::CopyText(r.serviceId, q.svc);
  } else {
    g_selectionStatus = kSelectionNothingFound;
    tb::CopyText(r.rememberType, q.strategy);
    tb::CopyText(r.sn, q.sn);
  }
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

void SetForeignSubnetPurge(std::function<void()> purge) {
  std::lock_guard<std::mutex> guard(Hooks().lock);
  Hooks().foreignSubnetPurge = std::move(purge);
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
  const RuleInputs in = PrepareRememberRules();
  Hold hold(g_csSelectedTerminal);
  ApplyRememberRules(in);
}

void SelectServiceTerminal(const char* terminalSn, const char* serviceDestination, ST_TerminalInfo* current) {
  const std::string currentType = CurrentServiceType();
  const ST_SettingOption options = SettingOptionsSnapshot();
  const ServiceQuery q{terminalSn ? terminalSn : "", serviceDestination ? serviceDestination : "",
                       currentType.c_str(), options.rememberStrategy};
  if (q.type[0] == '\0' || (q.sn[0] == '\0' && q.svc[0] == '\0')) return;

  // The reads come first: the named terminal's channel and, when it has none but a destination is
  // given, the destination on any terminal and the preparation of the remember rules, which must
  // run without g_csSelectedTerminal (its first-use initialisation reads files and the store and
  // may create a window). The selection itself then runs under one hold, so no other thread sees
  // it half made.
  const StoredChannel channel = q.sn[0] ? ReadStoredChannel(q.sn) : StoredChannel{};
  const bool channelMissing = q.sn[0] && channel.rc != 0;
  const bool toRememberRules = channelMissing && q.svc[0];
  ServiceLookup anyTerminal;
  RuleInputs rules{};
  if (toRememberRules) {
    anyTerminal = LookUpService(q.type, "", q.svc);
    rules = PrepareRememberRules();
  }

  Hold hold(g_csSelectedTerminal);
  StartSelection(q, current);
  if (toRememberRules) {
    ApplyRememberRules(rules);
    if (g_rememberInfo.matchCount <= 0) RememberUnreachableDestination(q, anyTerminal);
    return;
  }
  if (channelMissing) {
    NamedTerminalWithoutChannel(q, channel.rc);
    return;
  }
  if (q.sn[0]) TakeChannel(channel, *current);
  const ServiceLookup found = LookUpService(q.type, q.sn, q.svc);
  if (found.count > 0) RememberFoundServices(q, found);
  else RememberNothingFound(q);
}

bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUartPort,
                           const char* bluetoothAddress, const char* terminalSn, const char* serviceDestination,
                           char* exchangeIdentification, char* targetSN) {
  const char* name = ServiceTypeName(serviceType);
  WriteDiscoveryServiceType(name ? name : "");

  Route route;
  // The choice's own outcome, 1 go on or 0 cancelled. A route, a remember rule or a terminal named
  // by serial number goes on, unless a local_setting row this request loaded says its window was
  // closed without a choice; a window shown for this request decides by its own outcome. The
  // shared window result is still written for whoever reads it, but every register program's
  // window writes it too, so the choice never reads it back.
  int settled = 1;
  std::optional<int> windowOutcome;
  if (FindRoute(lanIp, lanPort, usbUartPort, bluetoothAddress, &route)) {
    TakeRoute(route);
  } else {
    const bool noTarget = Empty(terminalSn) && Empty(serviceDestination);
    if (noTarget) ApplyRememberStrategy();
    else SelectServiceTerminal(terminalSn, serviceDestination, &g_SelectedTerminal);

    if (RememberedChoiceStands()) {
      settled = RestoreLocalSetting().value_or(settled);
      if (CurrentSerialPortMissing()) {
        ReportMissingTerminal(serviceType);
        windowOutcome = RunSelectionWindow();
      }
    } else {
      const char* svc = serviceDestination ? serviceDestination : "";
      int matchCount = WithSelectedTerminal([](ST_TerminalInfo&) { return g_rememberInfo.matchCount; });
      int status = WithSelectedTerminal([](ST_TerminalInfo&) { return g_selectionStatus; });
      if ((Empty(terminalSn) && svc[0] && matchCount > 0) || status == kSelectionNoChannel) {
        // the window then offers that service
        ChangeSettingOptions([&](ST_SettingOption& options) { tb::CopyText(options.rememberService, svc); });
      }
      windowOutcome = RunSelectionWindow();
      status = WithSelectedTerminal([](ST_TerminalInfo&) { return g_selectionStatus; });
      if ((Empty(terminalSn) && svc[0] &&
           std::strncmp(SettingOptionsSnapshot().rememberService, svc, std::strlen(svc)) == 0) ||
          status == kSelectionNoChannel) {
        char stored[sizeof ST_SettingOption::rememberService] = {};
        GetSettingValue("REMEMBER_SERVICE", stored);
        ChangeSettingOptions([&](ST_SettingOption& options) { tb::CopyText(options.rememberService, stored); });
      }
    }
    char id[33] = {};
    CreateExchangeId(id);
    if (exchangeIdentification) tb::CopyText(exchangeIdentification, 64, id);
    settled = RestoreLocalSetting().value_or(settled);
    WithSelectedTerminal([&](ST_TerminalInfo& t) {
      if (t.sn[0] && targetSN) tb::CopyText(targetSN, 64, t.sn);
    });
  }

  if (windowOutcome.value_or(settled) == 0) {
    Report(serviceType, -601, "Cancel");
    return false;
  }
  if (CurrentSerialPortMissing()) {
    ReportMissingTerminal(serviceType);
    return false;
  }
  return true;
}
