#include "store/device_whitelist.h"

#include <cstring>
#include <list>

#include "platform/text.h"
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
  if (tb::settings::Query("SELECT sn FROM device_access ORDER BY id;", {}, rows) != 0) return true;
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
  if (!g_settingOption.allowDeviceList) return true;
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
