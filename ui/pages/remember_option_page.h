// The remember-option page (CRememberOptionDlg), opened by the category page for one service
// type: the terminal services offering it as a drag-scrolled list of radio rows, the remembered
// one checked. A row click only checks it; Save remembers the checked service for the type,
// "Forget it" forgets the checked one, Cancel leaves. A type with exactly one offer is remembered
// as soon as the page opens. What it remembers is written into the calling category row too.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"
#include "ui/pages/radio_list_page.h"

// One row of the list, in list coordinates.
struct ST_ServiceOptionRow {
  tb::ui::Rect rect;
  std::string sn;
  std::string packageName;
  std::string serviceId;
  bool selected = false;
};

class CRememberOptionDlg : public tb::ui::RadioListPage<ST_ServiceOptionRow> {
 public:
  CRememberOptionDlg();

  // The calling row's index in g_categoryServiceRows and the service type (kept to 63
  // characters); before the page runs.
  void SetServiceType(int index, const char* serviceType);

 protected:
  bool onInitDialog() override;
  // The terminal services offering the type, the remembered one checked.
  void loadRows() override;
  void DrawList() override;
  void saveRow(const ST_ServiceOptionRow& row) override;
  // "Forget it".
  void onOwnButton() override;

 private:
  // The calling category row takes (or, with empty texts, loses) its target.
  void setCallerTarget(const std::string& sn, const std::string& name) const;

  int callerIndex_ = -1;
  std::string serviceType_;
};
