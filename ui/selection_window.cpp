// The selection window's lifecycle: opening, timers, messages, channel commands, cancel, and the
// write-back of the shown terminals when it closes.
#include "ui/selection_window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/lan_discovery.h"
#include "discovery/serial_port_monitor.h"
#include "discovery/terminal_admission.h"
#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "pairing/pairing_dialog.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/terminal_db.h"
#include "ui/discovery_thread.h"
#include "ui/draw_helpers.h"
#include "ui/selection_texts.h"
#include "ui/window_pages.h"

namespace {

using Hold = std::lock_guard<tb::CriticalSection>;
using namespace tb::ui;

constexpr char kTitle[] = "Lumarex Connect";

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(tb::FieldView(field));
}

void SetChannelType(CommType commType) {
  WithSelectedTerminal([&](ST_TerminalInfo& t) { t.commType = commType; });
}

}  // namespace

COrvikDlg::COrvikDlg() : OwnerDrawnPage("") {
  GetModuleDirectory();
  {
    Hold hold(g_csDiscoveryLists);
    g_radarItemCount = 0;
    g_radarItems.clear();
  }
  g_discoveryThreadRunning = false;
}

COrvikDlg::~COrvikDlg() {
  EndDiscoveryThread();  // ended when the window went; here for a window that never opened
  SaveLocalSetting();
  Hold hold(g_csDiscoveryLists);
  g_radarItemCount = 0;
}

int COrvikDlg::DoModal() {
  if (runPage() < 0) {
    LogPrintf("The selection window cannot be shown (no display): it counts as closed without a choice\n");
    m_outcome = 0;
    SetOrvikWinResult(0);
    SaveLocalSetting();
  }
  return m_outcome;
}

bool COrvikDlg::onInitDialog() {
  SetWindowText(handle(), kTitle);
  EnsureLocalSerialNumber(nullptr);
  char serial[sizeof g_localSN] = {};
  CopyLocalSerialNumber(serial, sizeof serial);
  if (serial[0] != '\0') SetWindowText(handle(), std::string(kTitle) + "----" + serial);

  // The window and every page above it are squares of the screen's height less 40.
  const int side = std::max(GetScreenSize().cy - 40, 1);
  g_dialogWidth = side;
  g_dialogHeight = side;
  OwnerDrawnPage::onInitDialog();  // placed at (0, 0), laid out, drawn, shown, idle close set

  WithSelectedTerminal([](ST_TerminalInfo& t) { ClearTerminalInfo(&t); });
  RestoreLocalSetting();
  const int channel = WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
  if (channel == COMM_TYPE_SERIAL) OnStartSerialPort();
  else if (channel == COMM_TYPE_NONE) OnStop();
  else OnStartTcpIP();

  const int remembered = WithSelectedTerminal([](const ST_TerminalInfo&) { return std::atoi(g_rememberInfo.rememberType); });
  m_rememberMode = remembered == 0 ? 3 : remembered;
  const int items = [] {
    Hold hold(g_csDiscoveryLists);
    return static_cast<int>(g_radarItems.size());
  }();
  m_listContentHeight = ((items + 1) / 2) * 85;
  m_initialised = true;

  m_fullRate = FullRateRedraw();
  setTimer(TIMER_RENDER, m_fullRate ? kFullRatePeriodMs : kRenderPeriodMs);
  PrepareMemDCForBackground();
  SetForegroundWindow(handle());
  ShowWindow(handle(), SW_SHOWNORMAL);
  m_pDiscoveryThread = StartDiscoveryThread(handle());
  restartIdleClose();
  return true;
}

void COrvikDlg::layoutPage() {
  const Rect page = pageRect();
  const int w = page.width(), h = page.height();
  m_areas.window = page;
  m_areas.settingIcon = Rect{w - 70, 5, w - 20, 55};
  m_areas.channelBox = Rect{w - 210, 5, w - 90, 55};
  m_areas.channelMenu = Rect{w - 230, 55, w - 90, 120};
  m_areas.rememberBox = Rect{(w - 230) / 2, h - 80, (w - 230) / 2 + 230, h - 50};
  m_areas.rememberMenu = Rect{(w - 250) / 2, h - 170, (w - 250) / 2 + 250, h - 80};
  // The list's card ends 30 px above the remember box: the serial status line sits between them.
  m_areas.listView = Rect{10, m_areas.settingIcon.bottom + 30, w - 40, h - 110};
  m_radar.setPage(w, h);
}

intptr_t COrvikDlg::onMessage(const Message& m) {
  switch (m.id) {
    case WM_TIMER:
      if (static_cast<uintptr_t>(m.wParam) == TIMER_RENDER) {
        OnRenderTimer();
        return 0;
      }
      if (static_cast<uintptr_t>(m.wParam) == TIMER_SETTLE) {
        OnSettleTimer();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (m.wParam == WA_ACTIVE || m.wParam == WA_CLICKACTIVE) restartIdleClose();
      return 0;
    case WM_TERMINAL_RECEIVE:
      LogPrintf("On_Receive,wParam=%d,", static_cast<int>(m.wParam));
      MergeDiscoveredTerminal(m.wParam, reinterpret_cast<const ST_TerminalInfo*>(m.lParam));
      if (m_initialised) PrepareMemDCForBackground();  // a changed list shows at once
      return 0;
    case WM_SHOW_PAIRING_CODE:
      return OnShowPairingCode(m);
    case WM_PAIRING_RESULT:
      OnPairingResult(m);
      return 0;
    case WM_COMMAND:
      switch (CommandId(m.wParam)) {
        case kCommandStartSerialPort: OnStartSerialPort(); return 0;
        case kCommandStartTcpIP: OnStartTcpIP(); return 0;
        case kCommandStop: OnStop(); return 0;
        case kCommandSetting: return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      m_buttonDown = true;
      OnActivity(true);
      OnLButtonDown(ParamPoint(m.lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnActivity(true);
      OnMouseMove(ParamPoint(m.lParam));
      return 0;
    case WM_LBUTTONUP:
      m_buttonDown = false;
      OnActivity(true);
      OnLButtonUp(ParamPoint(m.lParam));
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      OnActivity(false);
      break;
    case WM_DESTROY:
      OnDestroy();
      break;
  }
  return OwnerDrawnPage::onMessage(m);
}

void COrvikDlg::onCancel() {
  m_handshakeAuth.StopAuth();
  m_outcome = 0;
  SetOrvikWinResult(0);
  SaveLocalSetting();
  endDialog(IDCANCEL);
}

void COrvikDlg::EndWithChoice() { endDialog(IDOK); }

// The window is in use: it closes only after a full idle period from now. This departs from the
// window's first design, where only activation restarted the idle close and a cashier working in
// the window saw it close under the pointer.
void COrvikDlg::OnActivity(bool pointer) {
  restartIdleClose();
  if (!pointer) return;
  m_radar.holdPlaces(true);
  setTimer(TIMER_SETTLE, kSettleMs);
}

void COrvikDlg::OnSettleTimer() {
  if (m_buttonDown) return;  // a press still held: the places stay until it is let go and still
  killTimer(TIMER_SETTLE);
  const bool relayout = m_radar.unsettled();
  m_radar.holdPlaces(false);
  if (relayout) PrepareMemDCForBackground();
}

void COrvikDlg::MergeDiscoveredTerminal(intptr_t wParam, const ST_TerminalInfo* record) { m_radar.merge(wParam, record); }

void COrvikDlg::RebuildRadarItems() { m_radar.rebuild(); }

// ---- Channel commands ----

void COrvikDlg::StopDiscovery(bool bringToFront) {
  {
    Hold hold(g_csDiscoveryLists);
    g_radarItems.clear();
    g_radarItemCount = 0;
  }
  if (bringToFront) {
    SetForegroundWindow(handle());
    ShowWindow(handle(), SW_SHOWNORMAL);
  }
  EmptyDiscoveryLists();
  // Both stops wait for their threads while serving this thread's messages: a discovery thread
  // may be sending this window a terminal meanwhile.
  g_udpServer.StopLANThread();
  g_serialPortMonitor.StopMonitor();
}

void COrvikDlg::EndDiscoveryThread() {
  StopDiscoveryThread();
  if (!m_pDiscoveryThread) return;
  while (!JoinServingSends(*m_pDiscoveryThread, std::chrono::milliseconds(1000))) {
  }
  m_pDiscoveryThread.reset();
}

void COrvikDlg::OnStartSerialPort() {
  StopDiscovery(true);
  g_hMainWnd = handle();
  if (!g_serialPortMonitor.StartMonitor()) LogPrintf("USB discovery could not be started\n");
  SetChannelType(COMM_TYPE_SERIAL);
  PrepareMemDCForBackground();
}

void COrvikDlg::OnStartTcpIP() {
  StopDiscovery(true);
  g_hMainWnd = handle();
  if (!g_udpServer.StartLANThread()) LogPrintf("LAN discovery could not be started\n");
  SetChannelType(COMM_TYPE_LAN);
  PrepareMemDCForBackground();
}

void COrvikDlg::OnStop() {
  StopDiscovery(false);
  PrepareMemDCForBackground();
}

// ---- Closing ----

void COrvikDlg::OnDestroy() {
  m_handshakeAuth.StopAuth();
  // Before the write-back: a thread that started late would otherwise run its start-up expiry
  // after it and take the rows just written (a terminal shown but never stored has no sighting
  // time yet).
  EndDiscoveryThread();
  WriteBackTerminals();
  EmptyDiscoveryLists();
  // No discovery thread hands this window anything from now on.
  WindowHandle self = handle();
  g_hMainWnd.compare_exchange_strong(self, nullptr);
  g_udpServer.StopLANThread();
  g_serialPortMonitor.StopMonitor();
  EmptyDiscoveryLists();
  killTimer(TIMER_RENDER);
  killTimer(TIMER_SETTLE);
  m_listDC.release();
  m_listBackground.release();
  m_listImageKey.clear();
}

// Every shown terminal goes back to the store. Its pairing status is written empty: only this
// side's own key derivation stores "1", never a terminal's claim, and an empty text keeps what
// is stored.
void COrvikDlg::WriteBackTerminals() {
  std::vector<ST_TerminalInfo> shown;
  {
    Hold hold(g_csDiscoveryLists);
    shown = g_discoveryList;
  }
  CTerminalDB* db = CTerminalDB::GetInstance();
  for (const ST_TerminalInfo& t : shown) {
    const std::string sn = Text(t.sn);
    db->InsertDiscoverTerminal(sn.c_str(), Text(t.model).c_str(), "", "", Text(t.isCommunicationDevice).c_str(),
                               Text(t.isPeripheral).c_str(), "", true);
    const std::string address = t.commType == COMM_TYPE_SERIAL ? Text(t.serialPort)
                                : t.commType == COMM_TYPE_LAN  ? Text(t.address)
                                                             : std::string();
    const char* channel = t.commType == COMM_TYPE_SERIAL ? "1" : t.commType == COMM_TYPE_LAN ? "0" : "";
    // A paired terminal listed at another address (seen there before it was paired) stays where
    // it was paired.
    if (t.commType != COMM_TYPE_LAN || !ClaimMovesPairedTerminal(sn.c_str(), address.c_str()))
      db->InsertTerminalChannel(sn.c_str(), address.c_str(), Text(t.parameter).c_str(), channel, "", "", "", true);
    db->InsertTerminalAuthInfo(sn.c_str(), "", "", Text(t.authTypes).c_str(), "");
    for (const ST_ServiceEntry& s : t.services) {  // a terminal's services are stored under its own serial number
      db->InsertTerminalService(sn.c_str(), Text(s.serviceType).c_str(), Text(s.serviceTypeName).c_str(),
                                Text(s.packageName).c_str(), Text(s.serviceId).c_str(), Text(s.serviceName).c_str(),
                                "", "", true);
    }
  }
}
