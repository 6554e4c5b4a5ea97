// One terminal of a page's list of discovered terminals (the preferred-terminal and whitelist
// pages), with its rectangle in list coordinates.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

struct ST_TerminalListRow {
  tb::ui::Rect rect;
  char sn[64];
  bool visible;  // true for every row built
  bool selected;
};

// A row for the terminal sn; false (logged, row unchanged) for a serial number too long for the
// row, which cut would name another terminal.
bool MakeTerminalListRow(const std::string& sn, const tb::ui::Rect& rect, bool selected, ST_TerminalListRow* row);
