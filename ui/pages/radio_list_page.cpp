#include "ui/pages/radio_list_page.h"

#include <algorithm>
#include <utility>

#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"

namespace tb::ui {

using namespace tb::ui::service_pages;

ChoiceListPage::ChoiceListPage(std::string titleSuffix, const char* ownButton)
    : ListPage(std::move(titleSuffix)), ownButton_(ownButton) {}

Rect ChoiceListPage::rowRect(int k) const {
  return Rect{kRowLeft, kRowHeight * k, card_.width() - kRowLeft, kRowHeight * k + kRowDrawnHeight};
}

void ChoiceListPage::layoutPage() {
  const int w = pageRect().width();
  const int h = pageRect().height();
  card_ = Rect{20, 20, w - 40, h - 60};
  own_ = Rect{30, h - 90, 150, h - 70};
  save_ = Rect{(w - 120) / 2, h - 90, (w - 120) / 2 + 120, h - 70};
  cancel_ = Rect{w - 160, h - 90, w - 40, h - 70};
  loadRows();
  // The list ends above the buttons at the card's foot.
  list_.layout(Rect{card_.left + 10, card_.top + 20, card_.right - 30, save_.top - 10}, kRowHeight,
               static_cast<int>(rowCount()), h);
  DrawList();
}

std::vector<ChoiceListPage::Button> ChoiceListPage::buttons() const {
  std::vector<Button> shown;
  if (ownButton_ != nullptr) shown.push_back(Button{ownButton_, own_});
  // Save sits in the middle of the page: its text is centred on its area.
  shown.push_back(Button{"Save", Rect{TextLeftCentredIn("Save", kTextSize, false, save_), save_.top, save_.right,
                                      save_.bottom}});
  shown.push_back(Button{"Cancel", cancel_});
  return shown;
}

PageLook ChoiceListPage::look() {
  CardLook card{card_, {}, {list_.viewport()}};
  for (const Button& button : buttons())
    card.inside.push_back(PageTextBox(button.text, kTextSize, false, button.rect.left, button.rect.top));
  return PageLook{{card}, {}};
}

void ChoiceListPage::drawPage(Canvas& canvas) {
  DrawPngInRect(canvas, tb::resources::kPictureCard, card_);
  list_.paintInto(canvas);
  for (const Button& button : buttons()) DrawTextAtTopLeft(canvas, button.text, kColourBlue, button.rect);
}

void ChoiceListPage::onClick(Point point) {
  if (ownButton_ != nullptr && Hits(own_, point)) {
    onOwnButton();
    return;
  }
  if (Hits(save_, point)) {
    saveCheckedRow();
    onCancel();
    return;
  }
  if (Hits(cancel_, point)) {
    onCancel();
    return;
  }
  if (!checkRowAt(point)) return;
  DrawList();
  renderPage();
}

}  // namespace tb::ui
