#include "ui/pages/whitelist_manager_page.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "resources/resource_ids.h"
#include "runtime/log.h"
#include "store/device_whitelist.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/settings_page_look.h"

using namespace tb::ui;
using namespace tb::resources;

namespace {

constexpr int kCheckBoxSide = 29;
constexpr double kRowTextSize = 14;

// The serial numbers of table discovered_terminal, in table order; empty when it cannot be read.
std::vector<std::string> DiscoveredSerialNumbers() {
  std::vector<std::string> serialNumbers;
  char** table = nullptr;
  int rows = 0;
  int columns = 0;
  if (CTerminalDB::GetInstance()->SelectAllDiscoverTerminal(&table, &rows, &columns) != 0 || table == nullptr) {
    LogPrintf("Whitelist page: the discovered terminals cannot be read\n");
    return serialNumbers;
  }
  int snColumn = -1;
  for (int c = 0; c < columns; ++c) {
    if (table[c] != nullptr && std::strcmp(table[c], "sn") == 0) snColumn = c;
  }
  for (int r = 1; snColumn >= 0 && r <= rows; ++r) {
    const char* sn = table[r * columns + snColumn];
    serialNumbers.emplace_back(sn != nullptr ? sn : "");
  }
  sqlite3_free_table(table);
  return serialNumbers;
}

bool HasDeviceAccessRow(const std::string& sn) {
  char key[64] = {};
  tb::CopyText(key, sn);
  char alias[64] = {}, model[64] = {}, address[64] = {}, time[32] = {};
  return CSettingDB::GetInstance()->SelectDeviceAccessFromSN({key, sizeof key}, {alias, sizeof alias},
                                                             {model, sizeof model}, {address, sizeof address},
                                                             {time, sizeof time}) == 0;
}

}  // namespace

CWhitelistDeviceManagerDlg::CWhitelistDeviceManagerDlg() : ListPage(" - Whitelist Device Manager") {}

CWhitelistDeviceManagerDlg::Layout CWhitelistDeviceManagerDlg::LayoutFor(int s) {
  const int a = (s - 120) / 2;
  // The list ends above the Save and Cancel texts at the card's foot.
  return Layout{Rect{20, 20, s - 40, 70}, Rect{20, 90, s - 40, s - 60}, Rect{30, 119, s - 70, s - 109},
                Rect{a, s - 99, a + 120, s - 70}, Rect{s - 160, s - 99, s - 40, s - 70}};
}

// Save's text is centred on its area, which is centred on the page.
int CWhitelistDeviceManagerDlg::SaveTextLeft() const {
  return TextLeftCentredIn("Save", kRowTextSize, false, layout_.save);
}

void CWhitelistDeviceManagerDlg::layoutPage() {
  layout_ = LayoutFor(pageRect().width());
  LoadRows();
  DrawList();
}

void CWhitelistDeviceManagerDlg::LoadRows() {
  rows_.clear();
  bool allowDeviceList = false;
  GetAllowDeviceList(&allowDeviceList);
  ChangeSettingOptions([&](ST_SettingOption& options) { options.allowDeviceList = allowDeviceList; });
  std::vector<std::string> allowed;
  const int listWidth = pageRect().width() - 60;
  for (const std::string& sn : DiscoveredSerialNumbers()) {
    if (sn.empty()) continue;
    const int top = kRowHeight * static_cast<int>(rows_.size());
    ST_TerminalListRow row;
    // Selected means allowed: the terminal has a device_access row.
    if (!MakeTerminalListRow(sn, Rect{10, top, listWidth - 10, top + 29}, HasDeviceAccessRow(sn), &row)) continue;
    if (row.selected) allowed.push_back(sn);
    rows_.push_back(row);
  }
  ReplaceWhiteDeviceList(allowed);
  list_.layout(layout_.listViewport, kRowHeight, static_cast<int>(rows_.size()), pageRect().height());
}

void CWhitelistDeviceManagerDlg::DrawList() {
  const int s = pageRect().width();
  Surface& image = list_.resetImage(s - 60);
  if (!image.valid()) return;
  Canvas canvas(image);
  canvas.fillRect(Rect{0, 0, image.width(), image.height()}, kColourCard);
  // Serial numbers sit level with their check boxes: the middle of a digit's ink on the box's
  // middle (a serial number is digits and capitals).
  Font font;
  const RectF digit = MakePageFont(kRowTextSize, false, font) ? canvas.measureInk("0", font) : RectF{};
  const int serialTop = static_cast<int>(std::lround(kCheckBoxSide / 2.0 - (digit.y + digit.height / 2)));
  for (const ST_TerminalListRow& row : rows_) {
    const int y = row.rect.top;
    DrawPng(canvas, row.selected ? kPictureCheckBoxChecked : kPictureCheckBoxUnchecked, 10, y, kCheckBoxSide,
            kCheckBoxSide);
    DrawPageText(canvas, row.sn, kRowTextSize, false, kColourBlack, 59, y + serialTop);
    canvas.drawLine(20, y + 34, row.rect.right - 10, y + 34, kColourSeparator, kSeparatorWidth);
  }
}

PageLook CWhitelistDeviceManagerDlg::look() {
  const Rect& switchRow = layout_.switchRow;
  CardLook list{layout_.listCard, {}, {list_.viewport()}};
  for (const auto& [text, left] : {std::pair{"Save", SaveTextLeft()}, std::pair{"Cancel", layout_.cancel.left}})
    list.inside.push_back(PageTextBox(text, kRowTextSize, false, left, layout_.save.top));
  return PageLook{{CardLook{switchRow, {}, {RowTextBox("Whitelist", 17, false, 30, switchRow),
                                            PictureAtRowEnd(kSwitchSize, switchRow)}},
                   list},
                  {}};
}

void CWhitelistDeviceManagerDlg::drawPage(Canvas& canvas) {
  const Rect& switchRow = layout_.switchRow;
  DrawPngInRect(canvas, kPictureCard, switchRow);
  const SizeF label = MeasurePageText(canvas, "Whitelist", 17, false);
  DrawPageText(canvas, "Whitelist", 17, false, kColourBlack, 30, static_cast<int>(20 + (50 - label.height) * 0.5));
  DrawSwitchAtRowEnd(canvas, SettingOptionsSnapshot().allowDeviceList, switchRow);
  DrawPngInRect(canvas, kPictureCard, layout_.listCard);
  list_.paintInto(canvas);
  DrawPageText(canvas, "Save", kRowTextSize, false, kColourBlue, SaveTextLeft(), layout_.save.top);
  DrawPageText(canvas, "Cancel", kRowTextSize, false, kColourBlue, layout_.cancel.left, layout_.cancel.top);
}

// A row takes a click only where the list shows it: inside the viewport and inside the row's own
// rectangle once the scroll offset is applied.
int CWhitelistDeviceManagerDlg::RowAt(Point point) const {
  if (!list_.viewport().contains(point)) return -1;
  const Point inList = list_.toList(point);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].visible && HitsRow(rows_[i].rect, inList)) return static_cast<int>(i);
  }
  return -1;
}

void CWhitelistDeviceManagerDlg::Save() {
  std::vector<std::string> allowed;
  std::vector<std::string> removed;
  for (const ST_TerminalListRow& row : rows_) (row.selected ? allowed : removed).emplace_back(row.sn);
  const int rc = SaveWhitelist(allowed, removed);
  if (rc != 0) LogPrintf("Whitelist page: saving the whitelist failed (%d)\n", rc);
}

void CWhitelistDeviceManagerDlg::onClick(Point point) {
  if (HitsRow(layout_.switchRow, point)) {
    const bool on = ChangeSettingOptions([](ST_SettingOption& options) {
      options.allowDeviceList = !options.allowDeviceList;
      return options.allowDeviceList;
    });
    const int rc = SetAllowDeviceList(on);
    if (rc != 0) LogPrintf("Whitelist page: storing the whitelist switch failed (%d)\n", rc);
  } else if (HitsRow(layout_.save, point)) {
    Save();
    onCancel();
    return;
  } else if (HitsRow(layout_.cancel, point)) {
    onCancel();
    return;
  } else if (const int row = RowAt(point); row >= 0) {
    rows_[static_cast<size_t>(row)].selected = !rows_[static_cast<size_t>(row)].selected;
    DrawList();
  } else {
    return;
  }
  renderPage();
}

int RunWhitelistManagerPage() {
  CWhitelistDeviceManagerDlg page;
  return page.runPage();
}
