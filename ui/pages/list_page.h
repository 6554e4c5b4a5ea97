// An owner-drawn page with a drag-scrolled list: a press in the list starts a drag and captures
// the mouse, moves scroll the list, and a release ends the drag and then counts as a click on the
// page (a drag that ends over a row or a button clicks it).
#pragma once

#include "ui/owner_drawn_page.h"
#include "ui/pages/drag_scrolled_list.h"

namespace tb::ui {

class ListPage : public OwnerDrawnPage {
 public:
  using OwnerDrawnPage::OwnerDrawnPage;

  const DragScrolledList& list() const { return list_; }

 protected:
  // A release at point (page coordinates), once a running drag has ended.
  virtual void onClick(Point point) = 0;

  intptr_t onMessage(const Message& message) override;

  DragScrolledList list_;
};

}  // namespace tb::ui
