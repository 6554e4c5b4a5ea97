// CSettingDB: the one access object of VentraSetting.db (remember rules, setting options, device
// whitelist, local setting row). Everything else reaches that file only through it.
#pragma once

#include <cstddef>

#include "store/database.h"

inline constexpr int kLocalSettingColumnCount = 21;  // mySn and the 20 values of the row
// Declared width of each local_setting column, terminator included, in table order.
inline constexpr size_t kLocalSettingWidths[kLocalSettingColumnCount] = {64, 8,  16, 32, 8,  8,  8,
                                                                          8,  64, 64, 64, 32, 8,  8,
                                                                          64, 64, 64, 64, 64, 64, 32};

class CSettingDB {
 public:
  using TextOut = tb::store::TextOut;

  // The process-wide object, created and opened on the first call (also g_pSettingDB).
  static CSettingDB* GetInstance();

  tb::store::Database& database() { return db_; }

  // The access primitives of the file; values are always bound.
  int QueryTable(const char* sql, tb::store::SqlArgs args, char*** table, int* rows, int* columns) {
    return db_.QueryTable(sql, args, table, rows, columns);
  }
  int ExecSql(const char* sql, tb::store::SqlArgs args = {}) { return db_.ExecSql(sql, args); }
  int ExecTransaction(const char* sql, tb::store::SqlArgs args = {}) {  // runs under g_csSettingDB
    return db_.ExecTransaction(sql, args);
  }

  // Remember rules (table remember_service). Rules are visited oldest first (rsId order).
  int SelectAllRememberService(char*** table, int* rows, int* columns);
  int SelectRememberServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                  const char* serviceId);
  int SelectRememberServiceFromServiceType(const char* serviceType, TextOut sn, TextOut packageName,
                                           TextOut serviceId, TextOut screenId, TextOut rememberStrategy,
                                           TextOut createTime);
  int GetRememberServiceInfoFromServiceType(const char* serviceType, TextOut sn, TextOut packageName,
                                            TextOut serviceId, TextOut rememberStrategy);
  int GetRememberServiceByStrategy(TextOut serviceType, TextOut sn, TextOut packageName, TextOut serviceId);
  // The number of rules matching the non-empty ones of serviceType and rememberStrategy, or -100.
  // rememberStrategy is an input, and receives the rule's strategy when it was given empty.
  int FindRememberService(const char* serviceType, TextOut rememberStrategy, TextOut sn, TextOut packageName,
                          TextOut serviceId);
  int ClearRememberService();
  int DeleteRememberServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                  const char* serviceId);
  int DeleteRememberServiceBySN(const char* sn);
  int DeleteRememberServiceByServiceType(const char* serviceType);
  int InsertRememberService(const char* sn, const char* serviceType, const char* packageName,
                            const char* serviceId, const char* screenId, const char* rememberStrategy,
                            const char* createTime);

  // Device whitelist rows (table device_access).
  int SelectAllDeviceAccess(char*** table, int* rows, int* columns);
  // sn is the key and receives the stored text.
  int SelectDeviceAccessFromSN(TextOut sn, TextOut alias, TextOut model, TextOut address, TextOut time);
  int ClearDeviceAccess();
  int DeleteDeviceAccess(const char* sn);
  int InsertDeviceAccess(const char* sn, const char* time);

  // Setting options (table setting).
  int GetSetting(const char* key, TextOut value);
  int SetSetting(const char* key, const char* value);
  // Stores value under key as given: unlike SetSetting, an empty value replaces a stored one
  // (a route the host removed stays removed). 0, -3004 when the lookup fails, else the SQLite code.
  int StoreSetting(const char* key, const char* value);
  int ClearSetting();

  // The local setting row (table local_setting): values[0] is mySn, then the 20 other columns in
  // table order; the readers fill outputs[0..19] with those 20 columns.
  int InsertLocalSetting(const char* const (&values)[kLocalSettingColumnCount]);
  int SelectLocalSettingFromSN(const char* mySn, const TextOut (&outputs)[kLocalSettingColumnCount - 1]);
  int GetLocalSetting(const char* mySn, const TextOut (&outputs)[kLocalSettingColumnCount - 1]);

 private:
  CSettingDB();
  tb::store::Database db_;
};

// Null until the first GetInstance; closed and freed when the library unloads or the process exits.
extern CSettingDB* g_pSettingDB;
