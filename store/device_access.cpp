// Device whitelist rows: table device_access, one row per allowed terminal keyed by sn. The
// system fills only sn and time; alias, model and address stay as they were first stored.
#include <mutex>
#include <string>

#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/setting_rows.h"

using namespace tb::settings;  // NOLINT: the helpers of this file's own module

namespace {

// Column positions of "SELECT * FROM device_access".
enum AccessColumn { kId, kAlias, kModel, kSn, kAddress, kTime };

const std::string kSelectBySn = "SELECT * FROM device_access WHERE sn = ? ORDER BY id;";

}  // namespace

int CSettingDB::SelectAllDeviceAccess(char*** table, int* rows, int* columns) {
  return QueryTable("SELECT * FROM device_access ORDER BY id;", {}, table, rows, columns);
}

int CSettingDB::SelectDeviceAccessFromSN(TextOut sn, TextOut alias, TextOut model, TextOut address, TextOut time) {
  ResultTable entries;
  if (Query(kSelectBySn, {Text(sn.buffer)}, entries) != 0 || entries.rows() == 0) return -100;
  Put(sn, entries.cell(0, kSn));
  Put(alias, entries.cell(0, kAlias));
  Put(model, entries.cell(0, kModel));
  Put(address, entries.cell(0, kAddress));
  Put(time, entries.cell(0, kTime));
  return 0;
}

int CSettingDB::ClearDeviceAccess() { return LockedWrite("DELETE FROM device_access ;", {}); }

int CSettingDB::DeleteDeviceAccess(const char* sn) {
  return LockedWrite("DELETE FROM device_access WHERE sn = ?;", {Text(sn)});
}

int CSettingDB::InsertDeviceAccess(const char* sn, const char* time) {
  sn = Text(sn);
  const std::string timeText = IsEmpty(time) ? tb::settings::NowMillisText() : std::string(time);

  std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);  // lookup and write as one
  ResultTable entries;
  if (Query(kSelectBySn, {sn}, entries) != 0) return -3004;
  if (entries.rows() == 0) {
    return LockedWrite("INSERT INTO device_access (alias, model, sn, address, time) VALUES ('', '', ?, '', ?);",
                       {sn, timeText.c_str()});
  }
  Assignments set;
  if (Differs(entries.cell(0, kSn), sn)) set.add("sn", sn);
  if (Differs(entries.cell(0, kTime), timeText.c_str())) set.add("time", timeText.c_str());
  if (set.empty()) return 0;
  Values values = set.values;
  values.push_back(entries.cell(0, kSn));
  return LockedWrite("UPDATE device_access SET " + set.text + " WHERE sn = ?;", values);
}
