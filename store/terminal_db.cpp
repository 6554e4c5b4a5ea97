/*
 * Reads and writes the terminal database: discovered terminals with their channels, services,
 * pairing and key material, and the journal of exchanges and their messages. One shared
 * CTerminalDB is built on first use and closed at teardown. Reads bind their arguments and either
 * hand out a table or copy a row into the caller's buffers, whose widths are fixed here. Writes go
 * through column tables that match values to columns by position, and deletes go through the
 * locked write. Expiry ties these together: it reads the discovered terminals, removes the old
 * ones from the related tables, then trims the journal.
 */
#include "store/terminal_db.h"
#include "store/service_switches.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/library_residence.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/service_category.h"

using tb::store::AgeMillis;
using tb::store::ColumnRole;
using tb::store::kDayMillis;
using tb::store::kNoRow;
using tb::store::kOk;
using tb::store::kQueryFailed;
using tb::store::ResultTable;
using tb::store::TextOut;
using tb::store::UpsertColumn;
using tb::store::UpsertTable;

// Null until the first GetInstance and null again after CloseTerminalDb, so code that reads it
// directly has to allow for null.
CTerminalDB* g_pTerminalDB = nullptr;

namespace {

// Widths of the caller's buffers, as declared by the columns they receive.
constexpr size_t kWidth8 = 8, kWidth16 = 16, kWidth32 = 32, kWidth64 = 64, kWidth128 = 128;
// The model and the channel parameter come back as wide as the terminal record fields that take
// them (the declared columns are narrower): a name cut here would be written back cut.
constexpr size_t kModelWidth = 64, kParameterWidth = 16;
// The message width is the one the class publishes, so a caller can size its buffer by
// CTerminalDB::kMessageReaderWidth and stay in step with the reader.
constexpr size_t kMessageWidth = CTerminalDB::kMessageReaderWidth, kEccPrivateWidth = 4096, kEccPublicWidth = 2048;
constexpr size_t kTimeWidth = 32, kCategoryWidth = 64;

// Used on arguments before they are bound, so a null argument looks for rows that hold empty text.
// It never widens a query to all rows.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }
bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The later of a row's two times: the latest when set, else the first.
#define LATER_TIME(first, latest) "CASE WHEN ifnull(" latest ", '') <> '' THEN " latest " ELSE " first " END"

// ---- upsert tables ----

const UpsertColumn kCaspExchangeColumns[] = {
    {"requestId"}, {"exchangeId"}, {"initiatingPartyId"}, {"status"}, {"channel"}, {"channelSource"},
    {"direction"}, {"parentRequestId"}, {"relayTarget"}, {"serviceType"}, {"packageName"}, {"serviceId"},
    {"isAborted"}, {"initiatingCreateTime"}, {"receiveTime"}, {"finishTime"}, {"serviceContent"},
    {"reqExchangeMsgId"}, {"respExchangeMsgId"}};
// Keys are positions in the column list above: 1 is exchangeId. requestId stands first but does
// not identify the row, so reordering the columns means changing this index too.
const size_t kCaspExchangeKey[] = {1};
const UpsertTable kCaspExchangeTable = {"casp_exchange", kCaspExchangeColumns, std::size(kCaspExchangeColumns),
                                        kCaspExchangeKey, std::size(kCaspExchangeKey), false};

const UpsertColumn kCaspExchangeMsgColumns[] = {{"requestId"}, {"type"}, {"message"}};
// requestId and type together, so one request can keep one message for each type.
const size_t kCaspExchangeMsgKey[] = {0, 1};
const UpsertTable kCaspExchangeMsgTable = {"casp_exchange_msg", kCaspExchangeMsgColumns,
                                           std::size(kCaspExchangeMsgColumns), kCaspExchangeMsgKey,
                                           std::size(kCaspExchangeMsgKey), false};

const UpsertColumn kDiscoverTerminalColumns[] = {
    {"sn"}, {"model"}, {"alias"}, {"status"}, {"isCommunicationDevice"}, {"isPeripheral"},
    {"firstDiscoverTime", ColumnRole::kFirstTime}, {"lastDiscoverTime", ColumnRole::kLatestTime}};
// Shared by the four tables below whose key is sn alone; sn has to stay the first column in each
// of their lists.
const size_t kBySn[] = {0};
const UpsertTable kDiscoverTerminalTable = {"discovered_terminal", kDiscoverTerminalColumns,
                                            std::size(kDiscoverTerminalColumns), kBySn, 1, true};

// authTime carries no time role, unlike the discover times, so the caller's text is passed as an
// ordinary value. The table name is spelled the same way in the reads and deletes and has to
// change in all of them together.
const UpsertColumn kAuthInfoColumns[] = {{"sn"}, {"status"}, {"authType"}, {"supportAuthTypes"}, {"authTime"}};
const UpsertTable kAuthInfoTable = {"T_DEVICE_AUTH_NIFO", kAuthInfoColumns, std::size(kAuthInfoColumns), kBySn, 1,
                                    true};

// Key material is never logged: this table's updates are not written to the debug log.
const UpsertColumn kCertKeyColumns[] = {{"sn"},
                                        {"eccPrivate", ColumnRole::kSecret, nullptr, kEccPrivateWidth},
                                        {"eccPublickey"},
                                        {"random1", ColumnRole::kSecretInsertOnly, nullptr, kWidth64},
                                        {"random2"},
                                        {"dataKey", ColumnRole::kSecret, nullptr, kWidth128},
                                        {"hmacKey", ColumnRole::kSecret, nullptr, kWidth128}};
const UpsertTable kCertKeyTable = {"T_DEVICE_CERT_KEY_INFO", kCertKeyColumns, std::size(kCertKeyColumns), kBySn, 1,
                                   false};

const UpsertColumn kChannelColumns[] = {{"sn"},
                                        {"address"},
                                        {"parameter"},
                                        {"channel"},
                                        {"status", ColumnRole::kInsertOnly},
                                        {"failCount"},
                                        {"firstDiscoverTime", ColumnRole::kFirstTime},
                                        {"lastDiscoverTime", ColumnRole::kLatestTime}};
// With sn as the only key a terminal has one channel row, so a sighting at another address
// replaces the old address instead of adding a second row.
const UpsertTable kChannelTable = {"terminal_channel", kChannelColumns, std::size(kChannelColumns), kBySn, 1, true};

const UpsertColumn kServiceColumns[] = {{"sn"},
                                        {"serviceType"},
                                        {"serviceTypeName"},
                                        {"packageName"},
                                        {"serviceId"},
                                        {"serviceName"},
                                        {"isEnabled", ColumnRole::kValue, "1"},
                                        {"category"},
                                        {"createTime", ColumnRole::kFirstTime},
                                        {"updateTime", ColumnRole::kLatestTime}};
// sn, serviceType, packageName and serviceId; position 2, serviceTypeName, is skipped because it
// is only descriptive. SelectTerminalServiceUnique and IsEnableTerminalService look rows up by the
// same four columns, so a change of key has to reach them as well.
const size_t kServiceKey[] = {0, 1, 3, 4};
const UpsertTable kServiceTable = {"terminal_service", kServiceColumns, std::size(kServiceColumns), kServiceKey,
                                   std::size(kServiceKey), true};

// Directory part of a path, with its trailing slash ("" for a bare file name).
std::string DirectoryOf(const std::string& path) {
  // For "/data/x.db" the last slash is at 5 and the first 6 characters, "/data/", are returned.
  // The slash is kept so that a file name can be appended directly.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Fires once for as long as the library stays loaded. Closing the database does not reset it, so
// GetInstance returns null after the teardown instead of opening the file again.
std::once_flag g_terminalDbOnce;

// The module's teardown closes the database once the library's threads have stopped, so a host
// that loads and unloads the library keeps no descriptor or memory of it; it stays open when a
// thread that may still use it outlived the exit drain.
void CloseTerminalDb() {
  // Deleting here with a thread still running could free the object under a call in progress, so
  // the pointer and the open database are left as they are.
  if (tb::ThreadsLeftRunning()) return;
  delete g_pTerminalDB;
  g_pTerminalDB = nullptr;
}

}  // namespace

CTerminalDB* CTerminalDB::GetInstance() {
  // Threads that arrive together wait here until the first one has finished, so they all see the
  // same finished object.
  std::call_once(g_terminalDbOnce, [] {
    // Has to come first, because the path on the next line is built from g_moduleDirectory.
    GetModuleDirectory();
    // A failed allocation leaves the pointer null and still counts as the one run, so later calls
    // return null too and callers have to check.
    g_pTerminalDB = new (std::nothrow) CTerminalDB(std::string(g_moduleDirectory) + tb::store::kTerminalDbFileName);
    AddTeardownStep(CloseTerminalDb);
  });
  return g_pTerminalDB;
}

CTerminalDB::CTerminalDB(const std::string& path)
    : Database(path, tb::store::kTerminalDbFileName, tb::store::kTerminalDbSchema, g_csTerminalDB, &g_mtxSqlExec),
      cipher_(DirectoryOf(path) + tb::store::kKeyMaterialKeyFileName) {
  // Done in the body because the Database base is constructed before the member cipher_; only here
  // is there a finished cipher to hand over. Its key file lies in the same directory as the
  // database file.
  setKeyMaterialCipher(&cipher_);
}

// ---- raw readers ----

int CTerminalDB::SelectAllCaspExchange(char*** table, int* rows, int* columns) {
  // SELECT * hands out the columns in the order the schema declares them, so a caller that indexes
  // the table by position depends on that order. The same holds for the other raw readers that
  // select everything.
  return QueryTable("SELECT * FROM casp_exchange;", {}, table, rows, columns);
}

int CTerminalDB::SelectAllDiscoverTerminal(char*** table, int* rows, int* columns) {
  return QueryTable("SELECT * FROM discovered_terminal;", {}, table, rows, columns);
}

int CTerminalDB::SelectAllTerminalChannel(char*** table, int* rows, int* columns) {
  return QueryTable("SELECT * FROM terminal_channel;", {}, table, rows, columns);
}

int CTerminalDB::SelectAllTerminalService(char*** table, int* rows, int* columns) {
  return QueryTable("SELECT * FROM terminal_service;", {}, table, rows, columns);
}

int CTerminalDB::SelectTerminalServiceFromSN(const char* sn, char*** table, int* rows, int* columns) {
  // A null sn is bound as empty text and selects only rows whose sn is empty, not the services of
  // every terminal.
  return QueryTable("SELECT * FROM terminal_service WHERE sn = ?;", {OrEmpty(sn)}, table, rows, columns);
}

int CTerminalDB::SelectTerminalServiceFromServiceType(const char* serviceType, char*** table, int* rows,
                                                      int* columns) {
  return QueryTable("SELECT * FROM terminal_service WHERE serviceType = ?;", {OrEmpty(serviceType)}, table, rows,
                    columns);
}

int CTerminalDB::SelectTerminalServiceFromSNAndServiceType(const char* sn, const char* serviceType, char*** table,
                                                           int* rows, int* columns) {
  // Uses whichever keys are given: both narrow the result together, and a single one falls through
  // to the reader for that column. An empty key means "do not filter" here, while in those two
  // readers it would be compared as empty text.
  if (!IsEmpty(sn) && !IsEmpty(serviceType))
    return QueryTable("SELECT * FROM terminal_service WHERE sn = ? AND serviceType = ?;", {sn, serviceType}, table,
                      rows, columns);
  if (!IsEmpty(sn)) return SelectTerminalServiceFromSN(sn, table, rows, columns);
  if (!IsEmpty(serviceType)) return SelectTerminalServiceFromServiceType(serviceType, table, rows, columns);
  // Nothing to select by: an empty table the caller frees like any other.
  return QueryTable("SELECT * FROM terminal_service WHERE 0;", {}, table, rows, columns);
}

int CTerminalDB::SelectServiceTypeByCategory(const char* sn, const char* category, char*** table, int* rows,
                                             int* columns) {
  // Without a sn the category is searched over all terminals. The category itself is always
  // compared, so a null or empty one finds services stored with an empty category.
  if (IsEmpty(sn))
    return QueryTable("SELECT DISTINCT serviceType FROM terminal_service WHERE category = ? ORDER BY sn ASC LIMIT 10000;",
                      {OrEmpty(category)}, table, rows, columns);
  return QueryTable(
      "SELECT DISTINCT serviceType FROM terminal_service WHERE category = ? AND sn = ? ORDER BY sn ASC LIMIT 10000;",
      {OrEmpty(category), sn}, table, rows, columns);
}

int CTerminalDB::GetAllTerminalServiceType(char*** table, int* rows, int* columns) {
  // Ordering by sn, which is not among the selected columns, is something SQLite accepts. Each
  // type comes back once however many terminals offer it, with at most 10000 rows.
  return QueryTable("SELECT DISTINCT serviceType FROM terminal_service ORDER BY sn ASC LIMIT 10000;", {}, table,
                    rows, columns);
}

int CTerminalDB::GetAllTerminalServiceTypeName(char*** table, int* rows, int* columns) {
  return QueryTable("SELECT DISTINCT serviceTypeName FROM terminal_service ORDER BY sn ASC LIMIT 10000;", {}, table,
                    rows, columns);
}

// ---- row readers ----

int CTerminalDB::SelectCaspExchangeFromExchangeId(
    const char* exchangeId, char* requestId, char* initiatingPartyId, char* status, char* channel,
    char* channelSource, char* direction, char* parentRequestId, char* relayTarget, char* serviceType,
    char* packageName, char* serviceId, char* isAborted, char* initiatingCreateTime, char* receiveTime,
    char* finishTime, char* serviceContent, char* reqExchangeMsgId, char* respExchangeMsgId,
    tb::store::ReadFailure failure) {
  // The 18 selected columns and the 18 buffers below are matched by position, so a column added to
  // one list has to be added at the same place in the other. No sizes are passed in: each buffer
  // has to be at least as wide as listed here, for instance 64 bytes for requestId and 8 for
  // status, terminator included.
  return ReadFirstRow(
      "SELECT requestId, initiatingPartyId, status, channel, channelSource, direction, parentRequestId, "
      "relayTarget, serviceType, packageName, serviceId, isAborted, initiatingCreateTime, receiveTime, finishTime, "
      "serviceContent, reqExchangeMsgId, respExchangeMsgId FROM casp_exchange WHERE exchangeId = ?;",
      {OrEmpty(exchangeId)},
      {{requestId, kWidth64}, {initiatingPartyId, kWidth64}, {status, kWidth8}, {channel, kWidth16},
       {channelSource, kWidth32}, {direction, kWidth8}, {parentRequestId, kWidth64}, {relayTarget, kWidth64},
       {serviceType, kWidth64}, {packageName, kWidth64}, {serviceId, kWidth64}, {isAborted, kWidth8},
       {initiatingCreateTime, kTimeWidth}, {receiveTime, kTimeWidth}, {finishTime, kTimeWidth},
       {serviceContent, kWidth8}, {reqExchangeMsgId, kWidth16}, {respExchangeMsgId, kWidth16}},
      failure);
}

int CTerminalDB::SelectCaspExchangeMsgFromRequestId(const char* requestId, const char* type, char* message,
                                                    tb::store::ReadFailure failure) {
  // requestId and type are the full key of the table, so at most one row can match.
  return ReadFirstRow("SELECT message FROM casp_exchange_msg WHERE requestId = ? AND type = ?;",
                      {OrEmpty(requestId), OrEmpty(type)}, {{message, kMessageWidth}}, failure);
}

int CTerminalDB::SelectDiscoverTerminalFromSN(const char* sn, char* model, char* alias, char* status,
                                              char* isCommunicationDevice, char* isPeripheral, char* time) {
  // The time handed out is the last sighting when there is one, else the first: with first "1000"
  // and last "5000" the caller gets "5000", and with an empty or NULL last it gets "1000".
  return ReadFirstRow("SELECT model, alias, status, isCommunicationDevice, isPeripheral, " LATER_TIME(
                          "firstDiscoverTime", "lastDiscoverTime") " FROM discovered_terminal WHERE sn = ?;",
                      {OrEmpty(sn)},
                      {{model, kModelWidth}, {alias, kWidth64}, {status, kWidth8}, {isCommunicationDevice, kWidth8},
                       {isPeripheral, kWidth8}, {time, kTimeWidth}});
}

int CTerminalDB::GetDiscoverTerminalInfoFromSN(const char* sn, char* model, char* alias, char* status,
                                               char* isCommunicationDevice, char* isPeripheral, char* time) {
  return SelectDiscoverTerminalFromSN(sn, model, alias, status, isCommunicationDevice, isPeripheral, time);
}

int CTerminalDB::SelectTerminalAuthInfoFromSN(const char* sn, char* status, char* authType, char* supportAuthTypes,
                                              char* authTime) {
  return ReadFirstRow("SELECT status, authType, supportAuthTypes, authTime FROM T_DEVICE_AUTH_NIFO WHERE sn = ?;",
                      {OrEmpty(sn)},
                      {{status, kWidth8}, {authType, kWidth8}, {supportAuthTypes, kWidth8}, {authTime, kTimeWidth}});
}

int CTerminalDB::SelectTerminalCertKeyInfoFromSN(const char* sn, char* eccPrivate, char* eccPublickey,
                                                 char* random1, char* random2, char* dataKey, char* hmacKey) {
  // Three of these six columns are marked kSecret and random1 kSecretInsertOnly in
  // kCertKeyColumns, and the widths for those four repeat the ones given there. Keep the two
  // places equal, or a value that fits one side is cut on the other.
  return ReadFirstRow(
      "SELECT eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey FROM T_DEVICE_CERT_KEY_INFO WHERE sn = ?;",
      {OrEmpty(sn)},
      {{eccPrivate, kEccPrivateWidth}, {eccPublickey, kEccPublicWidth}, {random1, kWidth64}, {random2, kWidth64},
       {dataKey, kWidth128}, {hmacKey, kWidth128}});
}

int CTerminalDB::SelectTerminalChannelFromSN(const char* sn, char* address, char* parameter, char* channel,
                                             char* status, char* failCount, char* time) {
  // parameter needs a 16-byte buffer but address needs 32; channel, status and failCount take 8
  // each.
  return ReadFirstRow("SELECT address, parameter, channel, status, failCount, " LATER_TIME(
                          "firstDiscoverTime", "lastDiscoverTime") " FROM terminal_channel WHERE sn = ?;",
                      {OrEmpty(sn)},
                      {{address, kWidth32}, {parameter, kParameterWidth}, {channel, kWidth8}, {status, kWidth8},
                       {failCount, kWidth8}, {time, kTimeWidth}});
}

int CTerminalDB::SelectTerminalServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                             const char* serviceId, char* serviceTypeName, char* serviceName,
                                             char* isEnabled, char* category, char* time) {
  // All four key columns are compared, so an empty argument matches only a row that stores empty
  // text there. FindTerminalService is the lookup that treats an empty key as unknown.
  return ReadFirstRow(
      "SELECT serviceTypeName, serviceName, isEnabled, category, " LATER_TIME(
          "createTime", "updateTime") " FROM terminal_service "
                                      "WHERE sn = ? AND serviceType = ? AND packageName = ? AND serviceId = ?;",
      {OrEmpty(sn), OrEmpty(serviceType), OrEmpty(packageName), OrEmpty(serviceId)},
      {{serviceTypeName, kWidth64}, {serviceName, kWidth64}, {isEnabled, kWidth8}, {category, kCategoryWidth},
       {time, kTimeWidth}});
}

int CTerminalDB::FindTerminalService(char* sn, char* serviceType, char* packageName, char* serviceId,
                                     char* serviceTypeName, char* serviceName, char* isEnabled, char* category,
                                     char* time) {
  // Each key is both input and output. Non-empty text filters and is left alone, an empty buffer
  // does not filter and receives the value found, and a null pointer does neither.
  struct Key {
    const char* column;
    char* value;
  };
  // The order has to match the first four selected columns, because the fill loop below uses the
  // index in this array as the column number.
  const Key keys[] = {{"sn", sn}, {"serviceType", serviceType}, {"packageName", packageName}, {"serviceId", serviceId}};
  std::string sql = "SELECT sn, serviceType, packageName, serviceId, serviceTypeName, serviceName, isEnabled, "
                    "category, " LATER_TIME("createTime", "updateTime") " FROM terminal_service";
  std::vector<const char*> args;
  // Only fixed column names enter the SQL text; the values are bound. With sn and serviceId given
  // and the other two empty, the text becomes " WHERE sn = ? AND serviceId = ?" and args holds the
  // two values in that order. With no key at all there is no WHERE, so any service row may be
  // returned.
  for (const Key& key : keys) {
    if (IsEmpty(key.value)) continue;
    sql += args.empty() ? " WHERE " : " AND ";
    sql += key.column;
    sql += " = ?";
    args.push_back(key.value);
  }
  // There is no ORDER BY, so when several rows match, which one comes back is not defined. Callers
  // that need a particular row have to give enough keys.
  sql += " LIMIT 1;";
  ResultTable found;
  // A failed query and an empty result both give kNoRow, and no buffer has been touched at that
  // point.
  if (QueryTable(sql.c_str(), args, found) != kOk || found.rows() == 0) return kNoRow;
  for (int k = 0; k < 4; ++k) {
    // The buffers are written only after the query has run, since args points into these same
    // buffers. An empty key buffer has to be 64 bytes wide, however short its content is.
    if (keys[k].value != nullptr && keys[k].value[0] == '\0') tb::CopyText(keys[k].value, kWidth64, found.cell(0, k));
  }
  const TextOut outs[] = {{serviceTypeName, kWidth64}, {serviceName, kWidth64}, {isEnabled, kWidth8},
                          {category, kCategoryWidth}, {time, kTimeWidth}};
  // Columns 0 to 3 are the keys, so the plain outputs start at 4.
  int column = 4;
  for (const TextOut& out : outs) {
    if (out.buffer != nullptr) tb::CopyText(out.buffer, out.size, found.cell(0, column));
    // Advances for a skipped null buffer too, otherwise every later output would receive its
    // neighbour's column.
    ++column;
  }
  return kOk;
}

bool CTerminalDB::IsEnableTerminalService(const char* sn, const char* serviceType, const char* packageName,
                                          const char* serviceId) {
  // A service counts as enabled unless a row says otherwise: a failed query, a missing row and an
  // empty flag all give true. A stored "0" turns it off and "1" leaves it on.
  ResultTable rows;
  if (QueryTable("SELECT isEnabled FROM terminal_service "
                 "WHERE sn = ? AND serviceType = ? AND packageName = ? AND serviceId = ?;",
                 {OrEmpty(sn), OrEmpty(serviceType), OrEmpty(packageName), OrEmpty(serviceId)}, rows) != kOk)
    return true;
  for (int i = 0; i < rows.rows(); ++i) {
    const char* flag = rows.cell(i, 0);
    // The first row with a non-empty flag decides; later rows are not looked at.
    if (flag[0] != '\0') return tb::store::ParseMillis(flag) != 0;
  }
  return true;
}

int CTerminalDB::CountDiscoverTerminal(const char* sn, int* terminals, bool* known) {
  ResultTable rows;
  // One statement gives both answers, so the count and the known test describe the same state of
  // the table. An aggregate without GROUP BY returns one row even for an empty table, which is why
  // a row count other than 1 is treated as a failure and not as zero terminals.
  if (QueryTable("SELECT COUNT(DISTINCT sn), EXISTS(SELECT 1 FROM discovered_terminal WHERE sn = ?) "
                 "FROM discovered_terminal;",
                 {OrEmpty(sn)}, rows) != kOk || rows.rows() != 1)
    return kQueryFailed;
  // With A, B and C stored and sn "B", the row is 3 and 1: terminals becomes 3 and known true.
  // Either pointer may be null, and on failure neither is written.
  if (terminals != nullptr) *terminals = static_cast<int>(tb::store::ParseMillis(rows.cell(0, 0)));
  if (known != nullptr) *known = tb::store::ParseMillis(rows.cell(0, 1)) != 0;
  return kOk;
}

// ---- clear-alls ----

int CTerminalDB::ClearCaspExchange() { return LockedWrite("DELETE FROM casp_exchange;"); }
int CTerminalDB::ClearCaspExchangeMsg() { return LockedWrite("DELETE FROM casp_exchange_msg;"); }
int CTerminalDB::ClearDiscoverTerminal() { return LockedWrite("DELETE FROM discovered_terminal;"); }
int CTerminalDB::ClearTerminalAuthInfo() {
  // The caller gets the result of this delete only; the code of the address delete below is
  // dropped.
  const int rc = LockedWrite("DELETE FROM T_DEVICE_AUTH_NIFO;");
  LockedWrite("DELETE FROM paired_terminal_address;");  // a pinned address goes with its pairing
  return rc;
}
int CTerminalDB::ClearTerminalCertKeyInfo() { return LockedWrite("DELETE FROM T_DEVICE_CERT_KEY_INFO;"); }
int CTerminalDB::ClearTerminalChannel() { return LockedWrite("DELETE FROM terminal_channel;"); }
int CTerminalDB::ClearTerminalService() { return LockedWrite("DELETE FROM terminal_service;"); }

// ---- deletes by key ----

// A delete is a locked write like every other, so it never lands inside another thread's open
// transaction on the shared connection; any failure keeps the -3004 these deletes report.
int CTerminalDB::DeleteByKey(const char* sql, const char* key) {
  // Folds the SQLite code into the two results the deletes share. Deleting a key that has no row
  // is still SQLITE_OK, so kOk does not prove that something was removed. A null key is bound as
  // empty text and cannot empty the table.
  return LockedWrite(sql, {OrEmpty(key)}) == SQLITE_OK ? kOk : kQueryFailed;
}

int CTerminalDB::DeleteCaspExchange(const char* exchangeId) {
  return DeleteByKey("DELETE FROM casp_exchange WHERE exchangeId = ?;", exchangeId);
}
int CTerminalDB::DeleteCaspExchangeMsg(const char* requestId) {
  // Removes the messages of every type stored for the request, since type is not part of the
  // condition.
  return DeleteByKey("DELETE FROM casp_exchange_msg WHERE requestId = ?;", requestId);
}
int CTerminalDB::DeleteDiscoverTerminal(const char* sn) {
  return DeleteByKey("DELETE FROM discovered_terminal WHERE sn = ?;", sn);
}
int CTerminalDB::DeleteTerminalChannel(const char* sn) {
  return DeleteByKey("DELETE FROM terminal_channel WHERE sn = ?;", sn);
}
int CTerminalDB::DeleteTerminalAuthInfo(const char* sn) {
  DeleteByKey("DELETE FROM paired_terminal_address WHERE sn = ?;", sn);  // a pinned address goes with its pairing
  // Only this result reaches the caller, as in ClearTerminalAuthInfo.
  return DeleteByKey("DELETE FROM T_DEVICE_AUTH_NIFO WHERE sn = ?;", sn);
}
int CTerminalDB::DeleteTerminalCertKeyInfo(const char* sn) {
  return DeleteByKey("DELETE FROM T_DEVICE_CERT_KEY_INFO WHERE sn = ?;", sn);
}
int CTerminalDB::DeleteTerminalService(const char* sn) {
  // Removes all services of the terminal, although sn is only one of the table's four key columns.
  return DeleteByKey("DELETE FROM terminal_service WHERE sn = ?;", sn);
}

// ---- expiry ----

void CTerminalDB::ExpireTerminals(int days) {
  ResultTable terminals;
  // The whole list is read before the first delete, so the loop does not walk a table it is
  // removing rows from. When the read fails nothing is expired, and no error is passed on.
  if (QueryTable("SELECT sn, firstDiscoverTime, lastDiscoverTime FROM discovered_terminal;", {}, terminals) != kOk)
    return;
  for (int i = 0; i < terminals.rows(); ++i) {
    const char* sn = terminals.cell(i, 0);
    const char* seen = terminals.cell(i, 2);
    // A terminal with no later sighting is aged from its first one.
    if (seen[0] == '\0') seen = terminals.cell(i, 1);
    int64_t age = AgeMillis(seen);
    // Whole days are compared because the division drops the rest: with days = 30, a terminal last
    // seen 29 days and 23 hours ago counts as 29 and stays, and one seen exactly 30 days ago is
    // deleted.
    if (age / kDayMillis < days) continue;
    LogPrintf("SN=%s,age=%lld > 2592000000\n", sn, static_cast<long long>(age));
    // The terminal's rows go from every table keyed by its sn, and DeleteTerminalAuthInfo takes
    // the pinned address along. A new per-terminal table needs its delete here too, or its rows
    // outlive the terminal.
    DeleteDiscoverTerminal(sn);
    DeleteTerminalChannel(sn);
    DeleteTerminalService(sn);
    DeleteTerminalAuthInfo(sn);
    DeleteTerminalCertKeyInfo(sn);
  }
}

void CTerminalDB::ClearExpiredTerminals(int days) {
  // Under the write lock, so no write of another thread slips between a terminal's read and its
  // deletes; there are few of them.
  std::lock_guard<tb::CriticalSection> guard(writeLock());
  // The deletes inside are locked writes themselves, so the lock held here has to allow the same
  // thread to enter it again.
  ExpireTerminals(days);
}

int CTerminalDB::ClearExpiredRecord(int days) {
  // The write lock is released when this call returns, so other threads can write between the
  // batches of the journal pass that follows.
  ClearExpiredTerminals(days);
  // The result speaks for the journal only; the terminal pass returns nothing.
  return ExpireJournal(days);  // in short batches of its own
}

// ---- upserts ----

int CTerminalDB::InsertCaspExchange(const char* requestId, const char* exchangeId, const char* initiatingPartyId,
                                    const char* status, const char* channel, const char* channelSource,
                                    const char* direction, const char* parentRequestId, const char* relayTarget,
                                    const char* serviceType, const char* packageName, const char* serviceId,
                                    const char* isAborted, const char* initiatingCreateTime,
                                    const char* receiveTime, const char* finishTime, const char* serviceContent,
                                    const char* reqExchangeMsgId, const char* respExchangeMsgId) {
  // The 19 values have to follow the order of kCaspExchangeColumns, since nothing but position
  // ties a value to its column. All are text pointers, so two swapped arguments would compile
  // without complaint.
  return WriteCaspExchange({requestId, exchangeId, initiatingPartyId, status, channel, channelSource, direction,
                            parentRequestId, relayTarget, serviceType, packageName, serviceId, isAborted,
                            initiatingCreateTime, receiveTime, finishTime, serviceContent, reqExchangeMsgId,
                            respExchangeMsgId},
                           false);
}

int CTerminalDB::WriteCaspExchange(tb::store::SqlArgs values, bool newRow) {
  // newRow is the caller's word that exchangeId has no row yet; it is not checked here.
  // InsertCaspExchange passes false and so takes the upsert.
  return newRow ? InsertValues(kCaspExchangeTable, values) : UpsertValues(kCaspExchangeTable, values);
}

int CTerminalDB::UpdateCaspExchange(tb::store::SqlArgs values, bool* found) {
  // Takes its values in the same column order as WriteCaspExchange; found is handed through for
  // the caller to learn whether there was a row to update.
  return UpdateValues(kCaspExchangeTable, values, found);
}

int CTerminalDB::InsertCaspExchangeMsg(const char* requestId, const char* type, const char* message) {
  // A second message with the same requestId and type updates the stored one, where
  // AppendCaspExchangeMsg goes straight to the insert.
  return UpsertValues(kCaspExchangeMsgTable, {requestId, type, message});
}

int CTerminalDB::AppendCaspExchangeMsg(const char* requestId, const char* type, const char* message) {
  // For a requestId and type that are not stored yet; otherwise use InsertCaspExchangeMsg.
  return InsertValues(kCaspExchangeMsgTable, {requestId, type, message});
}

int CTerminalDB::InsertDiscoverTerminal(const char* sn, const char* model, const char* alias, const char* status,
                                        const char* isCommunicationDevice, const char* isPeripheral,
                                        const char* time, bool force) {
  // The two trailing nulls hold the places of firstDiscoverTime and lastDiscoverTime. The time
  // travels as its own argument and is assigned through the roles of those columns, so the list
  // still has to have all 8 entries.
  return Upsert(kDiscoverTerminalTable,
                {sn, model, alias, status, isCommunicationDevice, isPeripheral, nullptr, nullptr}, time, force);
}

int CTerminalDB::InsertTerminalAuthInfo(const char* sn, const char* status, const char* authType,
                                        const char* supportAuthTypes, const char* authTime) {
  // No separate time or force is passed here, because authTime is one of the values.
  return Upsert(kAuthInfoTable, {sn, status, authType, supportAuthTypes, authTime});
}

int CTerminalDB::InsertTerminalCertKeyInfo(const char* sn, const char* eccPrivate, const char* eccPublickey,
                                           const char* random1, const char* random2, const char* dataKey,
                                           const char* hmacKey) {
  // Seven values in the order of kCertKeyColumns; the secret roles are tied to positions there, so
  // a key put in the wrong place would be handled as an ordinary column.
  return Upsert(kCertKeyTable, {sn, eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey});
}

int CTerminalDB::InsertTerminalChannel(const char* sn, const char* address, const char* parameter,
                                       const char* channel, const char* status, const char* failCount,
                                       const char* time, bool force) {
  // As for discovered terminals, the nulls stand for the first and last time. status is marked
  // insert-only in kChannelColumns while failCount is an ordinary value.
  return Upsert(kChannelTable, {sn, address, parameter, channel, status, failCount, nullptr, nullptr}, time, force);
}

int CTerminalDB::InsertTerminalService(const char* sn, const char* serviceType, const char* serviceTypeName,
                                       const char* packageName, const char* serviceId, const char* serviceName,
                                       const char* isEnabled, const char* time, bool force) {
  char category[kCategoryWidth] = {};
  // The category is derived from serviceType and not taken from the caller, so
  // SelectServiceTypeByCategory finds what this mapping gave at the time of the write. The buffer
  // starts zeroed, so it is valid empty text even if nothing is filled in.
  GetServiceCategory(serviceType, category);
  // A row written without a switch takes the one its service had when a purge deleted it.
  const char* switchedOn = isEnabled;
  if (isEnabled == nullptr || isEnabled[0] == '\0') {
    // A null isEnabled with a kept "0" writes "0", so the service stays switched off when it is
    // found again. With nothing kept, the null or empty input goes on to the upsert unchanged. The
    // kept text is used after this block ends, so it has to stay valid until the upsert has run.
    if (const char* kept = tb::store::KeptServiceSwitch(sn, serviceId)) switchedOn = kept;
  } else {
    // An explicit switch overrides the remembered one, which is dropped so that it cannot come
    // back in a later write without a switch. Kept switches are looked up by sn and serviceId
    // only, not by the full row key.
    tb::store::ForgetServiceSwitch(sn, serviceId);
  }
  // Ten values in the order of kServiceColumns, with the category after the switch and nulls in
  // the places of createTime and updateTime.
  return Upsert(kServiceTable,
                {sn, serviceType, serviceTypeName, packageName, serviceId, serviceName, switchedOn, category, nullptr,
                 nullptr},
                time, force);
}
