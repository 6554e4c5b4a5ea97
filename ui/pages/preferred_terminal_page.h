// The preferred-terminal page (CPreferedTerminalDlg), opened from the services manager in
// designated mode: the discovered terminals as a drag-scrolled list of radio rows. A row click
// makes that terminal the preferred one at once; Save makes the checked row's terminal the
// preferred one; Cancel leaves what a row click already did.
#pragma once

#include <string>
#include <vector>

#include "ui/pages/list_page.h"
#include "ui/pages/terminal_list_row.h"


class CPreferedTerminalDlg : public tb::ui::ListPage {
 public:
  CPreferedTerminalDlg();

  const std::vector<ST_TerminalListRow>& rows() const { return rows_; }

 protected:
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;

 private:
  void LoadDiscoveredTerminals();
  void DrawList();
  void onClick(tb::ui::Point point) override;

  tb::ui::Rect card_;
  tb::ui::Rect save_;
  tb::ui::Rect cancel_;
  std::vector<ST_TerminalListRow> rows_;
};

// Runs the page modally on the calling thread; IDCANCEL, or -1 when it cannot open.
int RunPreferredTerminalPage();
