#include "discovery/terminal_handover.h"

#include <cstring>

#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/discovery_lists.h"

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

bool AppendPendingTerminal(const ST_TerminalInfo& record) {
  std::lock_guard<std::mutex> hold(g_mtxPendingDiscoverList);
  if (g_pendingDiscoverList.size() >= kMaxPendingTerminals) return false;
  for (const ST_DiscoverDeviceInfo& entry : g_pendingDiscoverList)
    if (std::strncmp(entry.sn, record.sn, sizeof entry.sn) == 0) return false;
  g_pendingDiscoverList.emplace_back();
  FillDeviceInfo(record, &g_pendingDiscoverList.back());
  return true;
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
