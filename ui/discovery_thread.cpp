#include "ui/discovery_thread.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <inttypes.h>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/lan_discovery.h"
#include "discovery/local_address.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/terminal_admission.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "exchange/journal_keeper.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "store/service_switches.h"
#include "store/terminal_db.h"
#include "ui/terminal_radar.h"

std::atomic<bool> g_discoveryThreadRunning{false};

namespace {

using Hold = std::lock_guard<tb::CriticalSection>;

constexpr int64_t kDefaultPassMs = 3000;
constexpr int64_t kOfflineAfterMs = 15000;
constexpr int64_t kRemovedAfterMs = 30000;
constexpr int kExpiryDays = 30;

// What the Discovery threads share with the window that stops them. Made once and never freed,
// so a thread that ends while the library unloads still finds it.
struct ThreadState {
  std::mutex lock;  // guards wake and threads
  std::condition_variable changed;
  bool wake = false;  // a stop asked the sleeping thread to look at g_discoveryThreadRunning
  int threads = 0;    // Discovery threads that have not ended
  std::atomic<int64_t> passMs{kDefaultPassMs};
};

// Set when the state is first made; a stop at unloading when no Discovery thread ever ran makes
// nothing (an object made then would be left behind by the unloaded library).
std::atomic<ThreadState*> g_threadState{nullptr};

ThreadState& State() {
  static ThreadState* const state = [] {
    auto* made = new ThreadState;
    g_threadState = made;
    return made;
  }();
  return *state;
}

int CurrentChannel() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
}

// Sleeps until the next pass; false when the thread is to end.
bool WaitForNextPass() {
  ThreadState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  s.changed.wait_for(hold, std::chrono::milliseconds(s.passMs.load()),
                     [&] { return s.wake || !g_discoveryThreadRunning.load(); });
  return g_discoveryThreadRunning.load();
}

bool SameText(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

// The item showing the terminal's first service (same sn, serviceId, packageName, serviceType).
// Runs under g_csDiscoveryLists.
ST_RadarItem* ItemShowing(const ST_TerminalInfo& terminal, bool onlineWanted) {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  if (terminal.services.empty()) return nullptr;
  const ST_ServiceEntry& first = terminal.services.front();
  for (ST_RadarItem& item : g_radarItems) {
    if (SameText(item.sn, terminal.sn, sizeof item.sn) && SameText(item.serviceId, first.serviceId, sizeof item.serviceId) &&
        SameText(item.packageName, first.packageName, sizeof item.packageName) &&
        SameText(item.serviceType, first.serviceType, sizeof item.serviceType)) {
      if (!onlineWanted || !item.online) return &item;
    }
  }
  return nullptr;
}

// The refreshed options replace the shared ones only when they differ, so a pass that finds
// nothing new writes nothing other threads read.
void RefreshSettingOptions() {
  ST_SettingOption fresh = SettingOptionsSnapshot();
  LoadSettingOptionsInto(fresh);
  ChangeSettingOptions([&](ST_SettingOption& options) {
    if (std::memcmp(&fresh, &options, sizeof fresh) != 0) options = fresh;
  });
}

// The channel's discovery: a new local address restarts LAN discovery through the window; a part
// of the latest start that could not run (a port still held, no thread) is started again here
// rather than left for dead. A stopped discovery stays stopped.
void KeepChannelDiscovery(tb::ui::WindowHandle window) {
  const int channel = CurrentChannel();
  if (channel == COMM_TYPE_LAN) {
    if (!CheckLocalAddress(window) && g_udpServer.NeedsResume()) g_udpServer.ResumeLANThreads();
  } else if (channel == COMM_TYPE_SERIAL && g_serialPortMonitor.NeedsResume()) {
    g_serialPortMonitor.ResumeMonitor();
  }
}

void DiscoveryMain(tb::ui::WindowHandle window) {
  tb::DebugOutput("[Discovery] Thread Started.\n");
  if (CurrentChannel() == COMM_TYPE_LAN) {
    char serviceType[sizeof g_currentServiceType] = {};
    CopyCurrentServiceType(serviceType, sizeof serviceType);
    LoadKnownTerminalsFromDB(window, serviceType);
  }
  RefreshSettingOptions();
  if (!LoadDeviceAccessList()) LogPrintf("the device whitelist could not be read; the one in memory stays\n");
  // Terminals not seen for a month go now; the journal's part is the journal thread's, which
  // runs it when it is due, so a long one never holds this thread's passes or the window's close.
  CTerminalDB::GetInstance()->ClearExpiredTerminals(kExpiryDays);
  ExpireJournalWhenDue();
  while (g_discoveryThreadRunning.load()) {
    KeepChannelDiscovery(window);
    if (AgeListedTerminals(tb::NowMillis())) {
      tb::ui::SendMessage(window, WM_TERMINAL_RECEIVE, kTerminalListChanged, 0);
    }
    if (!WaitForNextPass()) break;
  }
  tb::DebugOutput("[Discovery] Thread Ended.\n");
}

}  // namespace

std::unique_ptr<tb::WorkerThread> StartDiscoveryThread(tb::ui::WindowHandle window) {
  ThreadState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.wake = false;
    ++s.threads;
  }
  g_discoveryThreadRunning = true;
  auto thread = std::make_unique<tb::WorkerThread>();
  const bool started = thread->start("tb-ui-discovery", [window] {
    DiscoveryMain(window);
    ThreadState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    --state.threads;
    state.changed.notify_all();
  });
  if (started) return thread;
  g_discoveryThreadRunning = false;
  std::lock_guard<std::mutex> hold(s.lock);
  --s.threads;
  LogPrintf("The Discovery thread could not be started\n");
  return nullptr;
}

void StopDiscoveryThread() {
  ThreadState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  g_discoveryThreadRunning = false;
  s.wake = true;
  s.changed.notify_all();
}

void StopDiscoveryThreadsAtExit() {
  if (g_threadState.load() == nullptr) return;
  StopDiscoveryThread();
  ThreadState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  s.changed.wait(hold, [&] { return s.threads == 0; });
}

void SetDiscoveryPassIntervalForTest(std::chrono::milliseconds interval) {
  State().passMs = interval.count() > 0 ? interval.count() : kDefaultPassMs;
}

bool AgeListedTerminals(int64_t now) {
  std::vector<std::string> channelsToDelete, servicesToDelete;
  {
    Hold hold(g_csDiscoveryLists);
    for (auto it = g_discoveryList.begin(); it != g_discoveryList.end();) {
      const int64_t age = now - ParseTimeText(std::string(tb::FieldView(it->time)).c_str());
      const bool allowed = IsDeviceAllowed(std::string(tb::FieldView(it->sn)).c_str());
      if (age > kRemovedAfterMs || !allowed) {
        channelsToDelete.emplace_back(tb::FieldView(it->sn));
        if (!it->services.empty()) servicesToDelete.emplace_back(tb::FieldView(it->services.front().sn));
        it = g_discoveryList.erase(it);
        continue;
      }
      if (age > kOfflineAfterMs && age < kRemovedAfterMs) {
        if (ST_RadarItem* item = ItemShowing(*it, false)) item->online = false;
      } else if (age >= 1 && age < kOfflineAfterMs) {
        if (ST_RadarItem* item = ItemShowing(*it, true)) item->online = true;
      }
      ++it;
    }
  }
  // The rows go after the lock is let go: a database write may wait for another writer.
  CTerminalDB* db = CTerminalDB::GetInstance();
  for (const std::string& sn : channelsToDelete) db->DeleteTerminalChannel(sn.c_str());
  for (const std::string& sn : servicesToDelete) tb::store::DeleteTerminalServiceKeepingSwitches(*db, sn.c_str());
  return !channelsToDelete.empty();
}

bool CheckLocalAddress(tb::ui::WindowHandle window) {
  char name[256] = {}, ip[64] = {};
  GetLocalIpAddress(name, sizeof name, ip, sizeof ip);
  const std::string known = CopyLocalIp();
  if (ip[0] == '\0' || known.empty() || known == ip) return false;
  LogPrintf("The local address changed from %s to %s: LAN discovery starts again\n", known.c_str(), ip);
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->ClearDiscoverTerminal();
  db->ClearTerminalChannel();
  db->ClearTerminalService();
  // The restart is the window's own command, run on its thread.
  tb::ui::SendMessage(window, tb::ui::WM_COMMAND, 32776, 0);
  return true;
}

namespace {

enum KnownColumn { kSn, kServiceType, kServiceTypeName, kPackageName, kServiceId, kServiceName, kIsEnabled,
                   kCategory, kCreateTime, kUpdateTime };

bool ListedWithFirstService(const ST_TerminalInfo& record) {
  Hold hold(g_csDiscoveryLists);
  const ST_ServiceEntry& wanted = record.services.front();
  for (const ST_TerminalInfo& listed : g_discoveryList) {
    if (!SameText(listed.sn, record.sn, sizeof listed.sn) || listed.services.empty()) continue;
    const ST_ServiceEntry& first = listed.services.front();
    if (SameText(first.sn, wanted.sn, sizeof first.sn) && SameText(first.serviceId, wanted.serviceId, sizeof first.serviceId) &&
        SameText(first.packageName, wanted.packageName, sizeof first.packageName) &&
        SameText(first.serviceType, wanted.serviceType, sizeof first.serviceType))
      return true;
  }
  return false;
}

// The remembered terminal, when a remember rule names one, must be the row's.
bool RememberedTerminalAllows(const char* sn) {
  return WithSelectedTerminal([&](const ST_TerminalInfo&) {
    const ST_RememberInfo& r = g_rememberInfo;
    const bool namesOne = RememberTypeNamesTerminal(r.rememberType) && r.sn[0];
    return !namesOne || std::strncmp(r.sn, sn, sizeof r.sn) == 0;
  });
}

}  // namespace

void LoadKnownTerminalsFromDB(tb::ui::WindowHandle window, const char* serviceType) {
  if (serviceType == nullptr || serviceType[0] == '\0') return;
  CTerminalDB* db = CTerminalDB::GetInstance();
  tb::store::ResultTable rows;
  if (db->QueryTable("SELECT sn, serviceType, serviceTypeName, packageName, serviceId, serviceName, isEnabled, "
                     "category, createTime, updateTime FROM terminal_service WHERE serviceType = ? ORDER BY tsId;",
                     {serviceType}, rows) != 0)
    return;
  const int channel = CurrentChannel();
  const std::string remembered(tb::FieldView(SettingOptionsSnapshot().rememberService));
  for (int row = 0; row < rows.rows(); ++row) {
    const char* sn = rows.cell(row, kSn);
    const char* serviceId = rows.cell(row, kServiceId);
    // Only the remembered service, when one is remembered.
    if (!remembered.empty() && serviceId[0] != '\0' && remembered != serviceId) continue;
    const char* updated = rows.cell(row, kUpdateTime);
    const int64_t now = tb::NowMillis();
    const int64_t age = now - ParseTimeText(updated[0] != '\0' ? updated : rows.cell(row, kCreateTime));
    if (age > kRemovedAfterMs) {
      db->DeleteTerminalChannel(sn);
      // A paired terminal that fell quiet (switched off over lunch) keeps its pairing and its
      // pinned address; only pairing again replaces them.
      if (!IsPairedTerminal(sn)) {
        db->DeleteTerminalAuthInfo(sn);
        db->DeleteTerminalCertKeyInfo(sn);
      }
      tb::store::DeleteTerminalServiceKeepingSwitches(*db, sn);
      continue;
    }
    ST_TerminalInfo record{};
    tb::CopyUtf8Text(record.sn, sizeof record.sn, sn);
    std::snprintf(record.time, sizeof record.time, "%" PRId64, now);
    if (sn[0] != '\0') {
      ST_ServiceEntry entry{};
      tb::CopyUtf8Text(entry.sn, sizeof entry.sn, sn);
      tb::CopyUtf8Text(entry.serviceId, sizeof entry.serviceId, serviceId);
      tb::CopyUtf8Text(entry.packageName, sizeof entry.packageName, rows.cell(row, kPackageName));
      tb::CopyUtf8Text(entry.serviceName, sizeof entry.serviceName, rows.cell(row, kServiceName));
      tb::CopyUtf8Text(entry.serviceType, sizeof entry.serviceType, rows.cell(row, kServiceType));
      tb::CopyUtf8Text(entry.serviceTypeName, sizeof entry.serviceTypeName, rows.cell(row, kServiceTypeName));
      record.services.push_back(entry);
    }
    const ST_ServiceEntry* entry = record.services.empty() ? nullptr : &record.services.front();
    if (entry == nullptr || !db->IsEnableTerminalService(sn, entry->serviceType, entry->packageName, entry->serviceId)) {
      LogPrintf("not IsEnalbe");
      continue;
    }
    if (!RememberedTerminalAllows(sn)) continue;
    char model[64] = {}, alias[64] = {}, status[16] = {}, communication[16] = {}, peripheral[16] = {}, heard[64] = {};
    if (db->SelectDiscoverTerminalFromSN(sn, model, alias, status, communication, peripheral, heard) != 0) continue;
    if (now - ParseTimeText(heard) > kRemovedAfterMs) continue;
    tb::CopyUtf8Text(record.model, sizeof record.model, model);
    tb::CopyUtf8Text(record.alias, sizeof record.alias, alias);
    tb::CopyText(record.isCommunicationDevice, communication);
    tb::CopyText(record.isPeripheral, peripheral);
    char address[64] = {}, parameter[64] = {}, channelText[16] = {}, channelStatus[16] = {}, failCount[16] = {},
         channelTime[64] = {};
    if (db->SelectTerminalChannelFromSN(sn, address, parameter, channelText, channelStatus, failCount, channelTime) == 0) {
      tb::CopyText(record.parameter, parameter);
      if (std::strcmp(channelText, "0") == 0) {
        record.commType = COMM_TYPE_LAN;
        tb::CopyText(record.address, address);
      } else if (std::strcmp(channelText, "1") == 0 || std::strcmp(channelText, "3") == 0) {
        record.commType = COMM_TYPE_SERIAL;
        tb::CopyText(record.serialPort, address);
      }
    }
    if (record.commType != channel || ListedWithFirstService(record)) continue;
    if (record.commType == COMM_TYPE_SERIAL)
      LogPrintf("\nReadDB:sn:%s,model:%s,serialport:%s,ServiceId:%s\n", record.sn, record.model, record.serialPort,
                entry->serviceId);
    else
      LogPrintf("\nReadDB:sn:%s,model:%s,address:%s,ServiceId:%s\n", record.sn, record.model, record.address,
                entry->serviceId);
    tb::ui::SendMessage(window, WM_TERMINAL_RECEIVE, kTerminalService, reinterpret_cast<intptr_t>(&record));
  }
}
