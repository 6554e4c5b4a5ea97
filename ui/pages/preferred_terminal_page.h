// The preferred-terminal page (PreferredTerminalPage), opened from the services manager in
// designated mode: the discovered terminals as a drag-scrolled list of radio rows. A row click
// makes that terminal the preferred one at once; Save makes the checked row's terminal the
// preferred one; Cancel leaves what a row click already did.
#pragma once

#include "ui/pages/radio_list_page.h"
#include "ui/pages/terminal_list_row.h"

class PreferredTerminalPage : public tb::ui::RadioListPage<ST_TerminalListRow> {
 public:
  PreferredTerminalPage();

 protected:
  // The discovered terminals, the preferred one checked.
  void loadRows() override;
  void DrawList() override;
  void saveRow(const ST_TerminalListRow& row) override;
  void rowChecked(const ST_TerminalListRow& row) override;
};

// Runs the page modally on the calling thread; IDCANCEL, or -1 when it cannot open.
int RunPreferredTerminalPage();
