// The preferred-terminal page (CPreferedTerminalDlg), opened from the services manager in
// designated mode: the discovered terminals as a drag-scrolled list of radio rows. A row click
// makes that terminal the preferred one at once; Save makes the checked row's terminal the
// preferred one; Cancel leaves what a row click already did.
#pragma once

#include <string>
#include <vector>

#include "ui/owner_drawn_page.h"
#include "ui/pages/drag_scrolled_list.h"
#include "ui/pages/terminal_list_row.h"


class CPreferedTerminalDlg : public tb::ui::OwnerDrawnPage {
 public:
  CPreferedTerminalDlg();

  const std::vector<ST_TerminalListRow>& rows() const { return rows_; }
  const tb::ui::DragScrolledList& list() const { return list_; }

 protected:
  void layoutPage() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void LoadDiscoveredTerminals();
  void DrawList();
  void onRelease(tb::ui::Point point);
  int rowUnder(tb::ui::Point point) const;

  tb::ui::Rect card_;
  tb::ui::Rect save_;
  tb::ui::Rect cancel_;
  std::vector<ST_TerminalListRow> rows_;
  tb::ui::DragScrolledList list_;
};

// Runs the page modally on the calling thread; IDCANCEL, or -1 when it cannot open.
int RunPreferredTerminalPage();
