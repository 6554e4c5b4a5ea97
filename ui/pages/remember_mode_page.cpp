/*
 * Two radio rows on one card switch the remember mode when the mouse button is released over them.
 * The page keeps no copy of the mode: drawPage asks CurrentRememberView every time, so a click
 * only has to apply the choice and call renderPage. The row rectangles set by layoutPage serve
 * look, drawPage and the click test alike, so it has to run before them.
 */
#include "ui/pages/remember_mode_page.h"

#include <utility>

#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/service_page_parts.h"

using namespace tb::ui;
using namespace tb::resources;
using namespace tb::ui::service_pages;

namespace {

constexpr int kRadioLeft = 10;  // from the row's left edge
constexpr int kTextLeft = 60;

}  // namespace

CRememberModeDlg::CRememberModeDlg() : OwnerDrawnPage(" - Remember Mode") {}

void CRememberModeDlg::layoutPage() {
  const int w = pageRect().width();
  // The card drawn behind the rows spans 20 to w - 40 across and 50 to 170 down, so it encloses
  // both rows and the gap of 20 between them. The rows end 60 short of its right edge, and a click
  // in that strip does nothing.
  flexibleRow_ = Rect{20, 50, w - 100, 100};
  designatedRow_ = Rect{20, 120, w - 100, 170};
}

PageLook CRememberModeDlg::look() {
  CardLook card{RectOf(20, 50, pageRect().width() - 60, 120), {}, {}};
  for (const auto& [row, text] : {std::pair{flexibleRow_, "Flexible Selection"},
                                  std::pair{designatedRow_, "Prefer the Designated Terminal"}}) {
    // Centred in the row: for the first one, 50 + (50 - 20) / 2 puts the radio's top at 65.
    // drawPage uses the same sum, so both must change together.
    card.inside.push_back(RectOf(row.left + kRadioLeft, row.top + (row.height() - kRadioSide) / 2, kRadioSide, kRadioSide));
    const SizeF size = MeasurePageTextSize(text, kTextSize, false);
    card.inside.push_back(PageTextBox(text, kTextSize, false, row.left + kTextLeft, row.top + (row.height() - size.height) / 2));
  }
  return PageLook{{card}, {}};
}

void CRememberModeDlg::drawPage(Canvas& canvas) {
  DrawPngInRect(canvas, kPictureCard, RectOf(20, 50, pageRect().width() - 60, 120));
  const bool designated = remember::CurrentRememberView().designatedMode;
  // Both checks come from one flag, so exactly one radio is drawn checked.
  const struct {
    const Rect& row;
    bool checked;
    const char* text;
  } rows[] = {
      {flexibleRow_, !designated, "Flexible Selection"},
      {designatedRow_, designated, "Prefer the Designated Terminal"},
  };
  for (const auto& row : rows) {
    DrawRadio(canvas, row.checked, row.row.left + kRadioLeft, row.row.top + (row.row.height() - kRadioSide) / 2);
    DrawTextFrom(canvas, row.text, kColourBlack, row.row.left + kTextLeft, row.row);
  }
}

void CRememberModeDlg::onRelease(Point point) {
  if (Hits(flexibleRow_, point)) {
    remember::ChooseFlexibleSelection();
  } else if (Hits(designatedRow_, point)) {
    remember::ChooseDesignatedMode();
  } else {
    return;
  }
  renderPage();
}

intptr_t CRememberModeDlg::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    onRelease(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunRememberModePage() {
  CRememberModeDlg page;
  return page.runPage();
}
