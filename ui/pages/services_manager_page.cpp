/*
 * The page shows one of three arrangements, chosen in layoutPage from the remember mode and the
 * preferred terminal. layoutPage stores one rectangle per row in rows_, and look, drawPage and
 * onRelease all work from these; a row that is left out has an empty rectangle, which no click can
 * hit. Whatever may change the mode or the terminal must be followed by layoutPage and then
 * renderPage, or the drawing would combine the new mode with the old positions.
 */
#include "ui/pages/services_manager_page.h"

#include <iterator>

#include "platform/text.h"
#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"
#include "ui/pages/category_display_page.h"
#include "ui/pages/preferred_terminal_page.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/remember_mode_page.h"
#include "ui/pages/service_page_parts.h"

using namespace tb::ui;
using namespace tb::resources;
using namespace tb::ui::service_pages;

namespace {

constexpr int kTextLeft = 10;  // from the row's left edge
// A row's value text ends this far from the row's right edge, left of its chevron.
constexpr int kValueEnd = kCardInset + kChevronSide + 5;

// The row as far as what is drawn in it reaches: its card less the inset on the right.
Rect Within(const Rect& row) { return Rect{row.left, row.top, row.right - kCardInset, row.bottom}; }

// Gives the box of a text centred in its row by its measured height, for look to report where
// drawPage puts the label.
Rect TextBoxFrom(const char* text, int x, const Rect& row) {
  const SizeF size = MeasurePageTextSize(text, kTextSize, false);
  return PageTextBox(text, kTextSize, false, x, row.top + (row.height() - size.height) / 2);
}

// The five categories, in the order of their rows.
struct CategoryRow {
  CServicesManagerDlg::Row row;
  // The text handed to the category page through g_currentServiceCategory; label is what the user
  // sees.
  const char* category;
  const char* label;
};
// Financial has to stay first and General last: the card behind the categories is the union of
// those two rows, so another row moved outside them would fall off the card.
constexpr CategoryRow kCategoryRows[] = {
    {CServicesManagerDlg::kFinancial, "FINANCIAL", "Financial Service"},
    {CServicesManagerDlg::kDevice, "DEVICE", "Device Service"},
    {CServicesManagerDlg::kSystem, "SYSTEM", "System Service"},
    {CServicesManagerDlg::kAdministrative, "ADMINISTRATIVE", "Administrative Service"},
    {CServicesManagerDlg::kGeneral, "GENERAL", "General Service"},
};

// Tops of the rows below the remember-mode row (which is always at 20 .. 70), in each layout; -1
// leaves the row out. Every row but the description line is 50 high, that one 20.
struct RowTops {
  int preferred, description, firstCategory, clear;
};
// The categories start at 130 and follow every 70, so the fifth runs from 410 to 460 and the clear
// row can start at 480. In the designated layout everything is 70 lower to make room for the
// preferred-terminal row. Another category would need both clear tops moved down by kCategoryStep.
constexpr RowTops kFlexibleTops{-1, 90, 130, 480};
constexpr RowTops kDesignatedTops{90, 160, 200, 550};
// Designated mode without a terminal has no services to list, so the clear row moves up to where
// the categories would start.
constexpr RowTops kNoPreferredTops{90, 160, -1, 200};
constexpr int kRowHeight = 50;
constexpr int kDescriptionHeight = 20;
constexpr int kCategoryStep = 70;

}  // namespace

CServicesManagerDlg::CServicesManagerDlg() : OwnerDrawnPage(" - Services Manager") {}

void CServicesManagerDlg::layoutPage() {
  const remember::RememberView view = remember::CurrentRememberView();
  // In flexible mode a preferred terminal that is still stored has no effect on the layout.
  const RowTops& tops = !view.designatedMode ? kFlexibleTops : view.designatedView() ? kDesignatedTops : kNoPreferredTops;
  const int right = pageRect().width() - 40;
  // A negative top gives the empty rectangle that marks a row as left out.
  auto band = [right](int top, int height) { return top < 0 ? Rect{} : Rect{20, top, right, top + height}; };
  rows_[kRememberMode] = band(20, kRowHeight);
  rows_[kPreferredTerminal] = band(tops.preferred, kRowHeight);
  rows_[kDescription] = band(tops.description, kDescriptionHeight);
  for (size_t i = 0; i < std::size(kCategoryRows); ++i) {
    // The -1 is passed on as it is; adding the step to it would give the second category a top of
    // 69 and bring it back onto the page.
    const int top = tops.firstCategory < 0 ? -1 : tops.firstCategory + kCategoryStep * static_cast<int>(i);
    rows_[kCategoryRows[i].row] = band(top, kRowHeight);
  }
  rows_[kClear] = band(tops.clear, kRowHeight);
}

PageLook CServicesManagerDlg::look() {
  const remember::RememberView view = remember::CurrentRememberView();
  const Rect& mode = rows_[kRememberMode];
  const Rect& preferred = rows_[kPreferredTerminal];
  PageLook look;
  // In designated mode the two upper rows share one card, from 20 to 140; otherwise the card is
  // the mode row alone.
  CardLook modeCard{view.designatedMode ? UnionRect(mode, preferred) : mode, {},
                    {TextBoxFrom("Remember Mode", mode.left + kTextLeft, mode), ChevronIn(Within(mode))}};
  if (view.designatedMode) modeCard.inside.push_back(ChevronIn(Within(preferred)));
  look.cards.push_back(modeCard);
  // The categories are shown or left out together, so the first one answers for all five.
  if (!rows_[kFinancial].empty()) {
    CardLook categories{UnionRect(rows_[kFinancial], rows_[kGeneral]), {}, {}};
    for (const CategoryRow& category : kCategoryRows) {
      const Rect& row = rows_[category.row];
      categories.inside.push_back(TextBoxFrom(category.label, row.left + kTextLeft, row));
      categories.inside.push_back(ChevronIn(Within(row)));
    }
    look.cards.push_back(categories);
  }
  const Rect& clear = rows_[kClear];
  look.cards.push_back(
      CardLook{clear, {}, {TextBoxFrom("Clear All Remembered Options", clear.left + kTextLeft, clear)}});
  return look;
}

void CServicesManagerDlg::drawPage(Canvas& canvas) {
  // One view serves the whole drawing, so the card, the labels and the values agree on the mode.
  const remember::RememberView view = remember::CurrentRememberView();
  const bool categoriesShown = !rows_[kFinancial].empty();
  const Rect& mode = rows_[kRememberMode];
  const Rect& preferred = rows_[kPreferredTerminal];

  // Cards go down first, as the texts and chevrons lie on top of them.
  DrawPngInRect(canvas, kPictureCard, view.designatedMode ? UnionRect(mode, preferred) : mode);
  if (categoriesShown) DrawPngInRect(canvas, kPictureCard, UnionRect(rows_[kFinancial], rows_[kGeneral]));
  DrawPngInRect(canvas, kPictureCard, rows_[kClear]);

  DrawTextFrom(canvas, "Remember Mode", kColourBlack, mode.left + kTextLeft, mode);
  // The value ends 5 short of the chevron: the chevron's left edge is kCardInset + 30 from the
  // row's right edge, and kValueEnd is 5 more.
  DrawTextEndingAt(canvas, view.designatedMode ? "Prefer the Designated Terminal" : "Flexible Selection", kColourGrey,
                   mode.right - kValueEnd, mode);
  DrawChevron(canvas, Within(mode));
  if (view.designatedMode) {
    DrawTextFrom(canvas, "Preferred Terminal", kColourBlack, preferred.left + kTextLeft, preferred);
    DrawTextEndingAt(canvas, view.preferred.c_str(), kColourGrey, preferred.right - kValueEnd, preferred);
    DrawChevron(canvas, Within(preferred));
  }
  const Rect& description = rows_[kDescription];
  DrawTextFrom(canvas,
               view.designatedMode ? "Use the prefered terminal if available;otherwise,ask again."
                                   : "You can configure and select terminals freely.",
               kColourGrey, description.left + kTextLeft, description);
  if (categoriesShown) {
    for (const CategoryRow& category : kCategoryRows) {
      const Rect& row = rows_[category.row];
      DrawTextFrom(canvas, category.label, kColourBlack, row.left + kTextLeft, row);
      DrawChevron(canvas, Within(row));
    }
  }
  DrawTextFrom(canvas, "Clear All Remembered Options", kColourBlue, rows_[kClear].left + kTextLeft, rows_[kClear]);
}

// For pages that may switch the mode or the preferred terminal. The layout is redone before
// drawing because rows may have appeared, gone or moved while the other page was open.
void CServicesManagerDlg::runAboveAndRedraw(int (*run)()) {
  runAbove(run);
  layoutPage();
  renderPage();
}

void CServicesManagerDlg::onRelease(Point point) {
  if (Hits(rows_[kRememberMode], point)) {
    runAboveAndRedraw(RunRememberModePage);
    return;
  }
  if (Hits(rows_[kPreferredTerminal], point)) {
    // The mode is asked again at the click, since the rectangle only reflects the mode at the last
    // layoutPage.
    if (remember::CurrentRememberView().designatedMode) runAboveAndRedraw(RunPreferredTerminalPage);
    return;
  }
  for (const CategoryRow& category : kCategoryRows) {
    if (!Hits(rows_[category.row], point)) continue;
    // Set before the page runs, because RunCategoryDisplayPage takes no argument to carry the
    // category.
    tb::CopyText(g_currentServiceCategory, category.category);
    // The manager itself is not drawn anew: nothing it shows changes on the category pages.
    runAbove(RunCategoryDisplayPage);
    return;
  }
  if (Hits(rows_[kClear], point)) {
    remember::ClearRememberedOptions();
    // Clearing in designated mode also drops the preferred terminal, so the layout passes from
    // kDesignatedTops to kNoPreferredTops: the categories disappear and the clear row jumps from
    // 550 to 200. In flexible mode the positions stay the same.
    layoutPage();
    renderPage();
  }
}

intptr_t CServicesManagerDlg::onMessage(const Message& m) {
  // A button release ends here and does not reach the base class; other messages go on to it.
  if (m.id == WM_LBUTTONUP) {
    onRelease(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunServicesManagerPage() {
  CServicesManagerDlg page;
  return page.runPage();
}
