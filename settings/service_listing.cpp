#include "settings/service_listing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_channel.h"

std::atomic<ST_TerminalServiceInfo_Callback_Func> g_terminalServiceCallback{ST_TerminalServiceInfo_Callback_Func{nullptr}};
std::mutex g_mtxTerminalServiceList;
// Defined before the listings' lifetime below, so it outlives every listing thread.
std::list<ST_TerminalServiceInfo> g_terminalServiceList;

namespace {

// The terminal_channel channels each channel type reaches.
struct ListedChannels {
  int commType;
  const char* channels[2];
};
constexpr ListedChannels kListedChannels[] = {
    {COMM_TYPE_LAN, {"0", nullptr}},
    {COMM_TYPE_SERIAL, {"1", "3"}},
};

// Every service with the channel of its terminal (NULL when the terminal has no channel row),
// in table order.
constexpr char kServicesWithChannel[] =
    "SELECT s.sn, s.serviceType, s.serviceTypeName, s.packageName, s.serviceId, s.serviceName, "
    "(SELECT c.channel FROM terminal_channel c WHERE c.sn = s.sn LIMIT 1) "
    "FROM terminal_service s ORDER BY s.tsId;";
enum ServiceColumn { kSn, kServiceType, kServiceTypeName, kPackageName, kServiceId, kServiceName, kChannel };

void FillReportEntry(const tb::store::ResultTable& rows, int row, ST_TerminalServiceInfo& to) {
  tb::CopyText(to.sn, rows.cell(row, kSn));
  tb::CopyText(to.serviceType, rows.cell(row, kServiceType));
  tb::CopyText(to.serviceTypeName, rows.cell(row, kServiceTypeName));
  tb::CopyText(to.packageName, rows.cell(row, kPackageName));
  tb::CopyText(to.serviceId, rows.cell(row, kServiceId));
  tb::CopyText(to.serviceName, rows.cell(row, kServiceName));
}

// The listing threads. Nothing waits for a listing but unloading (and tests): a listing calls
// into the host, so the library's code must stay mapped until it has returned.
struct Listings {
  std::mutex lock;  // guards threads, lastHandle and closed
  std::list<std::unique_ptr<tb::WorkerThread>> threads;
  uintptr_t lastHandle = 0;
  bool closed = false;  // unloading: no new listing starts
};

std::atomic<bool> g_listingsBuilt{false};  // constant-initialised: false before loading ends
Listings g_listings;

// Takes the threads whose listing has ended out of the list (joined by the caller, outside the lock).
std::list<std::unique_ptr<tb::WorkerThread>> TakeEnded() {
  std::list<std::unique_ptr<tb::WorkerThread>> ended;
  for (auto it = g_listings.threads.begin(); it != g_listings.threads.end();) {
    auto next = std::next(it);
    if (!(*it)->running()) ended.splice(ended.end(), g_listings.threads, it);
    it = next;
  }
  return ended;
}

void JoinEveryListing() {
  if (!g_listingsBuilt.exchange(false)) return;
  std::list<std::unique_ptr<tb::WorkerThread>> threads;
  {
    std::lock_guard<std::mutex> hold(g_listings.lock);
    g_listings.closed = true;
    threads.swap(g_listings.threads);
  }
  for (auto& thread : threads) thread->join();
}

struct ListingsLifetime {
  ListingsLifetime() {
    g_listingsBuilt = true;
    RegisterModuleStop(&JoinEveryListing);
  }
  ~ListingsLifetime() { JoinEveryListing(); }
};

ListingsLifetime g_listingsLifetime;  // after g_listings: goes first

}  // namespace

bool ChannelServesCommType(const char* channel, int commType) {
  if (channel == nullptr) return false;
  for (const ListedChannels& listed : kListedChannels) {
    if (listed.commType != commType) continue;
    for (const char* served : listed.channels)
      if (served != nullptr && std::strcmp(served, channel) == 0) return true;
  }
  return false;
}

void ListTerminalServices(ST_TerminalServiceInfo_Callback_Func callback) {
  ReadLocalSetting();
  const int commType = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType; });
  std::unique_ptr<ST_TerminalServiceInfo[]> report(new (std::nothrow) ST_TerminalServiceInfo[kServiceReportCapacity]());
  if (!report) {
    LogPrintf("showAllService: no memory for the report\n");
    return;
  }
  int count = 0;
  tb::store::ResultTable rows;
  const bool read = CTerminalDB::GetInstance()->QueryTable(kServicesWithChannel, {}, rows) == 0;
  if (!read || rows.rows() == 0) {
    // Nothing stored, or nothing known: the host hears nothing, rather than "no service".
    if (!read) LogPrintf("showAllService: the stored services could not be read\n");
    std::list<ST_TerminalServiceInfo> previous;
    {
      std::lock_guard<std::mutex> hold(g_mtxTerminalServiceList);
      g_terminalServiceList.swap(previous);
    }
    return;
  }
  int left = 0;
  for (int row = 0; row < rows.rows(); ++row) {
    if (rows.isNull(row, kChannel) || !ChannelServesCommType(rows.cell(row, kChannel), commType)) continue;
    if (count == kServiceReportCapacity) {
      ++left;
      continue;
    }
    FillReportEntry(rows, row, report[count++]);
  }
  if (left > 0) LogPrintf("showAllService: %d more services than a report holds are left out\n", left);

  std::list<ST_TerminalServiceInfo> listed(report.get(), report.get() + count);
  {
    std::lock_guard<std::mutex> hold(g_mtxTerminalServiceList);
    g_terminalServiceList.swap(listed);
  }
  listed.clear();  // the previous listing's, freed outside the lock
  if (callback.onResult != nullptr) callback.onResult(report.get(), &count);
}

void* StartServiceListing(ServiceListingEntry entry, ST_TerminalServiceInfo_Callback_Func callback) {
  std::list<std::unique_ptr<tb::WorkerThread>> ended;
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_listings.lock);
    if (g_listings.closed) return nullptr;
    ended = TakeEnded();
    try {
      auto thread = std::make_unique<tb::WorkerThread>();
      thread->start("tb-listing", [entry, callback]() mutable { entry(&callback); });
      g_listings.threads.push_back(std::move(thread));
      handle = reinterpret_cast<void*>(++g_listings.lastHandle);
    } catch (...) {
      LogPrintf("showAllService: no thread for the listing\n");
    }
  }
  for (auto& thread : ended) thread->join();
  return handle;
}

bool WaitForServiceListings(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::list<std::unique_ptr<tb::WorkerThread>> ended;
    bool running;
    {
      std::lock_guard<std::mutex> hold(g_listings.lock);
      ended = TakeEnded();
      running = !g_listings.threads.empty();
    }
    for (auto& thread : ended) thread->join();
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
