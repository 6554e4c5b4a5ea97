// CTerminalDB: the terminal database VentraTerminal.db (exchange journal, discovered terminals with
// their pairing state, keys, channels and services). One object per process, reached through
// CTerminalDB::GetInstance(); tests may open their own on a path of their choosing.
//
// Writes hold g_csTerminalDB for the whole lookup-and-write (first) and g_mtxSqlExec for each
// statement (second); reads take no lock. Codes: 0, kNoRow (-100) from the row readers,
// kQueryFailed (-3004) from raw readers, lookups and deletes by key, else the SQLite code.
//
// Row readers copy into the caller's buffers, each at least as wide as its column (category 64,
// a time 32), cutting longer values; with no row they return -100 and leave every output alone.
#pragma once

#include <atomic>

#include <string>

#include "store/database.h"
#include "store/key_material.h"

class CTerminalDB : public tb::store::Database {
 public:
  // The process-wide object, created and opened in the host folder by the first caller.
  static CTerminalDB* GetInstance();

  // Opens (creating when missing) the terminal database at path; the key-material key file lives
  // beside it.
  explicit CTerminalDB(const std::string& path);

  // ---- raw readers: 0 with the table (freed with sqlite3_free_table), or -3004 ----
  int SelectAllCaspExchange(char*** table, int* rows, int* columns);
  int SelectAllDiscoverTerminal(char*** table, int* rows, int* columns);
  int SelectAllTerminalChannel(char*** table, int* rows, int* columns);
  int SelectAllTerminalService(char*** table, int* rows, int* columns);
  int SelectTerminalServiceFromSN(const char* sn, char*** table, int* rows, int* columns);
  int SelectTerminalServiceFromServiceType(const char* serviceType, char*** table, int* rows, int* columns);
  // Both given: both equal; one given: that one equal; neither: 0 with an empty table.
  int SelectTerminalServiceFromSNAndServiceType(const char* sn, const char* serviceType, char*** table, int* rows,
                                                int* columns);
  // Distinct service types of a category (of one terminal when sn is given), by sn, at most 10000.
  int SelectServiceTypeByCategory(const char* sn, const char* category, char*** table, int* rows, int* columns);
  int GetAllTerminalServiceType(char*** table, int* rows, int* columns);
  int GetAllTerminalServiceTypeName(char*** table, int* rows, int* columns);

  // ---- row readers: 0 when a row was found, else -100 ----
  int SelectCaspExchangeFromExchangeId(const char* exchangeId, char* requestId, char* initiatingPartyId, char* status,
                                       char* channel, char* channelSource, char* direction, char* parentRequestId,
                                       char* relayTarget, char* serviceType, char* packageName, char* serviceId,
                                       char* isAborted, char* initiatingCreateTime, char* receiveTime,
                                       char* finishTime, char* serviceContent, char* reqExchangeMsgId,
                                       char* respExchangeMsgId,
                                       tb::store::ReadFailure failure = tb::store::ReadFailure::kAsNoRow);
  // message[kMessageReaderWidth]: a longer message is cut; QueryTable reads it whole.
  static constexpr size_t kMessageReaderWidth = 8192;
  int SelectCaspExchangeMsgFromRequestId(const char* requestId, const char* type, char* message,
                                         tb::store::ReadFailure failure = tb::store::ReadFailure::kAsNoRow);
  // time: the last sighting when set, else the first. model is read whole (64 wide).
  int SelectDiscoverTerminalFromSN(const char* sn, char* model, char* alias, char* status,
                                   char* isCommunicationDevice, char* isPeripheral, char* time);
  int GetDiscoverTerminalInfoFromSN(const char* sn, char* model, char* alias, char* status,
                                    char* isCommunicationDevice, char* isPeripheral, char* time);
  int SelectTerminalAuthInfoFromSN(const char* sn, char* status, char* authType, char* supportAuthTypes,
                                   char* authTime);
  // The secrets come back in their stored (sealed) form.
  int SelectTerminalCertKeyInfoFromSN(const char* sn, char* eccPrivate, char* eccPublickey, char* random1,
                                      char* random2, char* dataKey, char* hmacKey);
  // The same in clear (terminal_keys.cpp): 0, -100 without a row (or when the query fails),
  // SQLITE_AUTH when a sealed value does not open (keys then left empty).
  int SelectTerminalKeysFromSN(const char* sn, tb::store::TerminalKeys* keys);
  int SelectTerminalChannelFromSN(const char* sn, char* address, char* parameter, char* channel, char* status,
                                  char* failCount, char* time);
  // All four keys equal (empty ones included); time: the update time when set, else the creation.
  int SelectTerminalServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                  const char* serviceId, char* serviceTypeName, char* serviceName, char* isEnabled,
                                  char* category, char* time);
  // The non-empty keys (buffers of 64) form the condition; the empty ones are filled from the
  // first matching row.
  int FindTerminalService(char* sn, char* serviceType, char* packageName, char* serviceId, char* serviceTypeName,
                          char* serviceName, char* isEnabled, char* category, char* time);
  // True unless the first row with a non-empty isEnabled reads as the number 0.
  bool IsEnableTerminalService(const char* sn, const char* serviceType, const char* packageName,
                               const char* serviceId);
  // The number of distinct terminals in discovered_terminal, and whether sn is one of them. 0, or
  // -3004 when the query fails (outputs untouched).
  int CountDiscoverTerminal(const char* sn, int* terminals, bool* known);

  // ---- clear-alls: 0 or the SQLite code ----
  int ClearCaspExchange();
  int ClearCaspExchangeMsg();
  int ClearDiscoverTerminal();
  int ClearTerminalAuthInfo();
  int ClearTerminalCertKeyInfo();
  int ClearTerminalChannel();
  int ClearTerminalService();

  // ---- deletes by key: 0 (also when nothing matched) or -3004 ----
  int DeleteCaspExchange(const char* exchangeId);
  int DeleteCaspExchangeMsg(const char* requestId);
  int DeleteDiscoverTerminal(const char* sn);
  int DeleteTerminalChannel(const char* sn);
  int DeleteTerminalAuthInfo(const char* sn);
  int DeleteTerminalCertKeyInfo(const char* sn);
  int DeleteTerminalService(const char* sn);

  // Removes terminals not seen for `days` whole days with everything stored about them, then
  // expires the journal (ExpireJournal). 0, or -3004 when the exchanges cannot be read.
  int ClearExpiredRecord(int days);
  // The terminals' part of it alone: terminals not seen for `days` whole days with everything
  // stored about them.
  void ClearExpiredTerminals(int days);
  // The journal's part of the expiry: exchanges started `days` whole days ago with their messages,
  // then the event notifications but the newest kKeptEventNotificationRows, in short batches that
  // let requests and replies in between (store/journal_expiry.h); one summary line on the log. 0
  // (also when a batch failed and the rest was left for the next run), or -3004 when the exchanges
  // cannot be read. Terminals and their pairing state are left alone. When `stop` is given, the
  // run ends after the batch under way once it is set (the library unloads).
  int ExpireJournal(int days, const std::atomic<bool>* stop = nullptr);
  static constexpr int kKeptEventNotificationRows = 10000;
  // Deletes the event-notification message rows (type "0") but the newest `kept`. 0 or -3004.
  int TrimEventNotifications(int kept);

  // ---- upserts: 0, -3004 (lookup failed) or the SQLite code ----
  // The journal's two rows are written without a lookup (Database::UpsertValues): 0 or the SQLite
  // code.
  int InsertCaspExchange(const char* requestId, const char* exchangeId, const char* initiatingPartyId,
                         const char* status, const char* channel, const char* channelSource, const char* direction,
                         const char* parentRequestId, const char* relayTarget, const char* serviceType,
                         const char* packageName, const char* serviceId, const char* isAborted,
                         const char* initiatingCreateTime, const char* receiveTime, const char* finishTime,
                         const char* serviceContent, const char* reqExchangeMsgId, const char* respExchangeMsgId);
  // The same row from its 19 values in column order. newRow: no stored row has the exchange id
  // (one made for the request just sent), so it is one plain insert; otherwise the upsert.
  int WriteCaspExchange(tb::store::SqlArgs values, bool newRow);
  // The same values over the stored row of the exchange id, never a new row (Database::UpdateValues):
  // *found false when no row has it, and nothing is written. 0 or the SQLite code.
  int UpdateCaspExchange(tb::store::SqlArgs values, bool* found);
  int InsertCaspExchangeMsg(const char* requestId, const char* type, const char* message);
  // A message row under a key no row has yet (the journal's request and reply texts, under the
  // request id the journal made): one plain insert. 0 or the SQLite code.
  int AppendCaspExchangeMsg(const char* requestId, const char* type, const char* message);
  int InsertDiscoverTerminal(const char* sn, const char* model, const char* alias, const char* status,
                             const char* isCommunicationDevice, const char* isPeripheral, const char* time,
                             bool force);
  int InsertTerminalAuthInfo(const char* sn, const char* status, const char* authType, const char* supportAuthTypes,
                             const char* authTime);
  // eccPrivate, random1, dataKey and hmacKey are stored sealed and never logged.
  int InsertTerminalCertKeyInfo(const char* sn, const char* eccPrivate, const char* eccPublickey,
                                const char* random1, const char* random2, const char* dataKey, const char* hmacKey);
  int InsertTerminalChannel(const char* sn, const char* address, const char* parameter, const char* channel,
                            const char* status, const char* failCount, const char* time, bool force);
  int InsertTerminalService(const char* sn, const char* serviceType, const char* serviceTypeName,
                            const char* packageName, const char* serviceId, const char* serviceName,
                            const char* isEnabled, const char* time, bool force);

 private:
  int DeleteByKey(const char* sql, const char* key);
  void ExpireTerminals(int days);

  tb::store::KeyMaterialCipher cipher_;
};

// The process-wide terminal database; set by the first CTerminalDB::GetInstance(), closed and
// freed when the library unloads or the process exits.
// Reach it through GetInstance(), which orders the creation before the use.
extern CTerminalDB* g_pTerminalDB;
