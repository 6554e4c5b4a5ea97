// The category page (CCategoryDisplayDlg), opened from the services manager for the category in
// g_currentServiceCategory: the service types the known terminals offer in that category, each
// with its remembered default target and the number of offers, as a drag-scrolled list. A row
// opens the remember-option page of its service type. In the designated view only what the
// preferred terminal offers is listed.
#pragma once

#include <string>
#include <vector>

#include "ui/pages/list_page.h"

// The category the services manager opens: "FINANCIAL", "DEVICE", "SYSTEM", "ADMINISTRATIVE" or
// "GENERAL". Window thread only.
extern char g_currentServiceCategory[64];

class CCategoryDisplayDlg : public tb::ui::ListPage {
 public:
  CCategoryDisplayDlg();

  // The rows themselves are g_categoryServiceRows (runtime/process_objects.h), rebuilt each time
  // the page opens; the option page writes the chosen target into the row it was opened for.

 protected:
  bool onInitDialog() override;
  void layoutPage() override;
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;

 private:
  void LoadServiceRows();
  void DrawServiceList();
  void onClick(tb::ui::Point point) override;

  tb::ui::Rect HeadingBox() const;
  tb::ui::Rect card_;
  std::vector<std::string> serviceTypes_;  // parallel to g_categoryServiceRows
};

// The page title of a category ("Lumarex Connect - Other Service" for a name it does not know).
std::string CategoryPageTitle(const char* category);

// Runs the page modally on the calling thread; IDCANCEL, or -1 when it cannot open.
int RunCategoryDisplayPage();
