/* A host program in plain C that loads libTallybrook.so with dlopen, calls every exported
 * database and maintenance function in a fresh host folder and frees every table it is given
 * with sqlite3_free_table. Arguments: the library, and the folder to make the host folder in. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_host.h"
#include "tallybrook/tallybrook.h"

/* Every export through a pointer of its declared type, looked up by name. */
#define EXPORTS(X)                                                                                     \
  X(InsertCaspExchange) X(InsertCaspExchangeMsg) X(InsertDiscoverTerminal) X(InsertRememberService)  \
  X(InsertTerminalAuthInfo) X(InsertTerminalCertKeyInfo) X(InsertTerminalChannel)                     \
  X(InsertTerminalService) X(InsertLocalSetting) X(DeleteRememberService)                             \
  X(DeleteRememberServiceUnique) X(SelectCaspExchangeFromExchangeId)                                  \
  X(SelectCaspExchangeMsgFromRequestId) X(SelectDiscoverTerminalFromSN) X(SelectRememberServiceUnique) \
  X(SelectRememberServiceFromServiceType) X(SelectTerminalAuthInfoFromSN)                             \
  X(SelectTerminalCertKeyInfoFromSN) X(SelectTerminalChannelFromSN) X(SelectRememberService)          \
  X(SelectTerminalServiceFromSN) X(SelectTerminalServiceFromSNAndServiceType)                         \
  X(SelectTerminalServiceFromServiceType) X(GetAllTerminalServiceTypeName) X(GetAllTerminalServiceType) \
  X(SelectTerminalServiceUnique) X(SelectLocalSettingFromSN) X(GetRememberServiceInfoFromServiceType) \
  X(GetDiscoverTerminalInfoFromSN) X(IsEnableTerminalService) X(GetLocalSetting)                      \
  X(ClearRememberServiceBySNParameter) X(ClearRememberServiceByServiceTypeParameter)                  \
  X(ClearRememberServiceByServiceCategoryParameter) X(ClearRememberServiceUniqueParameter)            \
  X(DeleteRememberParameter) X(ClearRememberParameter) X(ClearSettingOption) X(ClearWhiteListOption)  \
  X(ClearDiscoveryTerminalParameter) X(ClearDiscoveryTerminalBySn) X(ClearCaspExchangeParameter)      \
  X(ClearExpiredRecord)

/* Expands the list once to declare a pointer for each export, named with a leading p:
   InsertLocalSetting is called as pInsertLocalSetting below. A function added to EXPORTS gets both
   its pointer and its lookup. */
EXPORTS(C_HOST_DECLARE_POINTER)

static int LoadExports(void* library) {
  /* Counts the names that were not found instead of stopping at the first, so one run covers the
     whole list. */
  int missing = 0;
#define LOOK_UP(name) C_HOST_LOOK_UP(library, name, &missing)
  EXPORTS(LOOK_UP)
#undef LOOK_UP
  return missing;
}

/* Checks a table reader's result and row count, then frees the table. */
#define ExpectTable(call, table, rows, wantRows) \
  do {                                           \
    CHECK((call) == 0);                          \
    CHECK((rows) == (wantRows));                 \
    sqlite3_free_table(table);                   \
  } while (0)

/* Stores an exchange and one message, then follows the two keys back: the exchange is found by
   "EX-1" and yields "REQ-1", and that request id finds the message. */
static void Journal(void) {
  CHECK(pInsertCaspExchange("REQ-1", "EX-1", "REG-1", "0", "casp", "wifi-192.0.2.1:8080", "1", "", "",
                            "Purchase", "pkg", "svc", "0", "1700000000000", "", "20260101120000", "", "1",
                            "") == 0);
  CHECK(pInsertCaspExchangeMsg("REQ-1", "1", "<Document/>") == 0);
  char requestId[64], party[64], status[8], channel[16], source[32], direction[8], parent[64], relay[64];
  char serviceType[64], packageName[64], serviceId[64], aborted[8], created[32], received[32], finished[32];
  char content[8], reqMsg[16], respMsg[16];
  CHECK(pSelectCaspExchangeFromExchangeId("EX-1", requestId, party, status, channel, source, direction, parent,
                                          relay, serviceType, packageName, serviceId, aborted, created, received,
                                          finished, content, reqMsg, respMsg) == 0);
  CHECK(strcmp(requestId, "REQ-1") == 0);
  /* Static, to keep the large buffer off the stack. */
  static char message[8192];
  CHECK(pSelectCaspExchangeMsgFromRequestId("REQ-1", "1", message) == 0);
  CHECK(strcmp(message, "<Document/>") == 0);
}

/* Writes and reads back one row each of discovery, authentication, key and channel data. The rows
   for SN-1 stay in the database, and Maintenance later checks that its discovery row can be
   cleared. */
static void Terminals(void) {
  char model[8], alias[64], status[8], isComm[8], isPeripheral[8], time[32];
  CHECK(pInsertDiscoverTerminal("SN-1", "M1", "front", "1", "0", "0", "1700000000000") == 0);
  CHECK(pSelectDiscoverTerminalFromSN("SN-1", model, alias, status, isComm, isPeripheral, time) == 0);
  CHECK(strcmp(alias, "front") == 0);
  /* The second reader takes the same arguments and must find the same row. */
  CHECK(pGetDiscoverTerminalInfoFromSN("SN-1", model, alias, status, isComm, isPeripheral, time) == 0);
  /* A model longer than the host's 8-wide buffer is cut to it, never written past it. */
  CHECK(pInsertDiscoverTerminal("SN-2", "Vardo G Plus 20 char", "", "1", "0", "0", "1700000000000") == 0);
  CHECK(pSelectDiscoverTerminalFromSN("SN-2", model, alias, status, isComm, isPeripheral, time) == 0);
  /* Seven characters and the terminator fill the eight bytes: "Vardo G Plus 20 char" is cut after
     the G. */
  CHECK(strcmp(model, "Vardo G") == 0);

  char authType[8], supportAuthTypes[8];
  CHECK(pInsertTerminalAuthInfo("SN-1", "1", "2", "23", "1700000000000") == 0);
  CHECK(pSelectTerminalAuthInfoFromSN("SN-1", status, authType, supportAuthTypes, time) == 0);
  CHECK(strcmp(supportAuthTypes, "23") == 0);

  static char eccPrivate[4096], eccPublic[2048];
  char random1[64], random2[64], dataKey[128], hmacKey[128];
  CHECK(pInsertTerminalCertKeyInfo("SN-1", "PRIVATE", "PUBLIC", "R1", "R2", "00AA", "00BB") == 0);
  CHECK(pSelectTerminalCertKeyInfoFromSN("SN-1", eccPrivate, eccPublic, random1, random2, dataKey, hmacKey) == 0);
  CHECK(strcmp(eccPublic, "PUBLIC") == 0);

  char address[32], parameter[8], channel[8], failCount[8];
  CHECK(pInsertTerminalChannel("SN-1", "192.0.2.1:8080", "", "0", "1", "0", "1700000000000") == 0);
  CHECK(pSelectTerminalChannelFromSN("SN-1", address, parameter, channel, status, failCount, time) == 0);
  CHECK(strcmp(address, "192.0.2.1:8080") == 0);
}

/* Stores a single service and reads it through each service reader, so every table that matches
   has one row. The row stays for Maintenance. */
static void Services(void) {
  char typeName[64], name[64], enabled[8], category[64], time[32];
  char** table = NULL;
  /* Starting at -1, a reader that reports success without setting the count fails the comparison,
     even where no rows are expected. */
  int rows = -1;
  int columns = -1;
  CHECK(pInsertTerminalService("SN-1", "Purchase", "Sale", "pkg", "svc", "Pay", "1", "1700000000000") == 0);
  CHECK(pSelectTerminalServiceUnique("SN-1", "Purchase", "pkg", "svc", typeName, name, enabled, category, time) == 0);
  /* No category was passed to the insert; FINANCIAL comes from the service type Purchase. */
  CHECK(strcmp(category, "FINANCIAL") == 0);
  CHECK(pIsEnableTerminalService("SN-1", "Purchase", "pkg", "svc"));
  ExpectTable(pSelectTerminalServiceFromSN("SN-1", &table, &rows, &columns), table, rows, 1);
  ExpectTable(pSelectTerminalServiceFromSNAndServiceType("SN-1", "Purchase", &table, &rows, &columns), table, rows, 1);
  /* No match is a success with zero rows, not an error, and the table is freed in the same way. */
  ExpectTable(pSelectTerminalServiceFromServiceType("Refund", &table, &rows, &columns), table, rows, 0);
  ExpectTable(pGetAllTerminalServiceTypeName(&table, &rows, &columns), table, rows, 1);
  ExpectTable(pGetAllTerminalServiceType(&table, &rows, &columns), table, rows, 1);
}

static void RememberRules(void) {
  char sn[64], packageName[64], serviceId[64], screenId[8], strategy[8], createTime[32];
  char** table = NULL;
  int rows = -1;
  int columns = -1;
  CHECK(pInsertRememberService("SN-1", "Purchase", "pkg", "svc", "", "2", "") == 0);
  /* Empty arguments place no condition on their column: the rule has a type, package and service
     id, yet the serial number alone finds it. */
  CHECK(pSelectRememberServiceUnique("SN-1", "", "", "") == 0);
  CHECK(pSelectRememberServiceFromServiceType("Purchase", sn, packageName, serviceId, screenId, strategy,
                                              createTime) == 0);
  CHECK(strcmp(strategy, "2") == 0);
  CHECK(pGetRememberServiceInfoFromServiceType("Purchase", sn, packageName, serviceId, strategy) == 0);
  CHECK(strcmp(sn, "SN-1") == 0);
  ExpectTable(pSelectRememberService(&table, &rows, &columns), table, rows, 1);
  CHECK(columns == 8);
  /* Again only part of the rule is given, and the empty package and service id still match "pkg"
     and "svc". */
  CHECK(pDeleteRememberServiceUnique("SN-1", "Purchase", "", "") == 0);
  /* With every argument empty any rule would match, so -100 here means that the table has no rows
     left. */
  CHECK(pSelectRememberServiceUnique("", "", "", "") == -100);
  CHECK(pDeleteRememberService() == 0);
}

static void LocalSetting(void) {
  /* One buffer for each value after the key. The key "REG-1" is not returned, so v[0] is the
     second inserted text, v[1] the third, "ttyUSB0", and v[18] the twentieth, "Pay". */
  char v[20][64];
  CHECK(pInsertLocalSetting("REG-1", "2", "ttyUSB0", "192.0.2.1:8080", "1", "3", "0", "1", "SN-1", "SN-1", "M1",
                            "2", "1", "1", "SN-1", "Purchase", "Sale", "pkg", "svc", "Pay", "") == 0);
  CHECK(pSelectLocalSettingFromSN("REG-1", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                  v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]) == 0);
  CHECK(strcmp(v[1], "ttyUSB0") == 0);
  CHECK(pGetLocalSetting("REG-1", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                         v[13], v[14], v[15], v[16], v[17], v[18], v[19]) == 0);
  CHECK(strcmp(v[18], "Pay") == 0);
}

/* Clears through the maintenance functions and verifies through the readers. It expects no
   remember rules at the start, which RememberRules ensures by deleting its own. */
static void Maintenance(void) {
  char** table = NULL;
  int rows = -1;
  int columns = -1;
  /* Four rules, one for each of the four clearing calls below: by serial number, by type, by
     category and by the full combination. Refund is the one that the FINANCIAL category has to
     catch. */
  CHECK(pInsertRememberService("SN-1", "Purchase", "", "", "", "2", "") == 0);
  CHECK(pInsertRememberService("SN-2", "Display", "", "", "", "2", "") == 0);
  CHECK(pInsertRememberService("SN-3", "Refund", "", "", "", "2", "") == 0);
  CHECK(pInsertRememberService("SN-4", "Abort", "", "", "", "2", "") == 0);
  /* These calls return nothing to check, so their effect shows only in the row count that follows.
     A rule missed by its call would leave that count above zero. */
  pClearRememberServiceBySNParameter("SN-1");
  pClearRememberServiceByServiceTypeParameter("Display");
  pClearRememberServiceByServiceCategoryParameter("FINANCIAL");
  pClearRememberServiceUniqueParameter("SN-4", "Abort", "", "");
  ExpectTable(pSelectRememberService(&table, &rows, &columns), table, rows, 0);
  pDeleteRememberParameter();
  pClearRememberParameter();
  pClearSettingOption();
  pClearWhiteListOption();
  pClearDiscoveryTerminalBySn("SN-1");
  /* The model is filled beforehand to show that a lookup which finds nothing returns -100 and
     leaves the host's buffers as they were. */
  char model[8] = "kept", alias[64], status[8], isComm[8], isPeripheral[8], time[32];
  CHECK(pSelectDiscoverTerminalFromSN("SN-1", model, alias, status, isComm, isPeripheral, time) == -100);
  CHECK(strcmp(model, "kept") == 0);
  pClearDiscoveryTerminalParameter();
  pClearCaspExchangeParameter();
  pClearExpiredRecord(30);
  /* The service that Services stored for SN-1 is gone as well by the end of the clearing calls. */
  ExpectTable(pSelectTerminalServiceFromSN("SN-1", &table, &rows, &columns), table, rows, 0);
}

/* A careless host: null texts count as empty, null outputs are skipped, nothing crashes. */
static void NullArguments(void) {
  /* A table reader has no way to hand over its result without output pointers, so null ones give
     an error code here, while the single-row readers merely skip them. */
  CHECK(pSelectRememberService(NULL, NULL, NULL) == -3004);
  CHECK(pGetAllTerminalServiceType(NULL, NULL, NULL) == -3004);
  CHECK(pInsertRememberService(NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
  /* Succeeds because of the insert before it: that rule was stored with an empty type, and the
     null type given here counts as empty too. */
  CHECK(pSelectRememberServiceFromServiceType(NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
  /* The null serial number is looked up as an empty one, and no such terminal was stored, so this
     is an ordinary "not found". */
  CHECK(pSelectDiscoverTerminalFromSN(NULL, NULL, NULL, NULL, NULL, NULL, NULL) == -100);
  CHECK(pSelectLocalSettingFromSN(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                  NULL, NULL, NULL, NULL, NULL, NULL, NULL) == -100);
  pClearRememberServiceUniqueParameter(NULL, NULL, NULL, NULL);
  pClearDiscoveryTerminalBySn(NULL);
  pClearRememberServiceByServiceCategoryParameter(NULL);
  CHECK(pDeleteRememberService() == 0);
}

/* Exit code 2 means that the library or its folder could not be set up, 1 that an export is
   missing or a check failed, and 0 that everything passed. */
int main(int argc, char** argv) {
  char folder[4096];
  void* library = LoadLibraryInFreshFolder(argc, argv, "store_host", folder, sizeof folder);
  if (library == NULL) return 2;
  /* Stops before the first call, since a missing export would mean calling through a pointer that
     was never set. */
  if (LoadExports(library) != 0) return 1;
  /* The order matters: Maintenance clears what Terminals and Services stored, and RememberRules
     expects to find exactly the one rule it inserts. */
  Journal();
  Terminals();
  Services();
  RememberRules();
  LocalSetting();
  Maintenance();
  NullArguments();
  /* The library stays loaded: its database connections live as long as the process, as they do
   * in a cash-register program. */
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  /* The number is written by hand and matches the names in EXPORTS, so it has to change along with
     that list. */
  printf("all 43 store functions answered in %s\n", folder);
  return 0;
}
