// What the remember pages share (services manager, remember mode, preferred terminal, category and
// remember option): their picture sizes, text size, click test and the few drawing steps they
// repeat.
#pragma once

#include <string>

#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"
#include "ui/pages/drag_scrolled_list.h"

namespace tb::ui::service_pages {

constexpr int kRadioSide = 20;
constexpr int kChevronSide = 30;
constexpr double kTextSize = 14;

// A click hits a page rectangle when left < x < right and top < y <= bottom.
inline bool Hits(const Rect& rect, Point point) {
  return rect.left < point.x && point.x < rect.right && rect.top < point.y && point.y <= rect.bottom;
}

// The index of the row of a dragged list whose rectangle (list coordinates, rectOf(row)) a page
// point hits, or -1.
template <class Rows, class RectOf>
int RowUnder(const DragScrolledList& list, const Rows& rows, Point point, RectOf rectOf) {
  const Point inList = list.toList(point);
  for (size_t i = 0; i < rows.size(); ++i)
    if (Hits(rectOf(rows[i]), inList)) return static_cast<int>(i);
  return -1;
}
// The same for rows that keep their rectangle as `rect`.
template <class Rows>
int RowUnder(const DragScrolledList& list, const Rows& rows, Point point) {
  return RowUnder(list, rows, point, [](const auto& row) -> const Rect& { return row.rect; });
}

// Text starting at x, vertically centred in row.
void DrawTextFrom(Canvas& canvas, const char* text, Argb colour, int x, const Rect& row);
// Text ending at x = end, vertically centred in row.
void DrawTextEndingAt(Canvas& canvas, const char* text, Argb colour, int end, const Rect& row);
// Text with its top left at the rectangle's top left.
void DrawTextAtTopLeft(Canvas& canvas, const char* text, Argb colour, const Rect& rect);
// The chevron at right - 30, vertically centred in row (a row that is a card passes itself less
// kCardInset on the right, so the chevron keeps inside the card).
Rect ChevronIn(const Rect& row);
void DrawChevron(Canvas& canvas, const Rect& row);
// A radio (checked or not) with its top left at (x, y).
void DrawRadio(Canvas& canvas, bool checked, int x, int y);
// The separator line of a list row.
void DrawSeparator(Canvas& canvas, int x1, int x2, int y);


// The current time as decimal milliseconds since 1970, as the rules store their creation time.
std::string NowMillisText();

}  // namespace tb::ui::service_pages
