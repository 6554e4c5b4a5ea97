// The whitelist manager page (CWhitelistDeviceManagerDlg): every discovered terminal with a check
// box saying whether it is on the device whitelist, and the switch that turns the whitelist on.
// The switch is stored at once; the check marks only with Save.
#pragma once

#include <vector>

#include "ui/pages/list_page.h"
#include "ui/pages/terminal_list_row.h"

class CWhitelistDeviceManagerDlg : public tb::ui::ListPage {
 public:

  static constexpr int kRowHeight = 39;

  // The areas of a page of side s.
  struct Layout {
    tb::ui::Rect switchRow, listCard, listViewport, save, cancel;
  };
  static Layout LayoutFor(int side);

  CWhitelistDeviceManagerDlg();

  const std::vector<ST_TerminalListRow>& rows() const { return rows_; }
  int scrollY() const { return list_.scrollY(); }

  // Lists every discovered terminal (one with an empty or over-long serial number is left out)
  // and rebuilds the in-memory whitelist from their device_access rows.
  void LoadRows();
  void DrawList();

 protected:
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;

 private:
  void onClick(tb::ui::Point point) override;
  int SaveTextLeft() const;
  void Save();
  int RowAt(tb::ui::Point point) const;

  Layout layout_;
  std::vector<ST_TerminalListRow> rows_;
};

// Runs the page on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
int RunWhitelistManagerPage();
