#include "ui/pages/drag_scrolled_list.h"

#include <algorithm>

namespace tb::ui {

namespace {

// Left and top inclusive, right and bottom exclusive.
bool InViewport(const Rect& viewport, Point point) { return viewport.contains(point); }

}  // namespace

void DragScrolledList::layout(const Rect& viewport, int rowHeight, int rowCount, int emptyHeight) {
  viewport_ = viewport;
  rowHeight_ = std::max(1, rowHeight);
  rowCount_ = std::max(0, rowCount);
  contentHeight_ = rowCount_ > 0 ? rowCount_ * rowHeight_ : std::max(0, emptyHeight);
  clampScroll();
}

Surface& DragScrolledList::resetImage(int imageWidth) {
  image_.reset(imageWidth, contentHeight_);
  return image_;
}

void DragScrolledList::paintInto(Canvas& page) const {
  if (!image_.valid()) return;
  // A list shorter than its viewport leaves the page below its rows as the page drew it.
  const int height = std::min(viewport_.height(), image_.height() - scrollY_);
  const int width = std::min(viewport_.width(), image_.width());
  if (height <= 0 || width <= 0) return;
  page.blit(image_, 0, scrollY_, viewport_.left, viewport_.top, width, height);
}

bool DragScrolledList::press(Point point) {
  if (!InViewport(viewport_, point) || rowCount_ == 0) return false;
  last_ = point;
  dragging_ = true;
  return true;
}

bool DragScrolledList::move(Point point) {
  if (!dragging_ || contentHeight_ <= viewport_.height() || !InViewport(viewport_, point)) return false;
  const int before = scrollY_;
  scrollY_ += last_.y - point.y;
  clampScroll();
  last_ = point;
  return scrollY_ != before;
}

bool DragScrolledList::release() {
  const bool was = dragging_;
  dragging_ = false;
  return was;
}

int DragScrolledList::rowAt(Point point) const {
  if (!InViewport(viewport_, point)) return -1;
  const int y = toList(point).y;
  const int row = y / rowHeight_;
  return row >= 0 && row < rowCount_ ? row : -1;
}

Point DragScrolledList::toList(Point point) const {
  return Point{point.x - viewport_.left, point.y - viewport_.top + scrollY_};
}

void DragScrolledList::clampScroll() {
  const int most = std::max(0, contentHeight_ - viewport_.height());
  scrollY_ = std::clamp(scrollY_, 0, most);
}

}  // namespace tb::ui
