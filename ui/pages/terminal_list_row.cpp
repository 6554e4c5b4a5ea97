#include "ui/pages/terminal_list_row.h"

#include "platform/text.h"
#include "runtime/log.h"

bool MakeTerminalListRow(const std::string& sn, const tb::ui::Rect& rect, bool selected, ST_TerminalListRow* row) {
  if (sn.size() >= sizeof row->sn) {
    LogPrintf("A serial number of %zu characters is left out of the list\n", sn.size());
    return false;
  }
  *row = ST_TerminalListRow{};
  row->rect = rect;
  tb::CopyText(row->sn, sn);
  row->visible = true;
  row->selected = selected;
  return true;
}
