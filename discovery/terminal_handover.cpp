#include "discovery/terminal_handover.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "discovery/terminal_admission.h"
#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/discovery_lists.h"
#include "store/terminal_db.h"

namespace {

// The record as the host sees it: the reported fields without the signature, no services.
void FillDeviceInfo(const ST_TerminalInfo& from, ST_DiscoverDeviceInfo* to) {
  std::memset(to, 0, sizeof *to);
  to->commType = from.commType;
#define TB_COPY_FIELD(name) tb::CopyText(to->name, tb::FieldView(from.name))
  TB_COPY_FIELD(sn);
  TB_COPY_FIELD(serialPort);
  TB_COPY_FIELD(address);
  TB_COPY_FIELD(model);
  TB_COPY_FIELD(parameter);
  TB_COPY_FIELD(isPeripheral);
  TB_COPY_FIELD(isP2p);
  TB_COPY_FIELD(msgType);
  TB_COPY_FIELD(authTypes);
  TB_COPY_FIELD(code);
  TB_COPY_FIELD(message);
  TB_COPY_FIELD(authStatus);
  TB_COPY_FIELD(time);
  TB_COPY_FIELD(alias);
  TB_COPY_FIELD(isCommunicationDevice);
  TB_COPY_FIELD(requireResponse);
#undef TB_COPY_FIELD
  to->serviceCount = 0;
}

bool Send(intptr_t wParam, const ST_TerminalInfo& record) {
  tb::ui::WindowHandle window = g_hMainWnd.load();
  if (window == nullptr) return false;
  tb::ui::SendMessage(window, WM_TERMINAL_RECEIVE, wParam, reinterpret_cast<intptr_t>(&record));
  return true;
}

}  // namespace

bool OfferFoundTerminal(const ST_TerminalInfo& record, const char* currentServiceType) {
  if (currentServiceType != nullptr && currentServiceType[0] != '\0') return false;
  if (g_hMainWnd.load() == nullptr || DiscoveryListHasSn(record.sn)) return false;
  return Send(kTerminalFound, record);
}

bool OfferTerminalService(const ST_TerminalInfo& oneService) { return Send(kTerminalService, oneService); }

namespace {

// Serial number -> when the store last heard of it (ms since 1970), for every stored terminal.
// False when the store cannot be read.
bool StoredTerminals(std::map<std::string, int64_t>* heard) {
  tb::store::ResultTable rows;
  if (CTerminalDB::GetInstance()->QueryTable(
          "SELECT sn, max(CAST(CASE WHEN ifnull(lastDiscoverTime, '') <> '' THEN lastDiscoverTime "
          "ELSE firstDiscoverTime END AS INTEGER)) FROM discovered_terminal GROUP BY sn;",
          {}, rows) != 0)
    return false;
  for (int i = 0; i < rows.rows(); ++i) (*heard)[rows.cell(i, 0)] = std::strtoll(rows.cell(i, 1), nullptr, 10);
  return true;
}

bool Stored(const std::map<std::string, int64_t>& heard, const ST_DiscoverDeviceInfo& entry) {
  return heard.count(std::string(tb::FieldView(entry.sn))) != 0;
}

// Appends unless the serial number is listed or the list is full. Under the pending-list lock.
bool AppendUnlessListedOrFull(const ST_TerminalInfo& record) {
  for (const ST_DiscoverDeviceInfo& entry : g_pendingDiscoverList)
    if (std::strncmp(entry.sn, record.sn, sizeof entry.sn) == 0) return false;
  if (g_pendingDiscoverList.size() >= kMaxPendingTerminals) return false;
  g_pendingDiscoverList.emplace_back();
  FillDeviceInfo(record, &g_pendingDiscoverList.back());
  return true;
}

}  // namespace

bool AppendPendingTerminal(const ST_TerminalInfo& record) {
  {
    std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
    if (g_pendingDiscoverList.size() < kMaxPendingTerminals) return AppendUnlessListedOrFull(record);
  }
  // Full: terminals the store has let go since they were listed make room. The store is read
  // without the list's lock, which the host's thread may be waiting for.
  std::map<std::string, int64_t> heard;
  if (!StoredTerminals(&heard)) return false;
  std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
  g_pendingDiscoverList.remove_if([&](const ST_DiscoverDeviceInfo& entry) { return !Stored(heard, entry); });
  return AppendUnlessListedOrFull(record);
}

std::vector<ST_DiscoverDeviceInfo> StoredPendingTerminals(size_t max) {
  std::vector<ST_DiscoverDeviceInfo> listed = CopyPendingTerminals(kMaxPendingTerminals);
  std::map<std::string, int64_t> heard;
  if (listed.empty() || !StoredTerminals(&heard)) return {};
  struct Ranked {
    bool chosen;     // paired, remembered, designated or whitelisted
    int64_t heard;
    size_t index;    // into listed
  };
  std::vector<Ranked> ranked;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (!Stored(heard, listed[i])) continue;  // let go by the store since it was found
    const std::string sn(tb::FieldView(listed[i].sn));
    ranked.push_back({IsProtectedTerminal(sn.c_str()), heard[sn], i});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.chosen != b.chosen) return a.chosen;
    return a.heard > b.heard;
  });
  std::vector<ST_DiscoverDeviceInfo> report;
  for (const Ranked& r : ranked) {
    if (report.size() >= max) break;
    report.push_back(listed[r.index]);
  }
  return report;
}

std::vector<ST_DiscoverDeviceInfo> CopyPendingTerminals(size_t max) {
  std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
  std::vector<ST_DiscoverDeviceInfo> copy;
  for (const ST_DiscoverDeviceInfo& entry : g_pendingDiscoverList) {
    if (copy.size() >= max) break;
    copy.push_back(entry);
  }
  return copy;
}

size_t PendingTerminalCount() {
  std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
  return g_pendingDiscoverList.size();
}

void ClearPendingTerminals() {
  std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
  g_pendingDiscoverList.clear();
}
