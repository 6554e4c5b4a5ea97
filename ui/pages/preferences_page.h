// The preferences page (CPreferencesDlg): the selection window's view (radar or list) and whether
// it shows the settings icon and the remember box. The view is kept in memory and saved with the
// window's local setting; the two show flags are stored at once.
#pragma once

#include "ui/owner_drawn_page.h"

class CPreferencesDlg : public tb::ui::OwnerDrawnPage {
 public:
  CPreferencesDlg();

  // The four areas of a page of side s, with a := (s - 120) / 2.
  struct Layout {
    tb::ui::Rect radarBox, listBox, settingsRow, rememberRow;
  };
  static Layout LayoutFor(int side);

 protected:
  void layoutPage() override;
  tb::ui::PageLook look() override;
  int IllustrationSide(int pictureY, int labelHeight) const;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void OnLButtonUp(tb::ui::Point point);
  Layout layout_;
};

// Runs the page on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
int RunPreferencesPage();
