#include "ui/pages/settings_menu_page.h"

#include <array>

#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"
#include "ui/pages/connection_pages.h"
#include "ui/pages/preferences_page.h"
#include "ui/pages/services_manager_page.h"
#include "ui/pages/settings_page_look.h"
#include "ui/pages/whitelist_manager_page.h"
#include "ui/window_pages.h"

using namespace tb::ui;
using namespace tb::resources;

namespace {

struct MenuRow {
  const char* text;
  int (*run)();
};

constexpr std::array<MenuRow, 4> kMenuRows = {{
    {"Connection Setting", &RunConnectionSettingPage},
    {"Services Manager", &RunServicesManagerPage},
    {"Preferences", &RunPreferencesPage},
    {"Whitelist Device Manager", &RunWhitelistManagerPage},
}};

}  // namespace

CSettingsDlg::CSettingsDlg() : OwnerDrawnPage(" - Settings") {}

Rect CSettingsDlg::RowRect(int side, int index) { return Rect{20, 20 + 70 * index, side - 40, 70 + 70 * index}; }

PageLook CSettingsDlg::look() {
  const int side = pageRect().width();
  PageLook look;
  for (size_t i = 0; i < kMenuRows.size(); ++i) {
    const Rect row = RowRect(side, static_cast<int>(i));
    look.cards.push_back(CardLook{row, {}, {RowTextBox(kMenuRows[i].text, 14, false, row.left + 10, row),
                                            PictureAtRowEnd(kArrowSize, row)}});
  }
  return look;
}

void CSettingsDlg::drawPage(Canvas& canvas) {
  const int side = pageRect().width();
  for (size_t i = 0; i < kMenuRows.size(); ++i) {
    const Rect row = RowRect(side, static_cast<int>(i));
    DrawPngInRect(canvas, kPictureCard, row);
    DrawRowText(canvas, kMenuRows[i].text, 14, false, kColourBlue, row.left + 10, row);
    DrawPictureAtRowEnd(canvas, kPictureChevron, kArrowSize, row);
  }
}

void CSettingsDlg::OnLButtonUp(Point point) {
  const int side = pageRect().width();
  for (size_t i = 0; i < kMenuRows.size(); ++i) {
    if (!HitsRow(RowRect(side, static_cast<int>(i)), point)) continue;
    runAbove(kMenuRows[i].run);
    return;
  }
}

intptr_t CSettingsDlg::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    OnLButtonUp(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunSettingsMenuPage() {
  CSettingsDlg page;
  return page.runPage();
}

void InstallSettingsPages() { SetSettingsPagesRunner(&RunSettingsMenuPage); }
