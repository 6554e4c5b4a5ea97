// The remember-mode page (CRememberModeDlg), opened from the services manager: two radio rows,
// "Flexible Selection" and "Prefer the Designated Terminal". A click on a row switches the mode at
// once (ui/pages/remember_choices.h) and the page stays open until its close box, Esc or the
// idle close.
#pragma once

#include "ui/owner_drawn_page.h"

class CRememberModeDlg : public tb::ui::OwnerDrawnPage {
 public:
  CRememberModeDlg();

 protected:
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void onRelease(tb::ui::Point point);

  tb::ui::Rect flexibleRow_;
  tb::ui::Rect designatedRow_;
};

// Runs the page modally on the calling thread; IDCANCEL, or -1 when it cannot open.
int RunRememberModePage();
