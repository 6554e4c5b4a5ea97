/*
 * Keeps g_radarItems, the icons and their places, in step with g_discoveryList. merge takes in a
 * reported terminal, or calls rebuild when the whole list has changed; rebuild lays everything out
 * afresh or, while places are held, leaves each shown terminal in its slot and fills the gaps.
 * keys_ runs parallel to g_radarItems and recognises a terminal after the list has been reordered.
 * unsettled_ records that a fresh layout is due, which holdPlaces(false) then carries out. The
 * lists are shared with the window and are used under g_csDiscoveryLists, which the inner methods
 * expect their caller to hold.
 */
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

// The width bounds the comparison, so a field filled to its last byte without a terminator is not
// read past its end.
bool Same(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

// The first service of a terminal, all fields empty when it has none.
const ST_ServiceEntry& FirstService(const ST_TerminalInfo& terminal) {
  // The shared empty entry spares callers a test for terminals without services. Otherwise the
  // reference points into the terminal's own list and is good only while that list is unchanged.
  static const ST_ServiceEntry kNone{};
  return terminal.services.empty() ? kNone : terminal.services.front();
}

// Two terminals without any service count as equal here, since both yield the empty entry.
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

// What tells listed terminals apart: serial number, model and first service.
std::string TerminalKey(const ST_TerminalInfo& terminal) {
  const ST_ServiceEntry& first = FirstService(terminal);
  std::string key;
  for (std::string_view part : {tb::FieldView(terminal.sn), tb::FieldView(terminal.model), tb::FieldView(first.serviceType),
                                tb::FieldView(first.packageName), tb::FieldView(first.serviceId)}) {
    key += part;
    // The separator keeps "ab" + "c" apart from "a" + "bc". It also means that no terminal has an
    // empty key, even with all its fields empty, so an empty key can stand for a hole.
    key += '\x1F';
  }
  return key;
}

// An item that shows nothing: hidden, its texts empty (a hole, or left over from a terminal
// that went).
void MakeHole(ST_RadarItem& item, int slot) {
  // The key is not touched here: callers clear the matching entry of keys_ or the hole would still
  // be taken for its old terminal.
  item = ST_RadarItem{};
  item.terminalIndex = slot;
  item.serviceIndex = -1;
}

bool ServiceTypeRequested() {
  char serviceType[sizeof g_currentServiceType] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  return serviceType[0] != '\0';
}

}  // namespace

RadarPosition RadarSlotPosition(int slot, int listed, int width, int height) {
  // Slot 0 lies left of the centre point and the following slots go round by equal angles. On a
  // page of 800 by 600 the centre is (370, 250) and slot 0 lands at (170, 250).
  const int cx = width / 2 - 30;
  const int cy = height / 2 - 50;
  // Ten per ring replaces a count of zero, which would divide by zero. Slot 12 would then be on
  // ring 1, with radius 320.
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
  // Reading stops at the first character that is not a digit, so "-12x" gives -12 and text without
  // digits gives 0.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Tested before multiplying: up to this limit, ten times the value plus 9 still fits in 64
    // bits.
    if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturates
    value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

bool IsTerminalOnline(const ST_TerminalInfo& terminal, int64_t now) {
  const int64_t heard = ParseTimeText(std::string(tb::FieldView(terminal.time)).c_str());
  const int64_t age = now - heard;
  // Heard 1 to 14999 ms ago is online outright. At exactly 15000 ms, at 0, or with a time ahead of
  // the clock, the communication field decides, and from 15001 ms the terminal is offline. An
  // empty time reads as 0 and so gives a very large age.
  if (age >= 1 && age <= 14999) return true;
  const std::string_view communication = tb::FieldView(terminal.isCommunicationDevice);
  return age <= 15000 && (communication.empty() || communication == "1" || communication == "true");
}

std::string ShortSerialLabel(const char* sn) {
  // Up to six characters are shown whole, so "123456" gives "(123456)". Longer ones keep the last
  // four: "12345678" gives "(*-5678)". Null gives "()".
  const std::string text = tb::ui::NarrowToUtf8(sn != nullptr ? sn : "");
  // Character starts (UTF-8 sequences count as one character).
  std::vector<size_t> starts;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so the cut below cannot fall
  // inside one.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= 6) return "(" + text + ")";
  return "(*-" + text.substr(starts[starts.size() - 4]) + ")";
}

void TakeTerminalFields(const ST_TerminalInfo& from, ST_TerminalInfo& to) {
  // The signature belongs to the target and is saved across the whole-record assignment. The
  // services are left empty for the caller to add the one it wants.
  char signature[sizeof to.signature];
  std::memcpy(signature, to.signature, sizeof signature);
  to = from;
  std::memcpy(to.signature, signature, sizeof signature);
  to.services.clear();
}

void TerminalRadar::setPage(int width, int height) {
  // Only the size is stored; icons already placed stay where they are until they are next laid
  // out.
  width_ = width;
  height_ = height;
}

// The index is not checked here. Callers keep it below kMaxRadarItems.
void TerminalRadar::place(int index, int listed) {
  const RadarPosition p = RadarSlotPosition(index, listed, width_, height_);
  iconX[index] = p.x;
  iconY[index] = p.y;
}

ST_RadarItem TerminalRadar::makeItem(const ST_TerminalInfo& terminal, int index, int listed, intptr_t serviceIndex) {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  ST_RadarItem item{};
  // This overwrites the slot's stored place, which is why putInFreeSlot saves a hole's coordinates
  // before calling makeItem.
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
  // An index beyond the service list is kept, not rejected, so readers must check it against the
  // list. A negative one, or a terminal without services, gives -1.
  item.serviceIndex = serviceIndex >= 0 && services > 0 ? static_cast<int>(std::min<intptr_t>(serviceIndex, INT32_MAX)) : -1;
  // The service texts are filled in only while a service type is requested; otherwise they stay
  // empty although serviceIndex is set.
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
  if (hold_) keepPlaces();
  else layOut();
}

void TerminalRadar::layOut() {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  g_radarItems.clear();
  keys_.clear();
  const int listed = static_cast<int>(g_discoveryList.size());
  // The count covers the whole list, while items are made only up to kMaxRadarItems, so it may
  // exceed the size of g_radarItems.
  g_radarItemCount = listed;
  for (int j = 0; j < listed && j < static_cast<int>(kMaxRadarItems); ++j) {
    g_radarItems.push_back(makeItem(g_discoveryList[static_cast<size_t>(j)], j, listed, 0));
    keys_.push_back(TerminalKey(g_discoveryList[static_cast<size_t>(j)]));
  }
  unsettled_ = false;
}

void TerminalRadar::keepPlaces() {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  // Slots without a recorded key get an empty one and so become holes below, where they can be
  // filled again.
  keys_.resize(g_radarItems.size());
  const int listed = static_cast<int>(g_discoveryList.size());
  std::vector<bool> shown(static_cast<size_t>(listed), false);
  for (size_t slot = 0; slot < g_radarItems.size(); ++slot) {
    ST_RadarItem& item = g_radarItems[slot];
    // If A, B, C are shown and B goes, slot 0 keeps A, slot 1 becomes a hole, and slot 2 keeps C
    // with its terminalIndex changed from 2 to 1. A new D would then take slot 1.
    const int terminal = item.visible ? terminalShownAt(static_cast<int>(slot)) : -1;
    if (terminal < 0) {
      MakeHole(item, static_cast<int>(slot));
      keys_[slot].clear();
      continue;
    }
    item.terminalIndex = terminal;
    shown[static_cast<size_t>(terminal)] = true;
  }
  // Terminals not yet shown fill the free slots in list order, and the loop stops at the first
  // that finds none.
  for (int j = 0; j < listed; ++j)
    if (!shown[static_cast<size_t>(j)] && !putInFreeSlot(j, 0)) break;
  if (std::any_of(g_radarItems.begin(), g_radarItems.end(), [](const ST_RadarItem& i) { return !i.visible; }))
    unsettled_ = true;
  g_radarItemCount = listed;
}

bool TerminalRadar::putInFreeSlot(int terminal, intptr_t serviceIndex) {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  keys_.resize(g_radarItems.size());
  // The lowest hidden slot is taken, or a new one at the end. False means that all kMaxRadarItems
  // slots are in use.
  size_t slot = 0;
  while (slot < g_radarItems.size() && g_radarItems[slot].visible) ++slot;
  if (slot >= kMaxRadarItems) return false;
  const ST_TerminalInfo& shown = g_discoveryList[static_cast<size_t>(terminal)];
  const bool hole = slot < g_radarItems.size();
  // A hole keeps the place it had; a slot at the end takes its own place without moving the
  // others (they are spread out again once the places are let go).
  const double x = hole ? iconX[slot] : 0, y = hole ? iconY[slot] : 0;
  // Passing slot + 1 as the count puts an added slot on the first ring: slot 3 is placed as the
  // last of four, at 270 degrees.
  ST_RadarItem item = makeItem(shown, static_cast<int>(slot), static_cast<int>(slot) + 1, serviceIndex);
  if (hole) {
    iconX[slot] = x;
    iconY[slot] = y;
    item.left = static_cast<int>(x);
    item.top = static_cast<int>(y);
    item.right = item.left + kIconSide;
    item.bottom = item.top + kIconSide;
  }
  // makeItem recorded the slot as the terminal index, but with places held the two can differ.
  item.terminalIndex = terminal;
  if (hole) {
    g_radarItems[slot] = item;
    keys_[slot] = TerminalKey(shown);
  } else {
    g_radarItems.push_back(item);
    keys_.push_back(TerminalKey(shown));
  }
  // Set even when a hole was filled, so that letting go of the places always ends in an even
  // layout.
  unsettled_ = true;
  return true;
}

void TerminalRadar::holdPlaces(bool hold) {
  // hold_ changes first, so the rebuild that follows takes the fresh layout and not the held one.
  // It takes the lock itself.
  hold_ = hold;
  if (!hold && unsettled_) rebuild();
}

int TerminalRadar::terminalShownAt(int slot) const {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  if (slot < 0 || static_cast<size_t>(slot) >= g_radarItems.size() || !g_radarItems[static_cast<size_t>(slot)].visible)
    return -1;
  const std::string key = slotKey(slot);
  if (key.empty()) return -1;
  // The stored index is tried first and trusted only if the key there still matches. Otherwise the
  // list is searched, and -1 means that the terminal has gone.
  const int at = g_radarItems[static_cast<size_t>(slot)].terminalIndex;
  if (at >= 0 && static_cast<size_t>(at) < g_discoveryList.size() &&
      TerminalKey(g_discoveryList[static_cast<size_t>(at)]) == key)
    return at;
  for (size_t j = 0; j < g_discoveryList.size(); ++j)
    if (TerminalKey(g_discoveryList[j]) == key) return static_cast<int>(j);
  return -1;
}

std::string TerminalRadar::slotKey(int slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < keys_.size() ? keys_[static_cast<size_t>(slot)] : std::string();
}

int TerminalRadar::slotShowing(const std::string& key) const {
  TB_ASSERT_HELD(g_csDiscoveryLists);
  // Holes have empty keys, so searching for an empty key would not identify any terminal.
  if (key.empty()) return -1;
  for (size_t slot = 0; slot < keys_.size() && slot < g_radarItems.size(); ++slot)
    if (keys_[slot] == key && g_radarItems[slot].visible) return static_cast<int>(slot);
  return -1;
}

void TerminalRadar::merge(intptr_t wParam, const ST_TerminalInfo* record) {
  // wParam has two uses: this marker, or else the index of the service that the new terminal's
  // icon shows.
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
    // A repeat needs the same serial number, model and first service, the same parts as
    // TerminalKey. One terminal reported with a different first service is therefore listed again.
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
  keys_.resize(g_radarItems.size());
  const bool holes = std::any_of(g_radarItems.begin(), g_radarItems.end(), [](const ST_RadarItem& i) { return !i.visible; });
  // If no slot is free, the terminal still stays in g_discoveryList and can get an icon at a later
  // rebuild.
  if (hold_) {
    // Nothing already shown moves: the new terminal takes a free slot.
    putInFreeSlot(slot, wParam);
    g_radarItemCount = listed;
    return;
  }
  if (unsettled_ && holes) {
    // The places were let go with holes left: all is laid out afresh, the new one showing its
    // own service.
    layOut();
    if (slot < static_cast<int>(kMaxRadarItems))
      g_radarItems[static_cast<size_t>(slot)] = makeItem(g_discoveryList.back(), slot, listed, wParam);
    return;
  }
  g_radarItemCount = slot;
  const int items = static_cast<int>(g_radarItems.size());
  // Items left over from terminals that have gone are hidden until the next rebuild.
  for (int i = slot; i < items; ++i) {
    // With 5 items and 3 terminals listed after the append, slot is 2: items 2 to 4 are hidden and
    // the new terminal then takes item 2.
    MakeHole(g_radarItems[static_cast<size_t>(i)], i);
    keys_[static_cast<size_t>(i)].clear();
  }
  const int kept = std::min({slot, static_cast<int>(kMaxRadarItems), items});
  // The icons already there are spread for the new count: going from 3 to 4 terminals narrows the
  // step from 120 to 90 degrees.
  for (int i = 0; i < kept; ++i) {
    ST_RadarItem& item = g_radarItems[static_cast<size_t>(i)];
    place(i, listed);
    item.left = static_cast<int>(iconX[i]);
    item.top = static_cast<int>(iconY[i]);
    item.right = item.left + kIconSide;
    item.bottom = item.top + kIconSide;
  }
  // Past the limit the terminal stays listed but gets no icon.
  if (slot >= static_cast<int>(kMaxRadarItems)) return;
  ST_RadarItem item = makeItem(g_discoveryList.back(), slot, listed, wParam);
  // The new terminal's item takes index slot, so item i keeps showing terminal i.
  if (slot < items) {
    g_radarItems[static_cast<size_t>(slot)] = item;
    keys_[static_cast<size_t>(slot)] = TerminalKey(g_discoveryList.back());
  } else {
    g_radarItems.push_back(item);
    // The key list grows with the items, so that both keep the same length and one index serves
    // for both.
    keys_.resize(g_radarItems.size());
    keys_.back() = TerminalKey(g_discoveryList.back());
  }
  g_radarItemCount = listed;
}
