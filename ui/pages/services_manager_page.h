// The services manager page (CServicesManagerDlg), opened from the settings menu: the remember
// mode, the preferred terminal, the five service categories and the clearing of remembered
// options. Runs modally on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
#pragma once

#include "ui/owner_drawn_page.h"

int RunServicesManagerPage();

class CServicesManagerDlg : public tb::ui::OwnerDrawnPage {
 public:
  CServicesManagerDlg();

  // The rows in page coordinates; an absent row is empty (0, 0, 0, 0).
  enum Row { kRememberMode, kPreferredTerminal, kDescription, kFinancial, kDevice, kSystem, kAdministrative,
             kGeneral, kClear, kRowCount };
  const tb::ui::Rect& row(Row which) const { return rows_[which]; }

 protected:
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void onRelease(tb::ui::Point point);
  // Runs a page above this one (idle close paused), then lays out and draws this one anew.
  void runAboveAndRedraw(int (*run)());

  tb::ui::Rect rows_[kRowCount];
};
