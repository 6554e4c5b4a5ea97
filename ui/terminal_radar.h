// The selection window's view of the discovered terminals: where each listed terminal sits on
// the radar, whether it shows online, and the window's intake of reported terminals into the
// lists of runtime/discovery_lists.h (g_discoveryList, g_radarItems, g_radarItemCount).
//
// Item i of g_radarItems shows terminal i of g_discoveryList; at most 100 are laid out. Every
// access to the lists here holds g_csDiscoveryLists, and nothing here sends a message or waits
// while holding it.
#pragma once

#include <cstdint>
#include <string>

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

  // Lays out the first 100 listed terminals again, each showing its first service.
  void rebuild();
  // A reported terminal (wParam -2 rebuilds; 0 or more: the service to show; below 0: none).
  void merge(intptr_t wParam, const ST_TerminalInfo* record);

  // Exact corners of each item, turned a little every frame (kept here between frames).
  double iconX[kMaxRadarItems] = {};
  double iconY[kMaxRadarItems] = {};

 private:
  // Fills an item from terminal index. Runs under g_csDiscoveryLists.
  ST_RadarItem makeItem(const ST_TerminalInfo& terminal, int index, int listed, intptr_t serviceIndex);
  void place(int index, int listed);

  int width_ = 0, height_ = 0;
};
