#include "terminal_pages_fixture.h"

#include <deque>
#include <mutex>
#include <string>

#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui/headless.h"
#include "runtime/discovery_lists.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "window_fixture.h"

namespace pagetest {

ST_TerminalInfo PrepareTerminal(const std::vector<StoredService>& services, const std::string& alias,
                                const std::string& address) {
  windowtest::PrepareHost({});
  tb::ui::headless::SetScreenSize(tb::ui::Size{1280, 1024});
  g_dialogWidth = g_dialogHeight = kPageSide;
  ST_TerminalInfo t = windowtest::Terminal(kTerminalSn, "Vardo A", {}, 0, address);
  tb::CopyText(t.alias, alias);
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->InsertDiscoverTerminal(t.sn, t.model, alias.c_str(), "", "1", "0", t.time, false);
  for (const StoredService& s : services) {
    db->InsertTerminalService(t.sn, "Purchase", s.serviceTypeName, "com.pay", s.serviceId, s.serviceId, s.isEnabled,
                              t.time, false);
    ST_ServiceEntry e{};
    tb::CopyText(e.sn, t.sn);
    tb::CopyText(e.serviceId, s.serviceId);
    tb::CopyText(e.packageName, "com.pay");
    tb::CopyText(e.serviceType, "Purchase");
    tb::CopyText(e.serviceTypeName, s.serviceTypeName);
    t.services.push_back(e);
  }
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    g_discoveryList.push_back(t);
    ST_RadarItem item{};
    tb::CopyText(item.sn, t.sn);
    tb::CopyText(item.alias, alias);
    item.visible = true;
    g_radarItems.push_back(item);
  }
  WithSelectedTerminal([&](ST_TerminalInfo& current) {
    current = t;
    current.services.clear();
  });
  return t;
}

ST_TerminalInfo HeardNow(ST_TerminalInfo terminal) {
  tb::CopyText(terminal.time, std::to_string(tb::NowMillis()));
  return terminal;
}

std::vector<StoredService> ManyServices(size_t n) {
  static std::deque<std::string> ids;  // the texts the entries point to
  std::vector<StoredService> services;
  for (size_t i = 0; i < n; ++i) {
    ids.push_back("svc-" + std::to_string(i));
    services.push_back({ids.back().c_str(), "Purchase", "1"});
  }
  return services;
}

std::string StoredAlias(const std::string& sn) {
  char model[64] = {}, alias[64] = {}, status[64] = {}, communication[64] = {}, peripheral[64] = {}, time[64] = {};
  CTerminalDB::GetInstance()->SelectDiscoverTerminalFromSN(sn.c_str(), model, alias, status, communication,
                                                           peripheral, time);
  return alias;
}

bool StoredEnabled(const char* serviceId) {
  return CTerminalDB::GetInstance()->IsEnableTerminalService(kTerminalSn, "Purchase", "com.pay", serviceId);
}

}  // namespace pagetest
