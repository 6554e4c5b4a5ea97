#include "store/device_whitelist.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>

#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/setting_rows.h"

std::mutex g_mtxWhiteDeviceList;

namespace {

std::list<WhiteDeviceInfo> MakeEntries(const std::vector<std::string>& serialNumbers) {
  std::list<WhiteDeviceInfo> entries;
  for (const std::string& sn : serialNumbers) {
    WhiteDeviceInfo entry{};
    tb::CopyText(entry.sn, sn);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

bool LoadDeviceAccessList() {
  CSettingDB::GetInstance();
  tb::settings::ResultTable rows;
  if (tb::settings::Query("SELECT sn FROM device_access ORDER BY id;", {}, rows) != 0) return false;
  // Built outside the lock, swapped in under it: readers never wait on the database.
  std::list<WhiteDeviceInfo> image;
  for (int row = 0; row < rows.rows(); ++row) {
    WhiteDeviceInfo entry{};
    tb::CopyText(entry.sn, rows.cell(row, 0));
    image.push_back(entry);
  }
  {
    std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
    g_whiteDeviceList.swap(image);
  }
  return true;  // the old image is freed here, outside the lock
}

bool IsDeviceAllowed(const char* sn) {
  if (!SettingOptionsSnapshot().allowDeviceList) return true;
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  if (g_whiteDeviceList.empty()) return true;
  if (sn == nullptr) return false;
  for (const WhiteDeviceInfo& entry : g_whiteDeviceList) {
    if (entry.sn[0] != '\0' && tb::FieldView(entry.sn) == sn) return true;
  }
  return false;
}

int SetAllowDeviceList(bool on) {
  return CSettingDB::GetInstance()->SetSetting(kAllowDeviceListKey, on ? "true" : "false");
}

void ReplaceWhiteDeviceList(const std::vector<std::string>& serialNumbers) {
  std::list<WhiteDeviceInfo> image = MakeEntries(serialNumbers);
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  g_whiteDeviceList.swap(image);
}

void AppendWhiteDeviceList(const std::vector<std::string>& serialNumbers) {
  std::list<WhiteDeviceInfo> added = MakeEntries(serialNumbers);
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  g_whiteDeviceList.splice(g_whiteDeviceList.end(), added);
}

void ClearWhiteDeviceList() {
  std::list<WhiteDeviceInfo> old;
  std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
  g_whiteDeviceList.swap(old);
}

namespace {

constexpr size_t kMaxSerialNumberLength = sizeof(WhiteDeviceInfo::sn) - 1;

// The serial numbers a whitelist can hold: not empty and fitting an entry whole (a cut one would
// name another terminal).
std::vector<std::string> Storable(const std::vector<std::string>& serialNumbers) {
  std::vector<std::string> kept;
  for (const std::string& sn : serialNumbers) {
    if (!sn.empty() && sn.size() <= kMaxSerialNumberLength) kept.push_back(sn);
    else LogPrintf("Whitelist: a serial number of %zu characters is left out\n", sn.size());
  }
  return kept;
}

// The stored serial numbers that are not among allowed; read inside the write transaction.
std::vector<std::string> StoredExcept(const std::vector<std::string>& allowed) {
  std::vector<std::string> others;
  tb::settings::ResultTable rows;
  if (tb::settings::Query("SELECT sn FROM device_access ORDER BY id;", {}, rows) != 0) return others;
  for (int row = 0; row < rows.rows(); ++row) {
    const std::string sn = rows.cell(row, 0);
    if (std::find(allowed.begin(), allowed.end(), sn) == allowed.end()) others.push_back(sn);
  }
  return others;
}

// Deletes the rows of removed (computed inside the transaction) and upserts the rows of allowed.
int WriteRows(const std::vector<std::string>& allowed, const std::function<std::vector<std::string>()>& removed) {
  CSettingDB* db = CSettingDB::GetInstance();
  const std::string now = tb::settings::NowMillisText();
  return db->database().WriteBatch([&] {
    int first = 0;
    auto note = [&first](int rc, const char* what, const std::string& sn) {
      if (rc == 0) return;
      LogPrintf("Whitelist: %s of %s failed (%d)\n", what, sn.c_str(), rc);
      if (first == 0) first = rc;
    };
    for (const std::string& sn : removed()) note(db->DeleteDeviceAccess(sn.c_str()), "delete", sn);
    for (const std::string& sn : allowed) note(db->InsertDeviceAccess(sn.c_str(), now.c_str()), "store", sn);
    return first;
  });
}

}  // namespace

int SaveWhitelist(const std::vector<std::string>& allowed, const std::vector<std::string>& removed) {
  const std::vector<std::string> kept = Storable(allowed);
  const int rc = WriteRows(kept, [&removed] { return removed; });
  ReplaceWhiteDeviceList(kept);
  return rc;
}

int ReplaceWhitelist(const std::vector<std::string>& allowed) {
  const std::vector<std::string> kept = Storable(allowed);
  const int rc = WriteRows(kept, [&kept] { return StoredExcept(kept); });
  ReplaceWhiteDeviceList(kept);
  return rc;
}

int ExtendWhitelist(const std::vector<std::string>& added) {
  const std::vector<std::string> kept = Storable(added);
  const int rc = WriteRows(kept, [] { return std::vector<std::string>(); });
  AppendWhiteDeviceList(kept);
  return rc;
}
