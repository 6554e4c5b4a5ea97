// The local setting row: one row of table local_setting per cash register, keyed by mySn, holding
// what a later process restores (channel, terminal, window preferences, last service).
#include <string>

#include "store/setting_db.h"
#include "store/setting_rows.h"

using namespace tb::settings;  // NOLINT: the helpers of this file's own module
using tb::store::UpsertColumn;

namespace {

// Columns in table order: the order of every argument list of the row.
const UpsertColumn kColumns[kLocalSettingColumnCount] = {
    {"mySn"},        {"commType"},        {"serialport"},  {"address"},   {"needAuth"},    {"rememberType"},
    {"viewMode"},    {"rememberMode"},    {"preferedTerminal"}, {"sn"},   {"model"},       {"authType"},
    {"authStatus"},  {"isClose"},         {"serviceSn"},   {"serviceType"}, {"serviceTypeName"},
    {"packageName"}, {"serviceId"},       {"serviceName"}, {"transactionId"}};
const size_t kKey[] = {0};
const tb::store::UpsertTable kLocalSettingTable = {"local_setting", kColumns, kLocalSettingColumnCount, kKey, 1,
                                                   false};

std::string BuildSelectValuesByMySn() {
  std::string text = "SELECT ";
  for (int i = 1; i < kLocalSettingColumnCount; ++i) text += std::string(i > 1 ? ", " : "") + kColumns[i].name;
  return text + " FROM local_setting WHERE mySn = ?;";
}

// Made when the library loads, from the column table above, and destroyed only after the exit
// has drained the workers that may read the local setting.
const std::string g_selectValuesByMySn = BuildSelectValuesByMySn();

const std::string& SelectValuesByMySn() { return g_selectValuesByMySn; }

int ReadRow(const char* mySn, const tb::store::TextOut (&outputs)[kLocalSettingColumnCount - 1]) {
  ResultTable row;
  if (Query(SelectValuesByMySn(), {Text(mySn)}, row) != 0 || row.rows() == 0) return -100;
  for (int column = 0; column < kLocalSettingColumnCount - 1; ++column) Put(outputs[column], row.cell(0, column));
  return 0;
}

}  // namespace

int CSettingDB::InsertLocalSetting(const char* const (&values)[kLocalSettingColumnCount]) {
  const char* texts[kLocalSettingColumnCount];
  for (int i = 0; i < kLocalSettingColumnCount; ++i) texts[i] = Text(values[i]);
  return db_.Upsert(kLocalSettingTable, tb::store::SqlArgs(texts, kLocalSettingColumnCount));
}

int CSettingDB::SelectLocalSettingFromSN(const char* mySn, const TextOut (&outputs)[kLocalSettingColumnCount - 1]) {
  return ReadRow(mySn, outputs);
}

int CSettingDB::GetLocalSetting(const char* mySn, const TextOut (&outputs)[kLocalSettingColumnCount - 1]) {
  return ReadRow(mySn, outputs);
}
