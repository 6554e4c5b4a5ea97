// The remember-option page (CRememberOptionDlg), opened by the category page for one service
// type: the terminal services offering it as a drag-scrolled list of radio rows, the remembered
// one checked. A row click only checks it; Save remembers the checked service for the type,
// "Forget it" forgets the checked one, Cancel leaves. A type with exactly one offer is remembered
// as soon as the page opens. What it remembers is written into the calling category row too.
#pragma once

#include <string>
#include <vector>

#include "ui/pages/list_page.h"

// One row of the list, in list coordinates.
struct ST_ServiceOptionRow {
  tb::ui::Rect rect;
  std::string sn;
  std::string packageName;
  std::string serviceId;
  bool selected = false;
};

class CRememberOptionDlg : public tb::ui::ListPage {
 public:
  CRememberOptionDlg();

  // The calling row's index in g_categoryServiceRows and the service type (kept to 63
  // characters); before the page runs.
  void SetServiceType(int index, const char* serviceType);

  const std::vector<ST_ServiceOptionRow>& rows() const { return rows_; }

 protected:
  bool onInitDialog() override;
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;

 private:
  void LoadServiceTerminals();
  void DrawList();
  void onClick(tb::ui::Point point) override;
  // The calling category row takes (or, with empty texts, loses) its target.
  void setCallerTarget(const std::string& sn, const std::string& name) const;

  tb::ui::Rect card_;
  tb::ui::Rect forget_;
  tb::ui::Rect save_;
  tb::ui::Rect cancel_;
  int callerIndex_ = -1;
  std::string serviceType_;
  std::vector<ST_ServiceOptionRow> rows_;
};
