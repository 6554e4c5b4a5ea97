// The selection window's view of the discovered terminals: where each listed terminal sits on
// the radar, whether it shows online, and the window's intake of reported terminals into the
// lists of runtime/discovery_lists.h (g_discoveryList, g_radarItems, g_radarItemCount).
//
// Item i of g_radarItems is the window's slot i: the place (radar position or list cell) where it
// shows terminal terminalIndex of g_discoveryList; at most 100 are laid out. While the cashier may
// be aiming (the window holds the places), a terminal that leaves leaves its slot as a hidden hole
// and a new one takes the first hole or goes at the end, so nothing moves under the pointer; once
// the places are let go the slots are laid out afresh, slot i showing terminal i. Every access to
// the lists here holds g_csDiscoveryLists, and nothing here sends a message or waits while
// holding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/discovery_lists.h"

// A slot's exact top-left corner on the radar of a page of width by height, for slot j of n
// listed terminals: the first sits 200 px left of the centre, the others follow clockwise.
struct RadarPosition {
  int x, y;
};
RadarPosition RadarSlotPosition(int slot, int listed, int width, int height);

// Online at now (ms since 1970) when heard from 1 to 14999 ms ago, or up to 15000 ms ago for a
// terminal whose isCommunicationDevice is empty, "1" or "true".
bool IsTerminalOnline(const ST_TerminalInfo& terminal, int64_t now);

// The decimal value of a time text as the C library reads it: leading digits, 0 when none.
int64_t ParseTimeText(const char* text);

// "(sn)", a serial number longer than 6 characters shown as "*-" and its last 4 characters.
std::string ShortSerialLabel(const char* sn);

// A listed terminal's fields as the current terminal takes them: the channel type and every text
// field but the signature (which stays), and no services.
void TakeTerminalFields(const ST_TerminalInfo& from, ST_TerminalInfo& to);

class TerminalRadar {
 public:
  // The page the radar is laid out on.
  void setPage(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Lays out the first 100 listed terminals again, each showing its first service; while the
  // places are held, keeps every shown terminal in its slot instead (see above).
  void rebuild();
  // A reported terminal (wParam -2 rebuilds; 0 or more: the service to show; below 0: none).
  void merge(intptr_t wParam, const ST_TerminalInfo* record);

  // Holding keeps the slots where they are; letting go while some slot is out of its fresh layout
  // (a hole, or a terminal put at the end) lays them all out again. Window thread.
  void holdPlaces(bool hold);
  bool holdingPlaces() const { return hold_; }
  bool unsettled() const { return unsettled_; }

  // The terminal the slot shows: its index in g_discoveryList, found by what the slot was filled
  // with (the list may have changed behind the slot); -1 for a hole or a terminal that left.
  // Runs under g_csDiscoveryLists.
  int terminalShownAt(int slot) const;
  // What identifies the terminal a slot shows ("" for a hole): serial number, model and first
  // service, as the intake tells terminals apart.
  std::string slotKey(int slot) const;
  // The slot showing the terminal key names, -1 when none does. Runs under g_csDiscoveryLists.
  int slotShowing(const std::string& key) const;

  // Exact corners of each item, turned a little every frame (kept here between frames).
  double iconX[kMaxRadarItems] = {};
  double iconY[kMaxRadarItems] = {};

 private:
  // Fills an item from terminal index. Runs under g_csDiscoveryLists.
  ST_RadarItem makeItem(const ST_TerminalInfo& terminal, int index, int listed, intptr_t serviceIndex);
  void place(int index, int listed);
  void layOut();        // under the lock: slot i shows terminal i
  void keepPlaces();    // under the lock: shown terminals keep their slots, the rest fill holes
  // Under the lock: terminal shown in the first hole, or at the end; false when no slot is left.
  bool putInFreeSlot(int terminal, intptr_t serviceIndex);

  int width_ = 0, height_ = 0;
  bool hold_ = false;
  bool unsettled_ = false;          // some slot is out of its fresh layout
  std::vector<std::string> keys_;   // slotKey of each slot, beside g_radarItems (window thread)
};
