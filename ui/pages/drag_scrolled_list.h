// The list of an owner-drawn page: drawn once into an image of its own, as tall as its content,
// shown through a viewport of the page at a vertical scroll offset, and scrolled by dragging.
// Drawing the list only happens when its rows change; scrolling only copies another part of the
// image into the page.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"

namespace tb::ui {

class DragScrolledList {
 public:
  // The viewport (page coordinates), the height of one row and the number of rows. The content
  // is rowCount * rowHeight tall, or emptyHeight when there is no row; the scroll offset is kept
  // within 0 .. content height - viewport height.
  void layout(const Rect& viewport, int rowHeight, int rowCount, int emptyHeight);

  // Makes the list image anew (imageWidth wide, content height high) for the page to draw its
  // rows into, row k at y = k * rowHeight.
  Surface& resetImage(int imageWidth);
  Surface& image() { return image_; }

  // Copies the part of the list image under the viewport into the page, one to one.
  void paintInto(Canvas& page) const;

  // A press inside the viewport (left and top inclusive) while the list has a row starts a drag;
  // true when it did (the page then captures the mouse).
  bool press(Point point);
  // While dragging, with more content than the viewport shows, a move inside the viewport scrolls
  // by the previous y minus the new y; true when the offset changed (the page copies and paints).
  bool move(Point point);
  // Ends a drag; true when one was running (the page releases the capture).
  bool release();

  // The row under a page point inside the viewport (scroll offset applied), or -1.
  int rowAt(Point point) const;
  // A page point in list coordinates (x from the viewport's left, y from the content's top).
  Point toList(Point point) const;

  const Rect& viewport() const { return viewport_; }
  int scrollY() const { return scrollY_; }
  int contentHeight() const { return contentHeight_; }
  int rowHeight() const { return rowHeight_; }
  int rowCount() const { return rowCount_; }
  bool dragging() const { return dragging_; }

 private:
  void clampScroll();

  Rect viewport_;
  Surface image_;
  int rowHeight_ = 1;
  int rowCount_ = 0;
  int contentHeight_ = 0;
  int scrollY_ = 0;  // the horizontal offset is always 0
  Point last_;
  bool dragging_ = false;
};

}  // namespace tb::ui
