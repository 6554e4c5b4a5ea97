#include "discovery/discovery_intake.h"

#include <cjson/cJSON.h>

#include <cinttypes>
#include <cstdlib>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/pairing_hooks.h"
#include "discovery/terminal_admission.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"

namespace {

struct JsonFree {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

struct Field {
  char* text;
  size_t size;
};

// How a document key fills its record field.
enum class KeyKind {
  kText,       // a JSON string, cut to the field
  kLastText,   // an array: each string element in turn, so the last one stays
  kInteger,    // the member's integer value as decimal text
  kFlag,       // "true" when the member's integer value is not 0 (a JSON true), else "false"
  kReadTime,   // present with any value: the moment the document was heard
};

struct KeyRule {
  const char* key;  // matched without regard to case
  KeyKind kind;
  Field (*field)(ST_TerminalInfo&);
};

#define TB_FIELD(name) [](ST_TerminalInfo& r) { return Field{r.name, sizeof r.name}; }
const KeyRule kTerminalKeys[] = {
    {"address", KeyKind::kText, TB_FIELD(address)},
    {"model", KeyKind::kText, TB_FIELD(model)},
    {"parameter", KeyKind::kText, TB_FIELD(parameter)},
    {"authTypes", KeyKind::kLastText, TB_FIELD(authTypes)},
    {"code", KeyKind::kText, TB_FIELD(code)},
    {"msgType", KeyKind::kText, TB_FIELD(msgType)},
    {"message", KeyKind::kText, TB_FIELD(message)},
    {"authStatus", KeyKind::kInteger, TB_FIELD(authStatus)},
    {"requireResponse", KeyKind::kFlag, TB_FIELD(requireResponse)},
    {"isCommuincationDevice", KeyKind::kFlag, TB_FIELD(isCommunicationDevice)},  // the peers spell it so
    {"isPeripheral", KeyKind::kFlag, TB_FIELD(isPeripheral)},
    {"isP2p", KeyKind::kFlag, TB_FIELD(isP2p)},
    {"signature", KeyKind::kText, TB_FIELD(signature)},
    {"sn", KeyKind::kText, TB_FIELD(sn)},
    {"time", KeyKind::kReadTime, TB_FIELD(time)},
};
#undef TB_FIELD

struct ServiceKey {
  const char* key;
  Field (*field)(ST_ServiceEntry&);
};

#define TB_FIELD(name) [](ST_ServiceEntry& e) { return Field{e.name, sizeof e.name}; }
const ServiceKey kServiceKeys[] = {
    {"serviceType", TB_FIELD(serviceType)}, {"serviceId", TB_FIELD(serviceId)},
    {"packageName", TB_FIELD(packageName)}, {"serviceName", TB_FIELD(serviceName)},
    {"serviceTypeName", TB_FIELD(serviceTypeName)}, {"sn", TB_FIELD(sn)},
};
#undef TB_FIELD

void CopyString(const cJSON* item, Field to) {
  if (cJSON_IsString(item)) tb::CopyUtf8Text(to.text, to.size, item->valuestring);
}

// heardAt: the moment the document was heard (ms since 1970), for the key "time".
void ReadTerminalKeys(const cJSON* root, int64_t heardAt, ST_TerminalInfo* record) {
  for (const KeyRule& rule : kTerminalKeys) {
    const cJSON* item = cJSON_GetObjectItem(root, rule.key);
    if (item == nullptr) continue;
    const Field to = rule.field(*record);
    switch (rule.kind) {
      case KeyKind::kText: CopyString(item, to); break;
      case KeyKind::kLastText: {
        const cJSON* element = nullptr;
        if (cJSON_IsArray(item)) cJSON_ArrayForEach(element, item) CopyString(element, to);
        break;
      }
      case KeyKind::kInteger: std::snprintf(to.text, to.size, "%d", item->valueint); break;
      case KeyKind::kFlag: tb::CopyText(to.text, to.size, item->valueint != 0 ? "true" : "false"); break;
      case KeyKind::kReadTime: std::snprintf(to.text, to.size, "%" PRId64, heardAt); break;
    }
  }
}

ST_ServiceEntry ReadService(const cJSON* element) {
  ST_ServiceEntry entry{};
  if (!cJSON_IsObject(element)) return entry;
  for (const ServiceKey& key : kServiceKeys) CopyString(cJSON_GetObjectItem(element, key.key), key.field(entry));
  return entry;
}

// What the request being started allows, read once per document.
struct ServiceFilter {
  char serviceType[256];
  char rememberedService[64];
  ST_RememberInfo remember;
  int selectionStatus;
};

ServiceFilter CurrentFilter() {
  ServiceFilter f{};
  CopyCurrentServiceType(f.serviceType, sizeof f.serviceType);
  tb::CopyText(f.rememberedService, tb::FieldView(SettingOptionsSnapshot().rememberService));
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  f.remember = g_rememberInfo;
  f.selectionStatus = g_selectionStatus;
  return f;
}

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Text a terminal sends is shown, logged and handed to the host: a control character in it (a line
// break forging a log line, say), bytes that are not well-formed UTF-8 or a bidirectional control
// (which turns round what is shown after it) refuse the document, or the service, that carries it.
struct NamedText {
  const char* name;
  std::string_view text;
  tb::TextFault fault = tb::TextFault::kNone;
};

// The first text with a fault; its name is null when none has one.
NamedText FirstFaultyText(std::initializer_list<NamedText> texts) {
  for (NamedText t : texts) {
    t.fault = tb::FindTextFault(t.text);
    if (t.fault != tb::TextFault::kNone) return t;
  }
  return NamedText{nullptr, {}};
}

// The filters in their order; the reason a service is skipped, or null.
const char* SkipReason(const ServiceFilter& f, const ST_ServiceEntry& e, const ST_TerminalInfo& record) {
  if (f.serviceType[0] && e.serviceType[0] && !Same(f.serviceType, e.serviceType)) return "another service type";
  // The remembered service begins with the entry's service id.
  if (f.rememberedService[0] && e.serviceId[0] &&
      std::strncmp(f.rememberedService, e.serviceId, strnlen(e.serviceId, sizeof e.serviceId)) != 0)
    return "not the remembered service";
  if (e.sn[0] == '\0') return "no serial number";
  if (!CTerminalDB::GetInstance()->IsEnableTerminalService(e.sn, e.serviceType, e.packageName, e.serviceId))
    return "not IsEnalbe";
  if (RememberTypeNamesTerminal(f.remember.rememberType) && f.selectionStatus != kSelectionNothingFound &&
      f.remember.sn[0] && !Same(f.remember.sn, record.sn))
    return "not the remembered terminal";
  if (!IsDeviceAllowed(record.sn)) return "not on the whitelist";
  return nullptr;
}

bool SameFirstService(const ST_TerminalInfo& listed, const ST_TerminalInfo& record, const ST_ServiceEntry& e) {
  if (!Same(listed.sn, record.sn) || listed.services.empty()) return false;
  const ST_ServiceEntry& first = listed.services.front();
  return Same(first.sn, e.sn) && Same(first.serviceId, e.serviceId) && Same(first.packageName, e.packageName) &&
         Same(first.serviceType, e.serviceType);
}

// A terminal listed with this same service only has its time refreshed; otherwise the service is
// offered to the window with the stored model and alias.
void OfferService(int tag, size_t length, const ST_TerminalInfo& record, const ST_ServiceEntry& entry) {
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    for (ST_TerminalInfo& listed : g_discoveryList) {
      if (SameFirstService(listed, record, entry)) {
        tb::CopyText(listed.time, tb::FieldView(record.time));
        return;
      }
    }
  }
  ST_TerminalInfo copy = record;
  copy.signature[0] = '\0';
  copy.services.assign(1, entry);
  if (copy.alias[0] == '\0') {
    char model[64] = {}, alias[64] = {}, status[16] = {}, communication[16] = {}, peripheral[16] = {}, time[32] = {};
    if (CTerminalDB::GetInstance()->SelectDiscoverTerminalFromSN(copy.sn, model, alias, status, communication,
                                                                 peripheral, time) == 0) {
      tb::CopyText(copy.model, model);
      tb::CopyText(copy.alias, alias);
      tb::CopyText(copy.isCommunicationDevice, communication);
      tb::CopyText(copy.isPeripheral, peripheral);
    }
  }
  if (copy.commType == kDiscoveryChannelUsb)
    LogPrintf("UnPack%d(%zu),sn:%s,model:%s,serialport:%s,reqrsp:%s", tag, length, copy.sn, copy.model,
              copy.serialPort, copy.requireResponse);
  else
    LogPrintf("UnPack%d(%zu),sn:%s,model:%s,address:%s,reqrsp:%s", tag, length, copy.sn, copy.model, copy.address,
              copy.requireResponse);
  OfferTerminalService(copy);
}

// The switches the user set on the terminal's services (isEnabled), by service, so replacing
// the rows does not switch a service back on.
struct ServiceSwitch {
  std::string sn, serviceType, packageName, serviceId, isEnabled;
};

std::vector<ServiceSwitch> StoredSwitches(const char* sn) {
  std::vector<ServiceSwitch> switches;
  tb::store::ResultTable rows;
  if (CTerminalDB::GetInstance()->QueryTable(
          "SELECT sn, serviceType, packageName, serviceId, isEnabled FROM terminal_service "
          "WHERE sn = ? AND isEnabled IS NOT NULL AND isEnabled <> '';",
          {sn}, rows) == 0)
    for (int i = 0; i < rows.rows(); ++i)
      switches.push_back({rows.cell(i, 0), rows.cell(i, 1), rows.cell(i, 2), rows.cell(i, 3), rows.cell(i, 4)});
  return switches;
}

const char* SwitchOf(const std::vector<ServiceSwitch>& switches, const ST_ServiceEntry& e) {
  for (const ServiceSwitch& s : switches)
    if (s.sn == e.sn && s.serviceType == e.serviceType && s.packageName == e.packageName && s.serviceId == e.serviceId)
      return s.isEnabled.c_str();
  return "";
}

// A document speaks for its own terminal only: a service naming another serial number is not
// stored, and one naming none is stored under the document's. Beyond kMaxServicesPerTerminal
// the rest are dropped.
void ReplaceServices(int tag, size_t length, const cJSON* services, ST_TerminalInfo* record) {
  using tb::FieldView;
  CTerminalDB* db = CTerminalDB::GetInstance();
  record->services.clear();
  const std::vector<ServiceSwitch> switches = StoredSwitches(record->sn);
  db->DeleteTerminalService(record->sn);
  const ServiceFilter filter = CurrentFilter();
  int stored = 0, foreign = 0, beyond = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, services) {
    const ST_ServiceEntry entry = ReadService(element);
    if (entry.sn[0] != '\0' && !Same(entry.sn, record->sn)) {
      ++foreign;
      continue;
    }
    if (stored == kMaxServicesPerTerminal) {
      ++beyond;
      continue;
    }
    if (const NamedText bad = FirstFaultyText(
            {{"serviceId", FieldView(entry.serviceId)}, {"serviceType", FieldView(entry.serviceType)},
             {"serviceTypeName", FieldView(entry.serviceTypeName)}, {"packageName", FieldView(entry.packageName)},
             {"serviceName", FieldView(entry.serviceName)}, {"sn", FieldView(entry.sn)}});
        bad.name != nullptr) {
      LogPrintf("a service of %s refused: its %s %s: %s\n", record->sn, bad.name, tb::TextFaultText(bad.fault),
                tb::EscapeUnsafeText(bad.text).c_str());
      continue;
    }
    ++stored;
    db->InsertTerminalService(record->sn, entry.serviceType, entry.serviceTypeName, entry.packageName, entry.serviceId,
                              entry.serviceName, SwitchOf(switches, entry), record->time, false);
    if (const char* reason = SkipReason(filter, entry, *record)) {
      LogPrintf("service %s of %s skipped: %s\n", entry.serviceId, record->sn, reason);
      continue;
    }
    record->services.push_back(entry);
    if (filter.serviceType[0] != '\0') OfferService(tag, length, *record, entry);
  }
  if (foreign > 0 || beyond > 0)
    LogPrintf("services of %s dropped: %d naming another terminal, %d beyond %d\n", record->sn, foreign, beyond,
              kMaxServicesPerTerminal);
}

// The address a LAN terminal claims must be where its document came from, with a port, since
// payments and pairing will go there.
bool ClaimedAddressIsSender(const char* address, const char* sender) {
  const char* colon = std::strchr(address, ':');
  in_addr claimed{}, from{};
  if (colon == nullptr || sender == nullptr || !tb::net::ParseIPv4(std::string_view(address, colon - address), &claimed) ||
      !tb::net::ParseIPv4(sender, &from) || claimed.s_addr != from.s_addr)
    return false;
  const char* port = colon + 1;
  size_t digits = std::strspn(port, "0123456789");
  if (digits == 0 || digits > 5 || port[digits] != '\0') return false;
  const long value = std::strtol(port, nullptr, 10);
  return value >= 1 && value <= 65535;
}

// The reason a read document is refused, or null.
const char* RefuseReason(int channelType, const char* sender, const ST_TerminalInfo& record) {
  if (record.sn[0] == '\0') return "no serial number";
  // Serial numbers are told apart after their blanks: "SN " would sit beside "SN" as a look-alike.
  if (tb::HasBlankAtEnds(tb::FieldView(record.sn))) return "a blank at an end of the serial number";
  char ownSn[64] = {};
  CopyLocalSerialNumber(ownSn, sizeof ownSn);
  if (ownSn[0] != '\0' && Same(ownSn, record.sn)) return "this register's own serial number";
  if (channelType == kDiscoveryChannelLan && !ClaimedAddressIsSender(record.address, sender))
    return "the address is not the sender's IPv4 address and port";
  return AdmitDiscoveredTerminal(record.sn, channelType == kDiscoveryChannelLan ? sender : nullptr, record.address);
}

}  // namespace

bool UnPackDiscoverItem(int tag, int channelType, const char* document, size_t length, const char* sender,
                        ST_TerminalInfo* record, int64_t heardAtMs) {
  if (document == nullptr || length == 0 || record == nullptr) return false;
  record->commType = channelType;
  if (channelType == kDiscoveryChannelLan) record->serialPort[0] = '\0';
  Json root(cJSON_ParseWithLength(document, length));
  if (!cJSON_IsObject(root.get())) {
    LogPrintf("\nFail(%zu)->%s", length, DocumentOpening(document, length).c_str());
    return false;
  }
  ReadTerminalKeys(root.get(), heardAtMs != 0 ? heardAtMs : tb::NowMillis(), record);
  using tb::FieldView;
  if (const NamedText bad = FirstFaultyText(
          {{"serial number", FieldView(record->sn)}, {"model", FieldView(record->model)},
           {"address", FieldView(record->address)}, {"parameter", FieldView(record->parameter)},
           {"authTypes", FieldView(record->authTypes)}, {"code", FieldView(record->code)},
           {"msgType", FieldView(record->msgType)}, {"message", FieldView(record->message)},
           {"signature", FieldView(record->signature)}});
      bad.name != nullptr) {
    LogPrintf("discovery document from %s refused: its %s %s: %s\n", sender != nullptr ? sender : record->serialPort,
              bad.name, tb::TextFaultText(bad.fault), tb::EscapeUnsafeText(bad.text).c_str());
    return false;
  }
  if (channelType == kDiscoveryChannelUsb)
    LogPrintf("UnPack1(%zu),sn:%s,model:%s,serialport:%s", length, record->sn, record->model, record->serialPort);
  else
    LogPrintf("UnPack5(%zu),sn:%s,model:%s,address:%s", length, record->sn, record->model, record->address);
  if (const char* reason = RefuseReason(channelType, sender, *record)) {
    LogPrintf("discovery document from %s refused: %s\n", sender != nullptr ? sender : record->serialPort, reason);
    return false;
  }
  const cJSON* services = cJSON_GetObjectItem(root.get(), "services");
  if (cJSON_IsArray(services)) ReplaceServices(tag, length, services, record);
  if (g_hMainWnd.load() == nullptr) AppendPendingTerminal(*record);
  if (Same(record->msgType, "request_auth")) ReadAuthRequest(std::string(document, length), channelType == kDiscoveryChannelLan ? sender : nullptr);
  return true;
}

void SaveDiscoveredTerminal(const ST_TerminalInfo& record) {
  const char* address = "";
  const char* channel = "";
  std::string sender;  // a LAN terminal's address is its sender's (ClaimedAddressIsSender)
  if (record.commType == kDiscoveryChannelUsb) {
    address = record.serialPort;
    channel = "1";
  } else if (record.commType == kDiscoveryChannelLan) {
    address = record.address;
    channel = "0";
    sender.assign(address, std::strcspn(address, ":"));
  }
  StoreAdmittedTerminal(record.sn, sender.empty() ? nullptr : sender.c_str(), [&] {
    CTerminalDB* db = CTerminalDB::GetInstance();
    db->InsertDiscoverTerminal(record.sn, record.model, "", "0", record.isCommunicationDevice, record.isPeripheral,
                               record.time, false);
    db->InsertTerminalChannel(record.sn, address, record.parameter, channel, "", "0", record.time, false);
    db->InsertTerminalAuthInfo(record.sn, "", "", record.authTypes, "");
  });
}
