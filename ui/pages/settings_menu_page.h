// The settings menu (CSettingsDlg), opened by the selection window's settings icon: four rows,
// each running one settings page modally above it.
#pragma once

#include "ui/owner_drawn_page.h"

class CSettingsDlg : public tb::ui::OwnerDrawnPage {
 public:
  CSettingsDlg();

  // Row i (from 0) of a page of side s: (20, 20 + 70i)-(s - 40, 70 + 70i).
  static tb::ui::Rect RowRect(int side, int index);

 protected:
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void OnLButtonUp(tb::ui::Point point);
};

// Runs the settings menu on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
int RunSettingsMenuPage();

// Makes the selection window's settings icon open the settings menu.
void InstallSettingsPages();
