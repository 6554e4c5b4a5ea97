#include "discovery_fixture.h"

#include <cjson/cJSON.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "discovery/installation_constants.h"
#include "discovery/local_address.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "platform/device_notifications.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "loopback.h"
#include "test_support.h"

namespace discoverytest {

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

void ResetDiscoveryState() {
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->ClearDiscoverTerminal();
  db->ClearTerminalChannel();
  db->ClearTerminalService();
  db->ClearTerminalAuthInfo();
  ClearPendingTerminals();
  EmptyDiscoveryLists();
  WriteDiscoveryServiceType("");
  g_settingOption.rememberService[0] = '\0';
  g_settingOption.allowDeviceList = false;
  ClearWhiteDeviceList();
  WithSelectedTerminal([](ST_TerminalInfo&) {
    std::memset(&g_rememberInfo, 0, sizeof g_rememberInfo);
    g_selectionStatus = 0;
  });
  g_hMainWnd = nullptr;
  SetLanTestAddress("");
}

TerminalWindow::TerminalWindow() {
  tb::ui::WindowOptions options;
  options.visible = false;
  create(options);
  g_hMainWnd = handle();
}

TerminalWindow::~TerminalWindow() {
  g_hMainWnd = nullptr;
  destroy();
}

std::vector<TerminalWindow::Received> TerminalWindow::received() {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

bool TerminalWindow::waitFor(size_t count, int timeoutMs) {
  return tb::ui::PumpMessagesUntil([&] { return received().size() >= count; },
                                   tbtest::PatientLimit(std::chrono::milliseconds(timeoutMs)));
}

intptr_t TerminalWindow::onMessage(const tb::ui::Message& message) {
  if (message.id != WM_TERMINAL_RECEIVE || message.lParam == 0) return defaultHandling(message);
  const ST_TerminalInfo& record = *reinterpret_cast<const ST_TerminalInfo*>(message.lParam);
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    g_discoveryList.push_back(record);
  }
  std::lock_guard<std::mutex> hold(lock_);
  received_.push_back({message.wParam, record});
  return 0;
}

void LoopbackBlock::Use(int block) {
  prefix_ = tbtest::Loopback("127.0." + std::to_string(block) + ".");
  SetLanTestAddress(prefix_ + "1");
}

DeviceChangeListener::DeviceChangeListener() {
  tb::ui::WindowOptions options;
  options.visible = false;
  create(options);
  tb::RegisterDeviceNotification(handle());
}

DeviceChangeListener::~DeviceChangeListener() { tb::UnregisterDeviceNotification(handle()); }

intptr_t DeviceChangeListener::onMessage(const tb::ui::Message& message) {
  if (message.id != tb::ui::WM_DEVICECHANGE) return defaultHandling(message);
  EXPECT_EQ(message.wParam, tb::ui::DBT_DEVNODES_CHANGED);
  ++changes_;
  return 1;
}

StoredTerminal Stored(const std::string& sn) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  StoredTerminal s;
  char model[64] = {}, alias[64] = {}, status[16] = {}, communication[16] = {}, peripheral[16] = {}, time[32] = {};
  s.discovered = db->SelectDiscoverTerminalFromSN(sn.c_str(), model, alias, status, communication, peripheral, time) == 0;
  s.model = model;
  char address[64] = {}, parameter[64] = {}, channel[16] = {}, failCount[16] = {};
  if (db->SelectTerminalChannelFromSN(sn.c_str(), address, parameter, channel, status, failCount, time) == 0) {
    s.address = address;
    s.parameter = parameter;
    s.channel = channel;
  }
  char authStatus[16] = {}, authType[16] = {}, support[16] = {}, authTime[32] = {};
  s.paired = db->SelectTerminalAuthInfoFromSN(sn.c_str(), authStatus, authType, support, authTime) == 0;
  s.authStatus = authStatus;
  s.supportAuthTypes = support;
  tb::store::ResultTable rows;
  db->QueryTable("SELECT serviceId FROM terminal_service WHERE sn = ? ORDER BY tsId", {sn.c_str()}, rows);
  for (int i = 0; i < rows.rows(); ++i) s.serviceIds.emplace_back(rows.cell(i, 0));
  return s;
}

std::string TerminalDocument(const std::string& sn, const std::string& address, const std::string& services,
                             const std::string& extra) {
  cJSON* doc = cJSON_CreateObject();
  cJSON_AddStringToObject(doc, "address", address.c_str());
  cJSON_AddStringToObject(doc, "model", "T650");
  cJSON_AddStringToObject(doc, "msgType", "exchange");
  cJSON_AddStringToObject(doc, "parameter", "http");
  cJSON_AddItemToObject(doc, "services", cJSON_Parse(services.c_str()));
  cJSON_AddStringToObject(doc, "sn", sn.c_str());
  cJSON_AddStringToObject(doc, "time", "1700000000000");
  cJSON* more = cJSON_Parse(extra.c_str());
  for (cJSON* item = more != nullptr ? more->child : nullptr; item != nullptr; item = item->next) {
    cJSON_DeleteItemFromObject(doc, item->string);
    cJSON_AddItemToObject(doc, item->string, cJSON_Duplicate(item, 1));
  }
  cJSON_Delete(more);
  char* text = cJSON_PrintUnformatted(doc);
  std::string out = std::string(text) + "\r\n";
  cJSON_free(text);
  cJSON_Delete(doc);
  return out;
}

std::string Service(const std::string& sn, const std::string& serviceId, const std::string& serviceType,
                    const std::string& packageName) {
  return "{\"sn\":\"" + sn + "\",\"serviceId\":\"" + serviceId + "\",\"serviceType\":\"" + serviceType +
         "\",\"packageName\":\"" + packageName + "\",\"serviceName\":\"Pay\",\"serviceTypeName\":\"Sale\"}";
}

std::string WriteInstallationConstants(const std::string& announcementConstant) {
  GetModuleDirectory();
  const std::string path = std::string(g_moduleDirectory) + kInstallationConstantsFile;
  std::string text = DefaultInstallationConstantsText();
  text.replace(text.find("123456"), 6, announcementConstant);
  std::remove(path.c_str());
  tbtest::WriteFile(path, text);
  return path;
}

}  // namespace discoverytest
