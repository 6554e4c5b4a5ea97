#include "ui/pages/preferred_terminal_page.h"

#include <string>

#include "platform/ui/window.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/service_page_parts.h"

using namespace tb::ui;
using namespace tb::ui::service_pages;

PreferredTerminalPage::PreferredTerminalPage() : RadioListPage(" - Discovered Devices", nullptr) {}

void PreferredTerminalPage::loadRows() {
  rows_.clear();
  const std::string preferred = remember::CurrentRememberView().preferred;
  tb::store::ResultTable table;
  // A failed read shows an empty list, as an empty table does.
  if (CTerminalDB::GetInstance()->QueryTable("SELECT sn FROM discovered_terminal;", {}, table) != 0) return;
  for (int r = 0; r < table.rows(); ++r) {
    const std::string sn = table.cell(r, 0);
    if (sn.empty()) continue;
    ST_TerminalListRow row;
    if (MakeTerminalListRow(sn, rowRect(static_cast<int>(rows_.size())), !preferred.empty() && sn == preferred, &row))
      rows_.push_back(row);
  }
}

void PreferredTerminalPage::DrawList() {
  Surface& image = list_.resetImage(card().width());
  Canvas canvas(image);
  canvas.fillRect(Rect{0, 0, image.width(), image.height()}, kColourCard);
  for (const ST_TerminalListRow& row : rows_) {
    const int y = row.rect.top;
    DrawRadio(canvas, row.selected, row.rect.left, y);
    DrawTextString(canvas, row.sn, kTextSize, 0, kColourBlack, row.rect.left + kTextLeft, y, 0, 0);
    DrawSeparator(canvas, row.rect.left + 10, row.rect.right - 10, y + kSeparatorDrop);
  }
}

void PreferredTerminalPage::saveRow(const ST_TerminalListRow& row) { remember::ChoosePreferredTerminal(row.sn); }

void PreferredTerminalPage::rowChecked(const ST_TerminalListRow& row) { remember::ChoosePreferredTerminal(row.sn); }

int RunPreferredTerminalPage() {
  PreferredTerminalPage page;
  return page.runPage();
}
