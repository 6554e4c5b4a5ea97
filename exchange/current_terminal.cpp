/*
 * Holds the state that goes with the selected terminal and moves it between memory, the settings
 * database and the terminal database. RestoreLocalSetting keeps a usable selection already in
 * memory and otherwise falls back to ReadLocalSetting, while SaveLocalSetting writes the same row
 * back. LoadTerminalChannel looks up the connection of a terminal that has none yet, and the LAN
 * helpers split its address into host and port. The shared state is copied or changed under
 * g_csSelectedTerminal, and the database calls are made with that lock released.
 */
#include "exchange/current_terminal.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"

// Guards g_SelectedTerminal and g_rememberInfo as well as the mode flags and the preferred
// terminal below.
tb::CriticalSection g_csSelectedTerminal;
int g_selectionStatus = kSelectionNothingReported;
bool g_needAuth = false;
bool g_viewMode = false;
bool g_rememberMode = false;
char g_preferredTerminal[64] = {};

namespace {

using tb::CopyText;

// Decimal text as the C library's atoi reads it (leading blanks, a sign, digits up to the first
// other character, 0 without digits), but saturating instead of overflowing.
long long ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once value reaches LLONG_MAX / 10, further digits are dropped, so the multiplication cannot
    // overflow. The value kept is still far above INT_MAX, which lets ParseInt clamp it correctly.
    if (value < LLONG_MAX / 10) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// Clamps instead of truncating: "99999999999" gives INT_MAX, "12ab" gives 12, and empty text gives
// 0.
int ParseInt(const char* text) {
  long long value = ParseDecimal(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Every text field of a terminal record, in record order.
template <typename F>
void ForEachTextField(ST_TerminalInfo& t, F&& f) {
  // A text field missing from this list would survive ClearTextFields. commType and services are
  // not text and are left to the callers.
  f(t.sn, sizeof t.sn);
  f(t.serialPort, sizeof t.serialPort);
  f(t.address, sizeof t.address);
  f(t.model, sizeof t.model);
  f(t.parameter, sizeof t.parameter);
  f(t.isPeripheral, sizeof t.isPeripheral);
  f(t.isP2p, sizeof t.isP2p);
  f(t.msgType, sizeof t.msgType);
  f(t.authTypes, sizeof t.authTypes);
  f(t.code, sizeof t.code);
  f(t.message, sizeof t.message);
  f(t.authStatus, sizeof t.authStatus);
  f(t.time, sizeof t.time);
  f(t.signature, sizeof t.signature);
  f(t.alias, sizeof t.alias);
  f(t.isCommunicationDevice, sizeof t.isCommunicationDevice);
  f(t.requireResponse, sizeof t.requireResponse);
}

void ClearTextFields(ST_TerminalInfo& t, bool keepAlias) {
  ForEachTextField(t, [&](char* field, size_t size) {
    // The alias is recognised by its address within the record, so it is skipped whatever it
    // contains.
    if (!(keepAlias && field == t.alias)) memset(field, 0, size);
  });
}

// The text must belong to the channel type: a LAN terminal with just a serial port filled in does
// not count as known.
bool ChannelKnown(const ST_TerminalInfo& t) {
  return (t.commType == COMM_TYPE_LAN && t.address[0] != '\0') ||
         (t.commType == COMM_TYPE_SERIAL && t.serialPort[0] != '\0');
}

// The serial number is ensured before it is copied, and the caller gets its own string rather than
// a view of the shared buffer.
std::string LocalSerialNumber() {
  EnsureLocalSerialNumber(kFallbackLocalSN);
  char sn[sizeof g_localSN] = {};
  CopyLocalSerialNumber(sn, sizeof sn);
  return sn;
}

// The 20 columns of the row after mySn, as the readers hand them back.
struct LocalSettingRow {
  // The reader gets one output per column, so columns that are not used afterwards, such as
  // transactionId, need a buffer too.
  char commType[8], serialport[16], address[32], needAuth[8], rememberType[8], viewMode[8],
      rememberMode[8], preferedTerminal[64], sn[64], model[64], authType[32], authStatus[8],
      isClose[8], serviceSn[64], serviceType[64], serviceTypeName[64], packageName[64],
      serviceId[64], serviceName[64], transactionId[32];
};

}  // namespace

// The lambda returns by value, so the caller owns a full copy, services included.
ST_TerminalInfo SnapshotSelectedTerminal() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t; });
}

ST_RememberInfo SnapshotRememberInfo() {
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  return g_rememberInfo;
}

// commType keeps its value; unlike ReadLocalSetting, this also clears the alias and the services.
void ClearTerminalInfo(ST_TerminalInfo* info) {
  if (info == nullptr) return;
  ClearTextFields(*info, false);
  info->services.clear();
}

// Replaces the selection with the stored row for this machine's serial number and returns the
// row's isClose value as the window result.
int ReadLocalSetting() {
  const std::string mySn = LocalSerialNumber();

  // The row is read before the guard is taken; a missing row leaves every value empty.
  LocalSettingRow row{};
  using Out = CSettingDB::TextOut;
  // The order is that of the columns after mySn and must match the values array in
  // SaveLocalSetting; the count is one less because mySn is the key, not an output.
  const Out outputs[kLocalSettingColumnCount - 1] = {
      Out{row.commType, sizeof row.commType},       Out{row.serialport, sizeof row.serialport},
      Out{row.address, sizeof row.address},         Out{row.needAuth, sizeof row.needAuth},
      Out{row.rememberType, sizeof row.rememberType}, Out{row.viewMode, sizeof row.viewMode},
      Out{row.rememberMode, sizeof row.rememberMode}, Out{row.preferedTerminal, sizeof row.preferedTerminal},
      Out{row.sn, sizeof row.sn},                   Out{row.model, sizeof row.model},
      Out{row.authType, sizeof row.authType},       Out{row.authStatus, sizeof row.authStatus},
      Out{row.isClose, sizeof row.isClose},         Out{row.serviceSn, sizeof row.serviceSn},
      Out{row.serviceType, sizeof row.serviceType}, Out{row.serviceTypeName, sizeof row.serviceTypeName},
      Out{row.packageName, sizeof row.packageName}, Out{row.serviceId, sizeof row.serviceId},
      Out{row.serviceName, sizeof row.serviceName}, Out{row.transactionId, sizeof row.transactionId}};
  CSettingDB::GetInstance()->GetLocalSetting(mySn.c_str(), outputs);

  {
    std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
    ST_TerminalInfo& t = g_SelectedTerminal;
    // The alias has no column in the row, so it is kept. Fields without a column, such as
    // signature, end up empty, and services is not touched.
    ClearTextFields(t, true);
    t.commType = row.commType[0] == '\0' ? COMM_TYPE_LAN : ParseInt(row.commType);
    CopyText(t.serialPort, row.serialport);
    CopyText(t.address, row.address);
    CopyText(t.sn, row.sn);
    CopyText(t.model, row.model);
    CopyText(t.authTypes, row.authType);
    CopyText(t.authStatus, row.authStatus);
    CopyText(g_preferredTerminal, row.preferedTerminal);
    // A flag is set by any non-zero number; empty text, as from a missing row, reads as false.
    g_needAuth = ParseDecimal(row.needAuth) != 0;
    g_viewMode = ParseDecimal(row.viewMode) != 0;
    g_rememberMode = ParseDecimal(row.rememberMode) != 0;
  }
  const int windowResult = ParseInt(row.isClose);
  SetOrvikWinResult(windowResult);

  LogPrintf("GetLocalSetting LocalSN = %s", mySn.c_str());
  LogPrintf("commType = %s", row.commType);
  LogPrintf("serialport = %s", row.serialport);
  LogPrintf("address = %s", row.address);
  LogPrintf("rememberType = %s", row.rememberType);
  LogPrintf("sn = %s", row.sn);
  LogPrintf("model = %s", row.model);
  LogPrintf("isClose = %s", row.isClose);
  LogPrintf("needAuth = %s", row.needAuth);
  LogPrintf("RememberMode = %s", row.rememberMode);
  LogPrintf("ViewMode = %s", row.viewMode);
  LogPrintf("preferedTerminal = %s", row.preferedTerminal);
  LogPrintf("serviceType = %s", row.serviceType);
  LogPrintf("packageName = %s", row.packageName);
  LogPrintf("serviceId = %s", row.serviceId);
  return windowResult;
}

// Returns no value when the selection in memory can be used as it is, otherwise the window result
// from ReadLocalSetting.
std::optional<int> RestoreLocalSetting() {
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
    const ST_RememberInfo& r = g_rememberInfo;
    char currentServiceType[sizeof g_currentServiceType];
    CopyCurrentServiceType(currentServiceType, sizeof currentServiceType);
    // A per-service-type memory applies just while the current service type equals the remembered
    // one; a designated terminal applies when exactly one match was counted. Both need a serial
    // number.
    const bool perServiceType = strcmp(r.rememberType, kRememberPerServiceType) == 0 && r.sn[0] != '\0' &&
                                r.serviceType[0] != '\0' && strcmp(r.serviceType, currentServiceType) == 0;
    const bool designated = strcmp(r.rememberType, kRememberDesignated) == 0 && r.matchCount == 1 && r.sn[0] != '\0';
    if (perServiceType || designated) {
      // The remembered service replaces the whole list. It also survives the fallback below,
      // because ReadLocalSetting leaves services alone.
      g_SelectedTerminal.services.clear();
      ST_ServiceEntry entry{};
      CopyText(entry.sn, r.sn);
      CopyText(entry.serviceId, r.serviceId);
      CopyText(entry.packageName, r.packageName);
      CopyText(entry.serviceType, r.serviceType);
      if (entry.sn[0] != '\0') g_SelectedTerminal.services.push_back(entry);
    }
    // The guard ends with this block, so ReadLocalSetting runs its query unlocked and takes the
    // lock itself.
    if (g_SelectedTerminal.sn[0] != '\0' && ChannelKnown(g_SelectedTerminal)) return std::nullopt;
  }
  return ReadLocalSetting();
}

int SaveLocalSetting() {
  const std::string mySn = LocalSerialNumber();
  const ST_TerminalInfo t = SnapshotSelectedTerminal();
  std::string rememberType, preferredTerminal;
  const char* needAuth = nullptr;
  const char* viewMode = nullptr;
  const char* rememberMode = nullptr;
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
    rememberType = tb::FieldView(g_rememberInfo.rememberType);
    preferredTerminal = tb::FieldView(g_preferredTerminal);
    needAuth = g_needAuth ? "1" : "0";
    viewMode = g_viewMode ? "1" : "0";
    rememberMode = g_rememberMode ? "1" : "0";
  }
  const std::string commType = std::to_string(t.commType);
  const std::string isClose = std::to_string(GetOrvikWinResult());
  static const ST_ServiceEntry kNoService{};
  // Just the first service is stored; without one, the empty static entry supplies the service
  // columns.
  const ST_ServiceEntry& service = t.services.empty() ? kNoService : t.services.front();

  // Values go by position, starting with mySn, and the last column, transactionId, is written
  // empty. The strings and t stay alive until the insert returns.
  const char* const values[kLocalSettingColumnCount] = {
      mySn.c_str(),         commType.c_str(),        t.serialPort,          t.address,
      needAuth,             rememberType.c_str(),    viewMode,              rememberMode,
      preferredTerminal.c_str(), t.sn,                t.model,               t.authTypes,
      t.authStatus,         isClose.c_str(),         service.sn,            service.serviceType,
      service.serviceTypeName, service.packageName,  service.serviceId,     service.serviceName,
      ""};
  return CSettingDB::GetInstance()->InsertLocalSetting(values);
}

bool LoadTerminalChannel() {
  std::string sn;
  {
    std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
    const ST_TerminalInfo& t = g_SelectedTerminal;
    // A negative commType counts as having no channel yet, even when an address is present.
    if (t.commType >= 0 && (t.address[0] != '\0' || t.serialPort[0] != '\0')) return true;
    // The selected serial number wins over the remembered one, and it is copied so that it
    // outlives the lock.
    sn = t.sn[0] != '\0' ? tb::FieldView(t.sn) : tb::FieldView(g_rememberInfo.sn);
  }
  if (sn.empty()) return false;

  char address[32] = {}, parameter[16] = {}, channel[8] = {}, status[8] = {}, failCount[8] = {},
       time[32] = {};
  const int rc = CTerminalDB::GetInstance()->SelectTerminalChannelFromSN(
      sn.c_str(), address, parameter, channel, status, failCount, time);
  if (rc != 0) {
    LogPrintf("SelectTerminalChannelFromSN fail4 rc=%d", rc);
    return false;
  }

  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  ST_TerminalInfo& t = g_SelectedTerminal;
  // The parameter is taken over even when the stored channel is then refused.
  CopyText(t.parameter, parameter);
  if (TakeStoredChannel(t, channel, address)) return true;
  LogPrintf("SelectTerminalChannelFromSN fail3 channel=%s,address=%s,", channel, address);
  return false;
}

// The stored address column serves both kinds: it goes to address for channel "0" and to
// serialPort for "1" or "3". Any other text leaves the record unchanged. For the shared record the
// caller must hold its lock.
bool TakeStoredChannel(ST_TerminalInfo& t, const char* channel, const char* address) {
  if (strcmp(channel, "0") == 0) {
    t.commType = COMM_TYPE_LAN;
    CopyText(t.address, address);
    return true;
  }
  if (strcmp(channel, "1") == 0 || strcmp(channel, "3") == 0) {
    t.commType = COMM_TYPE_SERIAL;
    CopyText(t.serialPort, address);
    return true;
  }
  return false;
}

// ip must have room for 32 characters. With an empty address or a null argument neither output is
// written, so callers should set them beforehand.
void SplitLanAddress(const char* address, char* ip, int* port) {
  if (address == nullptr || address[0] == '\0' || ip == nullptr || port == nullptr) return;
  *port = kDefaultLanPort;
  // The first colon splits the text: "pos1:9100" gives "pos1" and 9100, while "pos1" alone keeps
  // the default port.
  const char* colon = strchr(address, ':');
  if (colon == nullptr) {
    CopyText(ip, 32, address);
    return;
  }
  CopyText(ip, 32, std::string_view(address, static_cast<size_t>(colon - address)));
  *port = ParseInt(colon + 1);
}

// Copies the address first so that the splitting works on a stable text; an empty address leaves
// ip and port as the caller set them.
void GetLanAddressPort(char* ip, int* port) {
  char address[sizeof g_SelectedTerminal.address];
  WithSelectedTerminal([&](const ST_TerminalInfo& t) { CopyText(address, t.address); });
  SplitLanAddress(address, ip, port);
}
