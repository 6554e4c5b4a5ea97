// The selection window's mouse: dragging a radar icon onto the centre picture chooses it, a click
// on an icon (or on a list cell's arrow) opens its details, a click on a list cell chooses it, a
// drag in the list scrolls it; the channel box, the settings icon and the remember box open
// their menus and pages.
#include <cstdlib>
#include <mutex>
#include <string>

#include <sqlite3.h>

#include "exchange/current_terminal.h"
#include "exchange/link/serial_link.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/selection_window.h"
#include "ui/window_pages.h"

namespace {

using namespace tb::ui;
using Hold = std::lock_guard<tb::CriticalSection>;

// Hit areas: left < x < right and top < y <= bottom.
bool Hits(const Rect& r, Point p) { return r.left < p.x && p.x < r.right && r.top < p.y && p.y <= r.bottom; }
// Viewports: left <= x < right and top <= y < bottom.
bool Within(const Rect& r, Point p) { return r.contains(p); }

// The terminal argument is ignored. The call goes through WithSelectedTerminal because g_viewMode
// is reached the same way as the selection and the remembered choice.
bool ListViewMode() {
  return WithSelectedTerminal([](const ST_TerminalInfo&) { return g_viewMode; });
}

int CurrentChannel() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
}

// Forgets the remembered choices but the remember type.
void ForgetRememberedChoices() {
  // Assigning an empty ST_RememberInfo wipes every field, so the type is copied out first and put
  // back afterwards. The stored rule is cleared once the callback has returned.
  WithSelectedTerminal([](ST_TerminalInfo&) {
    g_selectionStatus = kSelectionNothingReported;
    ST_RememberInfo& r = g_rememberInfo;
    char rememberType[sizeof r.rememberType];
    std::memcpy(rememberType, r.rememberType, sizeof rememberType);
    r = ST_RememberInfo{};
    std::memcpy(r.rememberType, rememberType, sizeof rememberType);
  });
  CSettingDB::GetInstance()->ClearRememberService();
}

}  // namespace

void COrvikDlg::Rerender() { PrepareMemDCForBackground(); }

// Slot and key are stored together: the slot alone would point at another terminal after a new
// layout, and PressedTerminal uses the key to notice that.
void COrvikDlg::PressIndex(int index) {
  m_pressedIndex = index;
  m_pressedKey = m_radar.slotKey(index);
}

// Returns the pressed terminal's index in g_discoveryList, or -1 when nothing was pressed or the
// terminal is gone. If key K was pressed in slot 2 and a new layout shows K in slot 5, slot 5 is
// used. The caller must keep the lock for as long as it uses either index.
int COrvikDlg::PressedTerminal(int* slot) const {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  // The slot keeps its terminal while the places are held; after a new layout the terminal is
  // found where it went.
  const int now = m_radar.slotKey(m_pressedIndex) == m_pressedKey ? m_pressedIndex : m_radar.slotShowing(m_pressedKey);
  // The slot is written even when the result is -1, so callers must check the return value before
  // indexing with it.
  if (slot != nullptr) *slot = now;
  return m_pressedKey.empty() ? -1 : m_radar.terminalShownAt(now);
}

// A list cell's parts, in list coordinates: its body (picture, name, serial number, service) up
// to its arrow, and the arrow to the cell's end.
COrvikDlg::CellPart COrvikDlg::ListCellPartAt(size_t slot, int xc, int yc) const {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  const ST_RadarItem& item = g_radarItems[slot];
  const Rect& view = m_areas.listView;
  // The list has two columns: even slots end at half the width, odd slots at the full width. In a
  // view 400 wide, slots 0 and 2 end at 200, slots 1 and 3 at 400.
  const int cellEnd = slot % 2 == 0 ? view.width() / 2 : view.width();
  // The top edge is excluded and the bottom edge included, so a point on the border between two
  // stacked cells belongs to the upper one only.
  if (!(item.top < yc && yc <= item.bottom)) return CellPart::None;
  const Rect arrow = ListCellArrow(cellEnd, item.top, item.right - item.left);
  if (arrow.left <= xc && xc < cellEnd) return CellPart::Arrow;
  if (item.left <= xc && xc < arrow.left) return CellPart::Body;
  return CellPart::None;
}

// A radar icon as drawn: its picture with the labels under it.
bool COrvikDlg::OnRadarIcon(size_t slot, Point point) const {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  const ST_RadarItem& item = g_radarItems[slot];
  // Once an icon has bounds from drawing, they are joined with its laid-out square. Before that,
  // 30 pixels below the square stand in for the labels. The slot is compared with kMaxRadarItems
  // first so that m_iconBounds is not read past that limit.
  const Rect drawn = slot < kMaxRadarItems && !m_iconBounds[slot].empty()
                         ? UnionRect(m_iconBounds[slot], Rect{item.left, item.top, item.right, item.bottom})
                         : Rect{item.left, item.top, item.right, item.bottom + 30};
  return drawn.left <= point.x && point.x <= drawn.right && drawn.top <= point.y && point.y <= drawn.bottom;
}

// ---- Press ----

void COrvikDlg::OnLButtonDown(Point point) {
  if (ListViewMode()) {
    if (Within(m_areas.listView, point)) PressListCell(point);
    return;
  }
  PressRadarIcon(point);
}

bool COrvikDlg::PressListCell(Point point) {
  const Rect& view = m_areas.listView;
  // Item positions are relative to the whole list image, so the scroll offset is added. With the
  // view's top at 85 and a scroll of 120, a press at y 200 becomes 200 - 85 + 120 = 235.
  const int xc = point.x - view.left, yc = point.y - view.top + m_listScrollY;
  int pressed = -1;
  bool missed = false;
  {
    Hold hold(g_csDiscoveryLists);
    for (size_t i = 0; i < g_radarItems.size(); ++i) {
      if (!g_radarItems[i].visible) continue;
      // ReleaseOnIcons compares this height with the release to tell a click from a scroll.
      m_pressY = point.y;
      if (ListCellPartAt(i, xc, yc) != CellPart::None) {
        pressed = static_cast<int>(i);
        break;
      }
      missed = true;  // a press that misses a cell tested before the pressed one scrolls
    }
  }
  // A press can start a scroll and mark a cell at once: pressing the second visible cell misses
  // the first, then hits. The distance moved until the release decides which of the two it was.
  if (missed) {
    m_lastMousePoint = point;
    m_listScrolling = true;
    // With the mouse captured, the release still reaches this window when the pointer has left it.
    SetCapture(handle());
  }
  if (pressed < 0) return false;
  PressIndex(pressed);
  return true;
}

bool COrvikDlg::PressRadarIcon(Point point) {
  int pressed = -1;
  {
    Hold hold(g_csDiscoveryLists);
    for (size_t i = 0; i < g_radarItems.size(); ++i) {
      ST_RadarItem& item = g_radarItems[i];
      if (!item.visible || item.dragging) continue;
      // The drag position starts at the laid-out place, so the grab offsets taken from it keep the
      // icon from jumping under the pointer. An icon at x 300 pressed at 320 gets grabDX 20, and
      // moving to 350 puts it at 330.
      item.dragX = item.left;
      item.dragY = item.top;
      if (OnRadarIcon(i, point)) {
        item.dragging = true;
        item.grabDX = point.x - item.dragX;
        item.grabDY = point.y - item.dragY;
        pressed = static_cast<int>(i);
        // The first hit ends the search, so where icons overlap the lower slot is picked up and
        // only one icon is dragged.
        break;
      }
    }
  }
  if (pressed < 0) return false;
  SetCapture(handle());
  PressIndex(pressed);
  return true;
}

// ---- Move ----

void COrvikDlg::OnMouseMove(Point point) {
  const Rect& view = m_areas.listView;
  // A list that fits its view does not scroll. This also keeps the upper limit of the clamp below
  // above zero.
  if (ListViewMode() && m_listScrolling && m_listContentHeight > view.height() && Within(view, point)) {
    // Moving the pointer up scrolls the content on: from y 300 to 280 adds 20. With content 900
    // high in a view of 600, the offset stays within 0 to 300.
    m_listScrollY += m_lastMousePoint.y - point.y;
    m_listScrollY = std::max(0, std::min(m_listScrollY, m_listContentHeight - view.height()));
    m_lastMousePoint = point;
    // The list image is moved, not drawn again.
    Canvas canvas(backBuffer());
    canvas.blit(m_listDC, m_listScrollX, m_listScrollY, view.left, view.top, view.width(), view.height());
    invalidate();
  }
  bool moved = false;
  {
    Hold hold(g_csDiscoveryLists);
    for (ST_RadarItem& item : g_radarItems) {
      if (item.visible && item.dragging) {
        // Only the drag position follows the pointer. left and top keep the laid-out place, which
        // is what hit tests and the return after the drop rely on.
        item.dragX = point.x - item.grabDX;
        item.dragY = point.y - item.grabDY;
        moved = true;
        break;
      }
    }
  }
  if (moved) Rerender();
}

// ---- Release ----

void COrvikDlg::OnLButtonUp(Point point) {
  if (ListViewMode()) m_listScrolling = false;
  ReleaseCapture();
  // Drag flags are cleared before the release is interpreted, whatever it lands on, so an icon
  // cannot stay attached to the pointer when the drop ends on a menu or a box.
  bool dropped = false;
  {
    Hold hold(g_csDiscoveryLists);
    for (ST_RadarItem& item : g_radarItems) {
      if (item.visible && item.dragging) {
        item.dragging = false;  // drawn at its laid-out place again
        dropped = true;
      }
    }
  }
  if (dropped) Rerender();

  const ST_SettingOption options = SettingOptionsSnapshot();
  const bool showSetting = options.showSetting;
  const bool showRemember = options.showRemember;
  // The boxes and the settings icon are tested before the open menus, and the icons come last. A
  // click on a box whose option is switched off is still used up here and does not fall through to
  // an icon beneath it.
  if (Hits(m_areas.channelBox, point)) {
    if (showSetting) {
      m_channelMenuOpen = true;
      m_rememberMenuOpen = false;
      Rerender();
    }
  } else if (Hits(m_areas.settingIcon, point)) {
    if (showSetting) RunSettingsStep();
  } else if (Hits(m_areas.rememberBox, point)) {
    if (showRemember) {
      m_channelMenuOpen = false;
      m_rememberMenuOpen = true;
      Rerender();
    }
  } else if (m_channelMenuOpen && Hits(m_areas.channelMenu, point)) {
    if (showSetting) {
      OnChannelRow(point.y);
      m_channelMenuOpen = m_rememberMenuOpen = false;
    }
  } else if (m_rememberMenuOpen && Hits(m_areas.rememberMenu, point)) {
    if (showRemember) {
      OnRememberRow(point.y);
      m_channelMenuOpen = m_rememberMenuOpen = false;
    }
  } else {
    // A click anywhere else closes both menus and also counts as a click on whatever icon or cell
    // lies there.
    m_channelMenuOpen = m_rememberMenuOpen = false;
    ReleaseOnIcons(point);
  }
}

// A click on an icon (or a cell's arrow) shows its details; a release on the centre picture (or
// on a cell's body) chooses the terminal pressed last.
void COrvikDlg::ReleaseOnIcons(Point point) {
  enum class Act { None, Details, Choose } act = Act::None;
  const Rect& view = m_areas.listView;
  if (!ListViewMode()) {
    const int w = m_areas.window.width(), h = m_areas.window.height();
    // A square of 75 pixels in the middle of the window. For 800 by 600 it runs from (362, 262) to
    // (437, 337), with the halves rounded down.
    const Rect centre{(w - 75) / 2, (h - 75) / 2, (w + 75) / 2, (h + 75) / 2};
    Hold hold(g_csDiscoveryLists);
    for (size_t i = 0; i < g_radarItems.size(); ++i) {
      if (!g_radarItems[i].visible) continue;
      if (OnRadarIcon(i, point)) {
        act = Act::Details;
        break;
      }
      // The centre is tested inside the loop, after a visible item's own icon, so with no visible
      // item a release there chooses nothing.
      if (Hits(centre, point)) {
        act = Act::Choose;
        break;
      }
    }
  } else {
    const int xc = point.x - view.left, yc = point.y - view.top + m_listScrollY;
    Hold hold(g_csDiscoveryLists);
    for (size_t i = 0; i < g_radarItems.size() && act == Act::None; ++i) {
      const ST_RadarItem& item = g_radarItems[i];
      if (!item.visible) continue;
      LogPrintf("OnLButtonUp2 listY=%d,point.y=%d, listScrollY=%d,top=%d,bottom=%d\n", point.y + m_listScrollY,
                point.y, m_listScrollY, 85 + item.top, 85 + item.bottom);
      // A press at y 200 released at 214 still counts as a click, while one released at 215 does
      // not.
      if (std::abs(m_pressY - point.y) >= 15) continue;  // the release ends a scroll
      const CellPart part = ListCellPartAt(i, xc, yc);
      if (part == CellPart::Arrow) act = Act::Details;
      else if (part == CellPart::Body) act = Act::Choose;
    }
  }
  // The decision is made under the lock, and the action runs after it is released, so the lists
  // are not held while a page is open.
  if (act == Act::Details) ShowTerminalDetail();
  else if (act == Act::Choose) SelectTerminal();
}

void COrvikDlg::ShowTerminalDetail() {
  // The earlier selection is dropped first, so the page cannot show fields left from another
  // terminal, and it stays dropped if the function returns early.
  WithSelectedTerminal([](ST_TerminalInfo& t) { ClearTerminalInfo(&t); });
  if (!ListViewMode() && m_pressedIndex < 0) return;
  bool listed = false;
  ST_TerminalInfo shown;
  int serviceIndex = -1;
  {
    Hold hold(g_csDiscoveryLists);
    int slot = -1;
    const int terminal = PressedTerminal(&slot);
    if (terminal >= 0) {
      listed = true;
      // The terminal is copied while the lock is held, because g_discoveryList may change as soon
      // as it is released.
      shown = g_discoveryList[static_cast<size_t>(terminal)];
      serviceIndex = g_radarItems[static_cast<size_t>(slot)].serviceIndex;
    }
  }
  if (!listed && m_pressedIndex >= 0) {
    LogPrintf("The terminal pressed has left the list: no details are shown\n");
    return;
  }
  if (listed) {
    WithSelectedTerminal([&](ST_TerminalInfo& t) {
      TakeTerminalFields(shown, t);
      // TakeTerminalFields leaves the service list empty, and only the service shown by the icon
      // is added. The index is checked against the list because makeItem can record one beyond its
      // end.
      if (serviceIndex >= 0 && static_cast<size_t>(serviceIndex) < shown.services.size() &&
          shown.services[static_cast<size_t>(serviceIndex)].sn[0] != '\0')
        t.services.push_back(shown.services[static_cast<size_t>(serviceIndex)]);
    });
  }
  const ST_TerminalInfo terminal = SnapshotSelectedTerminal();
  runAbove([&] { return RunTerminalDetailPage(terminal); });
}

// ---- The settings icon and the two menus ----

void COrvikDlg::RunSettingsStep() {
  if (!HaveSettingsPages()) {
    LogPrintf("The settings pages are not part of this build\n");
    return;
  }
  runAbove([] { return RunSettingsPages(); });
  // The channel is read after the pages have closed, so discovery restarts on the one now in
  // force.
  switch (CurrentChannel()) {
    case 1: OnStartSerialPort(); break;
    case 2: OnStartTcpIP(); break;
    case 0: OnStop(); break;
    default: break;  // the Bluetooth types have no discovery
  }
  m_channelMenuOpen = m_rememberMenuOpen = false;
}

void COrvikDlg::OnChannelRow(int y) {
  const int top = m_areas.channelMenu.top;
  // With the menu's top at 100, the first row takes y 111 to 137 and the second 140 to 158. Clicks
  // between them change nothing.
  if (top + 10 < y && y <= top + 37) {
    LogPrintf("Switch to USB");
    // The remembered choices go only when the channel really changes from the other one; choosing
    // the current channel again keeps them.
    if (CurrentChannel() == 2) {
      ForgetRememberedChoices();
      tb::link::CloseSerialPort();
    }
    OnStartSerialPort();
    SaveLocalSetting();
  } else if (top + 39 < y && y <= top + 58) {
    LogPrintf("Switch to LAN");
    if (CurrentChannel() == 1) ForgetRememberedChoices();
    OnStartTcpIP();
    tb::link::CloseSerialPort();
    SaveLocalSetting();
  }
}

void COrvikDlg::OnRememberRow(int y) {
  const int top = m_areas.rememberMenu.top;
  int mode = 0;
  // With the menu's top at 100, the rows are y 111 to 137, 140 to 158 and 159 to 177. Any other
  // height leaves mode at 0, and nothing is changed.
  if (top + 10 < y && y <= top + 37) {
    mode = 1;
    WithSelectedTerminal([](ST_TerminalInfo&) {
      g_rememberInfo = ST_RememberInfo{};
      g_selectionStatus = kSelectionNothingReported;
    });
    EmptyDiscoveryLists();
  } else if (top + 39 < y && y <= top + 58) {
    mode = 2;
    WithSelectedTerminal([](ST_TerminalInfo&) {
      // Other remembered choices survive this row; only one made for the destination is dropped.
      if (std::strcmp(g_rememberInfo.rememberType, kRememberForDestination) == 0) g_rememberInfo = ST_RememberInfo{};
    });
  } else if (top + 58 < y && y <= top + 77) {
    mode = 3;
    ChooseDesignatedTerminal();
  }
  if (mode == 0) return;
  // This must follow ChooseDesignatedTerminal, which reads the previous mode to see whether the
  // third row was already in force.
  m_rememberMode = mode;
  // The type is written last because the branches above may have emptied the whole record. It is
  // the mode as text, so the third row stores "3".
  WithSelectedTerminal([&](ST_TerminalInfo&) { tb::CopyText(g_rememberInfo.rememberType, std::to_string(mode)); });
  Rerender();
}

// "Remember this terminal": the designated terminal's rule, when one is stored, becomes the
// remembered choice; when the terminal offers nothing of the requested type the selection says so.
void COrvikDlg::ChooseDesignatedTerminal() {
  const bool wasDesignated = m_rememberMode == 3;
  char serviceType[64] = {}, sn[64] = {}, packageName[64] = {}, serviceId[64] = {};
  CSettingDB::GetInstance()->GetRememberServiceByStrategy({serviceType, sizeof serviceType}, {sn, sizeof sn},
                                                          {packageName, sizeof packageName},
                                                          {serviceId, sizeof serviceId});
  // With no stored serial number the lookup is skipped and this stays true, so the status is not
  // set to nothing found.
  bool offersRequested = true;
  if (sn[0] != '\0') {
    char requested[sizeof g_currentServiceType] = {};
    CopyCurrentServiceType(requested, sizeof requested);
    char** table = nullptr;
    int rows = 0, columns = 0;
    const int rc = CTerminalDB::GetInstance()->SelectTerminalServiceFromSNAndServiceType(sn, requested, &table, &rows,
                                                                                        &columns);
    // A failed query counts the same as one without rows. The table starts as null, and
    // sqlite3_free_table accepts null, so one call covers both outcomes.
    offersRequested = rc == 0 && rows > 0;
    sqlite3_free_table(table);
  }
  const bool remembersOne = WithSelectedTerminal([&](ST_TerminalInfo&) {
    ST_RememberInfo& r = g_rememberInfo;
    g_selectionStatus = kSelectionNothingReported;
    r = ST_RememberInfo{};
    tb::CopyText(r.serviceType, serviceType);
    tb::CopyText(r.sn, sn);
    tb::CopyText(r.packageName, packageName);
    tb::CopyText(r.serviceId, serviceId);
    // When the requested type is not offered, only the serial number and the type survive: the
    // terminal stays designated, but its stored service is not used.
    if (!offersRequested) {
      g_selectionStatus = kSelectionNothingFound;
      r = ST_RememberInfo{};
      tb::CopyText(r.rememberType, kRememberDesignated);
      tb::CopyText(r.sn, sn);
    }
    return r.sn[0] != '\0';
  });
  // The lists are emptied only on entering this mode with a stored serial number. Clicking the row
  // again keeps what has been found.
  if (!wasDesignated && remembersOne) EmptyDiscoveryLists();
}
