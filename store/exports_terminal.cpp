// Exported functions over VentraTerminal.db: journal rows, discovered terminals, pairing state,
// keys, channels and services. Each one only forwards to CTerminalDB, which opens the file on
// first use; the inserts with a time rule never force it.
#include "store/export_guard.h"
#include "store/terminal_db.h"
#include "platform/text.h"
#include "tallybrook/tallybrook_store.h"

using tb::store::kNoRow;
using tb::store::kOutOfMemory;
using tb::store::ForwardTable;
using tb::store::NoThrow;

namespace {

constexpr bool kNoForce = false;

CTerminalDB& Db() { return *CTerminalDB::GetInstance(); }

// The exports keep the widths their header promises the host (model and parameter 8), though
// the library reads those texts wider for its own records: a longer text is cut to the host's
// buffer, written only when a row was found.
constexpr size_t kExportedNarrowWidth = 8;

void CutToHost(char* host, const char* read) {
  if (host != nullptr) tb::CopyText(host, kExportedNarrowWidth, read);
}

}  // namespace

int InsertCaspExchange(const char* requestId, const char* exchangeId, const char* initiatingPartyId,
                       const char* status, const char* channel, const char* channelSource, const char* direction,
                       const char* parentRequestId, const char* relayTarget, const char* serviceType,
                       const char* packageName, const char* serviceId, const char* isAborted,
                       const char* initiatingCreateTime, const char* receiveTime, const char* finishTime,
                       const char* serviceContent, const char* reqExchangeMsgId, const char* respExchangeMsgId) {
  return NoThrow(kOutOfMemory, [&] {
    return Db().InsertCaspExchange(requestId, exchangeId, initiatingPartyId, status, channel, channelSource,
                                   direction, parentRequestId, relayTarget, serviceType, packageName, serviceId,
                                   isAborted, initiatingCreateTime, receiveTime, finishTime, serviceContent,
                                   reqExchangeMsgId, respExchangeMsgId);
  });
}

int InsertCaspExchangeMsg(const char* requestId, const char* type, const char* message) {
  return NoThrow(kOutOfMemory, [&] { return Db().InsertCaspExchangeMsg(requestId, type, message); });
}

int SelectCaspExchangeFromExchangeId(const char* exchangeId, char* requestId, char* initiatingPartyId, char* status,
                                     char* channel, char* channelSource, char* direction, char* parentRequestId,
                                     char* relayTarget, char* serviceType, char* packageName, char* serviceId,
                                     char* isAborted, char* initiatingCreateTime, char* receiveTime, char* finishTime,
                                     char* serviceContent, char* reqExchangeMsgId, char* respExchangeMsgId) {
  return NoThrow(kNoRow, [&] {
    return Db().SelectCaspExchangeFromExchangeId(exchangeId, requestId, initiatingPartyId, status, channel,
                                                 channelSource, direction, parentRequestId, relayTarget, serviceType,
                                                 packageName, serviceId, isAborted, initiatingCreateTime, receiveTime,
                                                 finishTime, serviceContent, reqExchangeMsgId, respExchangeMsgId);
  });
}

int SelectCaspExchangeMsgFromRequestId(const char* requestId, const char* type, char* message) {
  return NoThrow(kNoRow, [&] { return Db().SelectCaspExchangeMsgFromRequestId(requestId, type, message); });
}

int InsertDiscoverTerminal(const char* sn, const char* model, const char* alias, const char* status,
                           const char* isCommunicationDevice, const char* isPeripheral, const char* discoverTime) {
  return NoThrow(kOutOfMemory, [&] {
    return Db().InsertDiscoverTerminal(sn, model, alias, status, isCommunicationDevice, isPeripheral, discoverTime,
                                       kNoForce);
  });
}

int SelectDiscoverTerminalFromSN(const char* sn, char* model, char* alias, char* status, char* isCommunicationDevice,
                                 char* isPeripheral, char* discoverTime) {
  return NoThrow(kNoRow, [&] {
    char wholeModel[64] = {};
    const int rc = Db().SelectDiscoverTerminalFromSN(sn, model != nullptr ? wholeModel : nullptr, alias, status,
                                                     isCommunicationDevice, isPeripheral, discoverTime);
    if (rc == 0) CutToHost(model, wholeModel);
    return rc;
  });
}

int GetDiscoverTerminalInfoFromSN(const char* sn, char* model, char* alias, char* status, char* isCommunicationDevice,
                                  char* isPeripheral, char* discoverTime) {
  return SelectDiscoverTerminalFromSN(sn, model, alias, status, isCommunicationDevice, isPeripheral, discoverTime);
}

int InsertTerminalAuthInfo(const char* sn, const char* status, const char* authType, const char* supportAuthTypes,
                           const char* authTime) {
  return NoThrow(kOutOfMemory,
                 [&] { return Db().InsertTerminalAuthInfo(sn, status, authType, supportAuthTypes, authTime); });
}

int SelectTerminalAuthInfoFromSN(const char* sn, char* status, char* authType, char* supportAuthTypes,
                                 char* authTime) {
  return NoThrow(kNoRow,
                 [&] { return Db().SelectTerminalAuthInfoFromSN(sn, status, authType, supportAuthTypes, authTime); });
}

int InsertTerminalCertKeyInfo(const char* sn, const char* eccPrivate, const char* eccPublickey, const char* random1,
                              const char* random2, const char* dataKey, const char* hmacKey) {
  return NoThrow(kOutOfMemory, [&] {
    return Db().InsertTerminalCertKeyInfo(sn, eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey);
  });
}

int SelectTerminalCertKeyInfoFromSN(const char* sn, char* eccPrivate, char* eccPublickey, char* random1,
                                    char* random2, char* dataKey, char* hmacKey) {
  return NoThrow(kNoRow, [&] {
    return Db().SelectTerminalCertKeyInfoFromSN(sn, eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey);
  });
}

int InsertTerminalChannel(const char* sn, const char* address, const char* parameter, const char* channel,
                          const char* status, const char* failCount, const char* discoverTime) {
  return NoThrow(kOutOfMemory, [&] {
    return Db().InsertTerminalChannel(sn, address, parameter, channel, status, failCount, discoverTime, kNoForce);
  });
}

int SelectTerminalChannelFromSN(const char* sn, char* address, char* parameter, char* channel, char* status,
                                char* failCount, char* discoverTime) {
  return NoThrow(kNoRow, [&] {
    char wholeParameter[16] = {};
    const int rc = Db().SelectTerminalChannelFromSN(sn, address, parameter != nullptr ? wholeParameter : nullptr,
                                                    channel, status, failCount, discoverTime);
    if (rc == 0) CutToHost(parameter, wholeParameter);
    return rc;
  });
}

int InsertTerminalService(const char* sn, const char* serviceType, const char* serviceTypeName,
                          const char* packageName, const char* serviceId, const char* serviceName,
                          const char* isEnabled, const char* time) {
  return NoThrow(kOutOfMemory, [&] {
    return Db().InsertTerminalService(sn, serviceType, serviceTypeName, packageName, serviceId, serviceName,
                                      isEnabled, time, kNoForce);
  });
}

int SelectTerminalServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                const char* serviceId, char* serviceTypeName, char* serviceName, char* isEnabled,
                                char* category, char* time) {
  return NoThrow(kNoRow, [&] {
    return Db().SelectTerminalServiceUnique(sn, serviceType, packageName, serviceId, serviceTypeName, serviceName,
                                            isEnabled, category, time);
  });
}

bool IsEnableTerminalService(const char* sn, const char* serviceType, const char* packageName,
                             const char* serviceId) {
  return NoThrow(true, [&] { return Db().IsEnableTerminalService(sn, serviceType, packageName, serviceId); });
}

int SelectTerminalServiceFromSN(const char* sn, char*** table, int* rows, int* columns) {
  return ForwardTable(table, rows, columns,
                   [&](char*** t, int* r, int* c) { return Db().SelectTerminalServiceFromSN(sn, t, r, c); });
}

int SelectTerminalServiceFromSNAndServiceType(const char* sn, const char* serviceType, char*** table, int* rows,
                                              int* columns) {
  return ForwardTable(table, rows, columns, [&](char*** t, int* r, int* c) {
    return Db().SelectTerminalServiceFromSNAndServiceType(sn, serviceType, t, r, c);
  });
}

int SelectTerminalServiceFromServiceType(const char* serviceType, char*** table, int* rows, int* columns) {
  return ForwardTable(table, rows, columns, [&](char*** t, int* r, int* c) {
    return Db().SelectTerminalServiceFromServiceType(serviceType, t, r, c);
  });
}

int GetAllTerminalServiceTypeName(char*** table, int* rows, int* columns) {
  return ForwardTable(table, rows, columns,
                   [&](char*** t, int* r, int* c) { return Db().GetAllTerminalServiceTypeName(t, r, c); });
}

int GetAllTerminalServiceType(char*** table, int* rows, int* columns) {
  return ForwardTable(table, rows, columns,
                   [&](char*** t, int* r, int* c) { return Db().GetAllTerminalServiceType(t, r, c); });
}
