#include "ui/pages/preferred_terminal_page.h"

#include "platform/ui/window.h"
#include "store/terminal_db.h"
#include <utility>

#include "ui/draw_helpers.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/service_page_parts.h"

using namespace tb::ui;
using namespace tb::ui::service_pages;

namespace {

constexpr int kRowHeight = 30;
constexpr int kRowLeft = 10;
constexpr int kRowDrawnHeight = 20;
constexpr int kSnLeft = 40;  // from the row's left edge
constexpr int kSeparatorDrop = 25;

}  // namespace

CPreferedTerminalDlg::CPreferedTerminalDlg() : ListPage(" - Discovered Devices") {}

void CPreferedTerminalDlg::layoutPage() {
  const int w = pageRect().width();
  const int h = pageRect().height();
  card_ = Rect{20, 20, w - 40, h - 60};
  save_ = Rect{(w - 120) / 2, h - 90, (w - 120) / 2 + 120, h - 70};
  cancel_ = Rect{w - 160, h - 90, w - 40, h - 70};
  LoadDiscoveredTerminals();
  // The list ends above the buttons at the card's foot.
  list_.layout(Rect{card_.left + 10, card_.top + 20, card_.right - 30, save_.top - 10}, kRowHeight,
               static_cast<int>(rows_.size()), h);
  DrawList();
}

void CPreferedTerminalDlg::LoadDiscoveredTerminals() {
  rows_.clear();
  const std::string preferred = remember::CurrentRememberView().preferred;
  tb::store::ResultTable table;
  // A failed read shows an empty list, as an empty table does.
  if (CTerminalDB::GetInstance()->QueryTable("SELECT sn FROM discovered_terminal;", {}, table) != 0) return;
  for (int r = 0; r < table.rows(); ++r) {
    const std::string sn = table.cell(r, 0);
    if (sn.empty()) continue;
    const int k = static_cast<int>(rows_.size());
    ST_TerminalListRow row;
    const Rect rect{kRowLeft, kRowHeight * k, card_.width() - kRowLeft, kRowHeight * k + kRowDrawnHeight};
    if (MakeTerminalListRow(sn, rect, !preferred.empty() && sn == preferred, &row)) rows_.push_back(row);
  }
}

void CPreferedTerminalDlg::DrawList() {
  Surface& image = list_.resetImage(card_.width());
  Canvas canvas(image);
  canvas.fillRect(Rect{0, 0, image.width(), image.height()}, kColourCard);
  for (const ST_TerminalListRow& row : rows_) {
    const int y = row.rect.top;
    DrawRadio(canvas, row.selected, row.rect.left, y);
    DrawTextString(canvas, row.sn, kTextSize, 0, kColourBlack, row.rect.left + kSnLeft, y, 0, 0);
    DrawSeparator(canvas, row.rect.left + 10, row.rect.right - 10, y + kSeparatorDrop);
  }
}

PageLook CPreferedTerminalDlg::look() {
  CardLook card{card_, {}, {list_.viewport()}};
  for (const auto& [text, box] : {std::pair{"Save", save_}, std::pair{"Cancel", cancel_}})
    card.inside.push_back(PageTextBox(text, kTextSize, false, box.left, box.top));
  return PageLook{{card}, {}};
}

void CPreferedTerminalDlg::drawPage(Canvas& canvas) {
  DrawPngInRect(canvas, kCardPicture, card_);
  list_.paintInto(canvas);
  DrawTextAtTopLeft(canvas, "Save", kColourBlue, save_);
  DrawTextAtTopLeft(canvas, "Cancel", kColourBlue, cancel_);
}

void CPreferedTerminalDlg::onClick(Point point) {
  if (Hits(save_, point)) {
    for (const ST_TerminalListRow& row : rows_) {
      if (!row.selected) continue;
      remember::ChoosePreferredTerminal(row.sn);
      break;
    }
    onCancel();
    return;
  }
  if (Hits(cancel_, point)) {
    onCancel();
    return;
  }
  const int hit = RowUnder(list_, rows_, point);
  if (hit < 0) return;
  for (ST_TerminalListRow& row : rows_) row.selected = false;
  rows_[static_cast<size_t>(hit)].selected = true;
  remember::ChoosePreferredTerminal(rows_[static_cast<size_t>(hit)].sn);
  DrawList();
  renderPage();
}

int RunPreferredTerminalPage() {
  CPreferedTerminalDlg page;
  return page.runPage();
}
