/*
 * Creates the one settings database object on first use, closes it at module teardown and supplies
 * the helpers that other settings code builds its SQL with. Query and LockedWrite reach the file
 * through GetInstance, so either may be the call that opens it.
 */
#include "store/setting_db.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/library_residence.h"
#include "runtime/process_objects.h"
#include "store/setting_rows.h"

CSettingDB* g_pSettingDB = nullptr;

namespace {

std::string SettingDbPath() {
  // Must run before the next line, which reads g_moduleDirectory; the file name is then appended
  // with no separator added.
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + tb::store::kSettingDbFileName;
}

std::once_flag g_settingDbOnce;

// Closed by the module's teardown, as the terminal database is (store/terminal_db.cpp).
void CloseSettingDb() {
  // The object stays allocated in this case, as a remaining thread could still be using it.
  if (tb::ThreadsLeftRunning()) return;
  delete g_pSettingDB;
  g_pSettingDB = nullptr;
}

}  // namespace

CSettingDB::CSettingDB()
    : db_(SettingDbPath(), tb::store::kSettingDbFileName, tb::store::kSettingDbSchema, g_csSettingDB, nullptr) {}

CSettingDB* CSettingDB::GetInstance() {
  // The first caller on any thread creates it; the others wait for it.
  std::call_once(g_settingDbOnce, [] {
    g_pSettingDB = new CSettingDB();
    AddTeardownStep(CloseSettingDb);
  });
  // The once-flag is never reset, so after CloseSettingDb has deleted the object this returns
  // null.
  return g_pSettingDB;
}

namespace tb::settings {

int Query(const std::string& sql, tb::store::SqlArgs values, ResultTable& out) {
  return CSettingDB::GetInstance()->database().QueryTable(sql.c_str(), values, out);
}

int LockedWrite(const std::string& sql, tb::store::SqlArgs values) {
  return CSettingDB::GetInstance()->database().LockedWrite(sql.c_str(), values);
}

// An empty input means "keep what is stored": stored "A" with input "" gives false, with "B" true.
bool Differs(const char* stored, const char* input) {
  return !IsEmpty(input) && std::strcmp(Text(stored), input) != 0;
}

void Put(const tb::store::TextOut& out, const char* value) {
  if (out.buffer != nullptr && out.size > 0) tb::CopyText(out.buffer, out.size, Text(value));
}

std::string NowMillisText() {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, tb::NowMillis());
  return text;
}

// The separator depends on values being empty before the push; sn then serviceType appends "sn = ?
// AND serviceType = ?". Column goes into the SQL unbound, so pass only fixed names.
void Condition::add(const char* column, const char* value) {
  text += std::string(values.empty() ? "" : " AND ") + column + " = ?";
  values.push_back(Text(value));
}

void Assignments::add(const char* column, const char* value) {
  text += std::string(values.empty() ? "" : ", ") + column + " = ?";
  values.push_back(Text(value));
}

}  // namespace tb::settings
