#include "ui/terminal_radar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "discovery/terminal_handover.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui/canvas.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

namespace {

using Hold = std::lock_guard<tb::CriticalSection>;

constexpr double kPi = 3.14159;
constexpr int kIconSide = 75;

bool Same(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

// The first service of a terminal, all fields empty when it has none.
const ST_ServiceEntry& FirstService(const ST_TerminalInfo& terminal) {
  static const ST_ServiceEntry kNone{};
  return terminal.services.empty() ? kNone : terminal.services.front();
}

bool SameFirstService(const ST_TerminalInfo& a, const ST_TerminalInfo& b) {
  const ST_ServiceEntry& x = FirstService(a);
  const ST_ServiceEntry& y = FirstService(b);
  return Same(x.serviceType, y.serviceType, sizeof x.serviceType) &&
         Same(x.packageName, y.packageName, sizeof x.packageName) &&
         Same(x.serviceId, y.serviceId, sizeof x.serviceId);
}

template <size_t N, size_t M>
void CopyField(char (&to)[N], const char (&from)[M]) {
  tb::CopyUtf8Text(to, N, tb::FieldView(from));
}

bool ServiceTypeRequested() {
  char serviceType[sizeof g_currentServiceType] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  return serviceType[0] != '\0';
}

}  // namespace

RadarPosition RadarSlotPosition(int slot, int listed, int width, int height) {
  const int cx = width / 2 - 30;
  const int cy = height / 2 - 50;
  const int perRing = listed > 0 ? listed : 10;
  const double step = 360.0 / perRing;
  const int ring = slot / perRing;
  const double radius = 200 + 120 * ring;
  const double angle = ((slot % perRing) * step) * kPi / 180;
  return RadarPosition{static_cast<int>(cx - std::cos(angle) * 0.5 * radius * 2),
                       static_cast<int>(cy - std::sin(angle) * 0.5 * radius * 2)};
}

int64_t ParseTimeText(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturates
    value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

bool IsTerminalOnline(const ST_TerminalInfo& terminal, int64_t now) {
  const int64_t heard = ParseTimeText(std::string(tb::FieldView(terminal.time)).c_str());
  const int64_t age = now - heard;
  if (age >= 1 && age <= 14999) return true;
  const std::string_view communication = tb::FieldView(terminal.isCommunicationDevice);
  return age <= 15000 && (communication.empty() || communication == "1" || communication == "true");
}

std::string ShortSerialLabel(const char* sn) {
  const std::string text = tb::ui::NarrowToUtf8(sn != nullptr ? sn : "");
  // Character starts (UTF-8 sequences count as one character).
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= 6) return "(" + text + ")";
  return "(*-" + text.substr(starts[starts.size() - 4]) + ")";
}

void TakeTerminalFields(const ST_TerminalInfo& from, ST_TerminalInfo& to) {
  char signature[sizeof to.signature];
  std::memcpy(signature, to.signature, sizeof signature);
  to = from;
  std::memcpy(to.signature, signature, sizeof signature);
  to.services.clear();
}

void TerminalRadar::setPage(int width, int height) {
  width_ = width;
  height_ = height;
}

void TerminalRadar::place(int index, int listed) {
  const RadarPosition p = RadarSlotPosition(index, listed, width_, height_);
  iconX[index] = p.x;
  iconY[index] = p.y;
}

ST_RadarItem TerminalRadar::makeItem(const ST_TerminalInfo& terminal, int index, int listed, intptr_t serviceIndex) {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  ST_RadarItem item{};
  place(index, listed);
  item.left = static_cast<int>(iconX[index]);
  item.top = static_cast<int>(iconY[index]);
  item.right = item.left + kIconSide;
  item.bottom = item.top + kIconSide;
  CopyField(item.model, terminal.model);
  CopyField(item.sn, terminal.sn);
  CopyField(item.alias, terminal.alias);
  item.terminalIndex = index;
  const auto services = static_cast<intptr_t>(terminal.services.size());
  item.serviceIndex = serviceIndex >= 0 && services > 0 ? static_cast<int>(std::min<intptr_t>(serviceIndex, INT32_MAX)) : -1;
  if (serviceIndex >= 0 && serviceIndex < services && ServiceTypeRequested()) {
    const ST_ServiceEntry& shown = terminal.services[static_cast<size_t>(serviceIndex)];
    CopyField(item.serviceId, shown.serviceId);
    CopyField(item.packageName, shown.packageName);
    CopyField(item.serviceType, shown.serviceType);
  }
  item.visible = true;
  item.online = IsTerminalOnline(terminal, tb::NowMillis());
  return item;
}

void TerminalRadar::rebuild() {
  Hold hold(g_csDiscoveryLists);
  g_radarItems.clear();
  const int listed = static_cast<int>(g_discoveryList.size());
  g_radarItemCount = listed;
  for (int j = 0; j < listed && j < static_cast<int>(kMaxRadarItems); ++j)
    g_radarItems.push_back(makeItem(g_discoveryList[static_cast<size_t>(j)], j, listed, 0));
}

void TerminalRadar::merge(intptr_t wParam, const ST_TerminalInfo* record) {
  if (wParam == kTerminalListChanged) {
    rebuild();
    return;
  }
  if (record == nullptr) {
    LogPrintf("pstRspTcp == NULL\n");
    return;
  }
  Hold hold(g_csDiscoveryLists);
  for (const ST_TerminalInfo& listed : g_discoveryList) {
    if (Same(listed.sn, record->sn, sizeof listed.sn) && Same(listed.model, record->model, sizeof listed.model) &&
        SameFirstService(listed, *record)) {
      const ST_ServiceEntry& first = FirstService(*record);
      // The full-width colon of the log line, in the register's Chinese code page.
      LogPrintf("\nRepeated service\xA3\xBA%s, %s, %s\n", std::string(tb::FieldView(record->sn)).c_str(),
                std::string(tb::FieldView(first.serviceId)).c_str(),
                std::string(tb::FieldView(first.packageName)).c_str());
      return;
    }
  }
  g_discoveryList.push_back(*record);
  const int listed = static_cast<int>(g_discoveryList.size());
  const int slot = listed - 1;
  g_radarItemCount = slot;
  const int items = static_cast<int>(g_radarItems.size());
  // Items left over from terminals that have gone are hidden until the next rebuild.
  for (int i = slot; i < items; ++i) {
    ST_RadarItem& stale = g_radarItems[static_cast<size_t>(i)];
    stale = ST_RadarItem{};
    stale.terminalIndex = i;
    stale.serviceIndex = -1;
  }
  const int kept = std::min({slot, static_cast<int>(kMaxRadarItems), items});
  for (int i = 0; i < kept; ++i) {
    ST_RadarItem& item = g_radarItems[static_cast<size_t>(i)];
    place(i, listed);
    item.left = static_cast<int>(iconX[i]);
    item.top = static_cast<int>(iconY[i]);
    item.right = item.left + kIconSide;
    item.bottom = item.top + kIconSide;
  }
  if (slot >= static_cast<int>(kMaxRadarItems)) return;
  ST_RadarItem item = makeItem(g_discoveryList.back(), slot, listed, wParam);
  // The new terminal's item takes index slot, so item i keeps showing terminal i.
  if (slot < items) g_radarItems[static_cast<size_t>(slot)] = item;
  else g_radarItems.push_back(item);
  g_radarItemCount = listed;
}
