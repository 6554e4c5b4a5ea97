/*
 * Direct access to the two stores beside the host program: VentraTerminal.db (exchange journal,
 * discovered terminals, pairing state, keys, channels and services) and VentraSetting.db
 * (remember rules, setting options, device whitelist, the local setting row).
 *
 * Conventions of every function here:
 * - Texts are NUL-terminated. An empty input means "no value given": a store keeps the column it
 *   already holds, a lookup that skips empty keys skips it.
 * - Output buffers belong to the caller and must be at least as wide as the column they receive
 *   (the width is given beside each one, terminator included); longer values are cut to fit.
 *   A reader that finds no row leaves every output as it was.
 * - Result tables come in the sqlite3_get_table shape: a header row of column names, then the rows
 *   (column k of row i at index (i + 1) * columns + k, a NULL column as a null pointer). The caller
 *   frees every table with sqlite3_free_table, also one without rows.
 * - Codes: 0 success (also a store that had nothing to change and a table read that finds no row);
 *   -100 no row found or the query failed (row readers); -3004 a query failed (table readers,
 *   a store whose lookup failed, single-row deletes); a positive SQLite result code when a write
 *   failed (1 error, 5 busy, 6 locked ...).
 * - Every function opens the database it needs on first use; any of them may come first.
 */
#ifndef TALLYBROOK_STORE_H
#define TALLYBROOK_STORE_H

#include <stdbool.h>

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* ---- Exchange journal (VentraTerminal.db) ---------------------------------------------------- */

/* Stores one exchange, keyed by exchangeId. Times are milliseconds since 1970 as decimal text,
 * finishTime local time as 14 digits. */
TALLYBROOK_API int InsertCaspExchange(const char* requestId, const char* exchangeId,
                                      const char* initiatingPartyId, const char* status,
                                      const char* channel, const char* channelSource,
                                      const char* direction, const char* parentRequestId,
                                      const char* relayTarget, const char* serviceType,
                                      const char* packageName, const char* serviceId,
                                      const char* isAborted, const char* initiatingCreateTime,
                                      const char* receiveTime, const char* finishTime,
                                      const char* serviceContent, const char* reqExchangeMsgId,
                                      const char* respExchangeMsgId);
/* Stores one message text of an exchange, keyed by (requestId, type). */
TALLYBROOK_API int InsertCaspExchangeMsg(const char* requestId, const char* type, const char* message);
/* Reads the exchange of exchangeId. Widths: requestId, initiatingPartyId, parentRequestId,
 * relayTarget, serviceType, packageName, serviceId 64; channelSource 32; channel,
 * reqExchangeMsgId, respExchangeMsgId 16; status, direction, isAborted, serviceContent 8;
 * the three times 32. */
TALLYBROOK_API int SelectCaspExchangeFromExchangeId(const char* exchangeId, char* requestId,
                                                    char* initiatingPartyId, char* status,
                                                    char* channel, char* channelSource,
                                                    char* direction, char* parentRequestId,
                                                    char* relayTarget, char* serviceType,
                                                    char* packageName, char* serviceId,
                                                    char* isAborted, char* initiatingCreateTime,
                                                    char* receiveTime, char* finishTime,
                                                    char* serviceContent, char* reqExchangeMsgId,
                                                    char* respExchangeMsgId);
/* Reads the message text (8192 wide) of (requestId, type). */
TALLYBROOK_API int SelectCaspExchangeMsgFromRequestId(const char* requestId, const char* type, char* message);

/* ---- Discovered terminals, pairing state and keys (VentraTerminal.db) ------------------------ */

/* Stores a discovered terminal, keyed by sn; discoverTime in ms since 1970. */
TALLYBROOK_API int InsertDiscoverTerminal(const char* sn, const char* model, const char* alias,
                                          const char* status, const char* isCommunicationDevice,
                                          const char* isPeripheral, const char* discoverTime);
/* Reads a discovered terminal. Widths: model, status, isCommunicationDevice, isPeripheral 8;
 * alias 64; discoverTime 32 (the latest sighting, else the first). */
TALLYBROOK_API int SelectDiscoverTerminalFromSN(const char* sn, char* model, char* alias, char* status,
                                                char* isCommunicationDevice, char* isPeripheral,
                                                char* discoverTime);
/* Reads a discovered terminal, as SelectDiscoverTerminalFromSN does. */
TALLYBROOK_API int GetDiscoverTerminalInfoFromSN(const char* sn, char* model, char* alias, char* status,
                                                 char* isCommunicationDevice, char* isPeripheral,
                                                 char* discoverTime);
/* Stores the pairing state of a terminal, keyed by sn. */
TALLYBROOK_API int InsertTerminalAuthInfo(const char* sn, const char* status, const char* authType,
                                          const char* supportAuthTypes, const char* authTime);
/* Widths: status, authType, supportAuthTypes 8; authTime 32. */
TALLYBROOK_API int SelectTerminalAuthInfoFromSN(const char* sn, char* status, char* authType,
                                                char* supportAuthTypes, char* authTime);
/* Stores the key material agreed with a terminal, keyed by sn. */
TALLYBROOK_API int InsertTerminalCertKeyInfo(const char* sn, const char* eccPrivate,
                                             const char* eccPublickey, const char* random1,
                                             const char* random2, const char* dataKey,
                                             const char* hmacKey);
/* Widths: eccPrivate 4096; eccPublickey 2048; random1, random2 64; dataKey, hmacKey 128. */
TALLYBROOK_API int SelectTerminalCertKeyInfoFromSN(const char* sn, char* eccPrivate, char* eccPublickey,
                                                   char* random1, char* random2, char* dataKey,
                                                   char* hmacKey);

/* ---- Channels and services (VentraTerminal.db) ----------------------------------------------- */

/* Stores how a terminal is reached, keyed by sn; channel "0" LAN, "1" or "3" serial line. */
TALLYBROOK_API int InsertTerminalChannel(const char* sn, const char* address, const char* parameter,
                                         const char* channel, const char* status,
                                         const char* failCount, const char* discoverTime);
/* Widths: address 32; parameter, channel, status, failCount 8; discoverTime 32. */
TALLYBROOK_API int SelectTerminalChannelFromSN(const char* sn, char* address, char* parameter,
                                               char* channel, char* status, char* failCount,
                                               char* discoverTime);
/* Stores one service of a terminal, keyed by (sn, serviceType, packageName, serviceId). */
TALLYBROOK_API int InsertTerminalService(const char* sn, const char* serviceType,
                                         const char* serviceTypeName, const char* packageName,
                                         const char* serviceId, const char* serviceName,
                                         const char* isEnabled, const char* time);
/* Reads one service. Widths: serviceTypeName, serviceName, category 64; isEnabled 8; time 32. */
TALLYBROOK_API int SelectTerminalServiceUnique(const char* sn, const char* serviceType,
                                               const char* packageName, const char* serviceId,
                                               char* serviceTypeName, char* serviceName,
                                               char* isEnabled, char* category, char* time);
/* True unless the service has a row whose isEnabled reads as the number 0. */
TALLYBROOK_API bool IsEnableTerminalService(const char* sn, const char* serviceType,
                                            const char* packageName, const char* serviceId);
/* Service tables: every column of the matching rows. */
TALLYBROOK_API int SelectTerminalServiceFromSN(const char* sn, char*** table, int* rows, int* columns);
/* The service rows of sn and serviceType: both keys when both are given, else the one given;
 * with neither, an empty table. */
TALLYBROOK_API int SelectTerminalServiceFromSNAndServiceType(const char* sn, const char* serviceType,
                                                             char*** table, int* rows, int* columns);
/* The service rows of serviceType. */
TALLYBROOK_API int SelectTerminalServiceFromServiceType(const char* serviceType, char*** table,
                                                        int* rows, int* columns);
/* The distinct service-type display names (one column). */
TALLYBROOK_API int GetAllTerminalServiceTypeName(char*** table, int* rows, int* columns);
/* The distinct service-type names (one column). */
TALLYBROOK_API int GetAllTerminalServiceType(char*** table, int* rows, int* columns);

/* ---- Remember rules (VentraSetting.db) ------------------------------------------------------- */

/* Stores a rule. rememberStrategy "3" names the one designated terminal for every service type
 * without a rule of its own; any other strategy stores the rule of serviceType. An empty
 * createTime stands for now. */
TALLYBROOK_API int InsertRememberService(const char* sn, const char* serviceType, const char* packageName,
                                         const char* serviceId, const char* screenId,
                                         const char* rememberStrategy, const char* createTime);
/* 0 when a rule matches every non-empty one of the four keys (any rule when all are empty). */
TALLYBROOK_API int SelectRememberServiceUnique(const char* sn, const char* serviceType,
                                               const char* packageName, const char* serviceId);
/* The first rule of serviceType. Widths: sn, packageName, serviceId 64; screenId,
 * rememberStrategy 8; createTime 32. */
TALLYBROOK_API int SelectRememberServiceFromServiceType(const char* serviceType, char* sn,
                                                        char* packageName, char* serviceId,
                                                        char* screenId, char* rememberStrategy,
                                                        char* createTime);
/* The first rule of serviceType that names a terminal; widths as above. */
TALLYBROOK_API int GetRememberServiceInfoFromServiceType(const char* serviceType, char* sn,
                                                         char* packageName, char* serviceId,
                                                         char* rememberStrategy);
/* Every rule, all eight columns, oldest first. */
TALLYBROOK_API int SelectRememberService(char*** table, int* rows, int* columns);
/* Deletes every rule. */
TALLYBROOK_API int DeleteRememberService(void);
/* Deletes the rules of serviceType that match the other non-empty keys; nothing when all four
 * keys are empty or serviceType has no rule. */
TALLYBROOK_API int DeleteRememberServiceUnique(const char* sn, const char* serviceType,
                                               const char* packageName, const char* serviceId);

/* ---- Local setting row (VentraSetting.db) ---------------------------------------------------- */

/* Stores the row of mySn (this register's serial number). */
TALLYBROOK_API int InsertLocalSetting(const char* mySn, const char* commType, const char* serialport,
                                      const char* address, const char* needAuth,
                                      const char* rememberType, const char* viewMode,
                                      const char* rememberMode, const char* preferedTerminal,
                                      const char* sn, const char* model, const char* authType,
                                      const char* authStatus, const char* isClose,
                                      const char* serviceSn, const char* serviceType,
                                      const char* serviceTypeName, const char* packageName,
                                      const char* serviceId, const char* serviceName,
                                      const char* transactionId);
/* Reads the local setting row of mySn. Widths: commType, needAuth, rememberType, viewMode,
 * rememberMode, authStatus, isClose 8; serialport 16; address, authType, transactionId 32; every
 * other 64. */
TALLYBROOK_API int SelectLocalSettingFromSN(const char* mySn, char* commType, char* serialport,
                                            char* address, char* needAuth, char* rememberType,
                                            char* viewMode, char* rememberMode,
                                            char* preferedTerminal, char* sn, char* model,
                                            char* authType, char* authStatus, char* isClose,
                                            char* serviceSn, char* serviceType,
                                            char* serviceTypeName, char* packageName,
                                            char* serviceId, char* serviceName,
                                            char* transactionId);
/* Reads the local setting row of mySn, as SelectLocalSettingFromSN does. */
TALLYBROOK_API int GetLocalSetting(const char* mySn, char* commType, char* serialport, char* address,
                                   char* needAuth, char* rememberType, char* viewMode,
                                   char* rememberMode, char* preferedTerminal, char* sn, char* model,
                                   char* authType, char* authStatus, char* isClose, char* serviceSn,
                                   char* serviceType, char* serviceTypeName, char* packageName,
                                   char* serviceId, char* serviceName, char* transactionId);

/* ---- Maintenance: each clears a group of stored data and the memory that goes with it -------- */

/* The remember-rule clears also forget the remembered choice of this process. */

/* Deletes the stored remember rules of terminal sn. */
TALLYBROOK_API void ClearRememberServiceBySNParameter(const char* sn);
/* Deletes the remember rules of serviceType. */
TALLYBROOK_API void ClearRememberServiceByServiceTypeParameter(const char* serviceType);
/* Deletes the remember rules of every service type of a category: "FINANCIAL", "ADMINISTRATIVE",
 * "SYSTEM", "DEVICE", "GENERAL" or "UNKNOWN"; an empty text does nothing at all. */
TALLYBROOK_API void ClearRememberServiceByServiceCategoryParameter(const char* category);
/* Deletes the remember rule of one service (terminal, service type, package and service id). */
TALLYBROOK_API void ClearRememberServiceUniqueParameter(const char* sn, const char* serviceType,
                                                        const char* packageName, const char* serviceId);
/* Deletes every remember rule. */
TALLYBROOK_API void DeleteRememberParameter(void);
/* Deletes every remember rule, as DeleteRememberParameter does. */
TALLYBROOK_API void ClearRememberParameter(void);
/* Deletes every setting option; the options fall back to their defaults. */
TALLYBROOK_API void ClearSettingOption(void);
/* Switches the device whitelist off and empties it. */
TALLYBROOK_API void ClearWhiteListOption(void);
/* Forgets every discovered terminal with its pairing state, keys, channels and services. */
TALLYBROOK_API void ClearDiscoveryTerminalParameter(void);
/* The same for one terminal. */
TALLYBROOK_API void ClearDiscoveryTerminalBySn(const char* sn);
/* Empties the exchange journal. */
TALLYBROOK_API void ClearCaspExchangeParameter(void);
/* Forgets terminals not seen, and exchanges started, at least days whole days ago. */
TALLYBROOK_API void ClearExpiredRecord(int days);

TALLYBROOK_EXTERN_C_END

#endif
