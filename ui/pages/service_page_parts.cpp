/*
 * These helpers turn a row's rectangle into the position of a text, picture or line and hand it to
 * the general drawing calls. They keep no state, and coordinates are those of the canvas passed
 * in, so they serve both the page and a list image.
 */
#include "ui/pages/service_page_parts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/clock.h"
#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"

namespace tb::ui::service_pages {

using namespace tb::resources;

namespace {

constexpr int kAlignNear = 0;
constexpr int kAlignFar = 2;

}  // namespace

void DrawTextFrom(Canvas& canvas, const char* text, Argb colour, int x, const Rect& row) {
  // Width 0 leaves the text's width to be measured; the height is passed so that the text can be
  // centred in the row.
  DrawTextString(canvas, text, kTextSize, kAlignNear, colour, x, row.top, 0, row.height());
}

void DrawTextEndingAt(Canvas& canvas, const char* text, Argb colour, int end, const Rect& row) {
  // A box from the row's left edge to the end, the text pushed to its far side.
  const int width = end - row.left;
  // With the end at or left of the row's left edge there is no room, and nothing is drawn.
  if (width <= 0) return;
  DrawTextString(canvas, text, kTextSize, kAlignFar, colour, row.left, row.top, width, row.height());
}

void DrawTextAtTopLeft(Canvas& canvas, const char* text, Argb colour, const Rect& rect) {
  // Measured size: the box starts where the text starts.
  DrawTextString(canvas, text, kTextSize, kAlignNear, colour, rect.left, rect.top, 0, 0);
}

Rect ChevronIn(const Rect& row) {
  // A row from top 20 to 70 with its right edge at 400 gives a chevron at left 370, top 30.
  return RectOf(row.right - kChevronSide, row.top + (row.height() - kChevronSide) / 2, kChevronSide, kChevronSide);
}

void DrawChevron(Canvas& canvas, const Rect& row) { DrawPngInRect(canvas, kPictureChevron, ChevronIn(row)); }

void DrawRadio(Canvas& canvas, bool checked, int x, int y) {
  DrawPng(canvas, checked ? kPictureRadioChecked : kPictureRadioUnchecked, x, y, kRadioSide, kRadioSide);
}

void DrawSeparator(Canvas& canvas, int x1, int x2, int y) {
  canvas.drawLine(x1, y, x2, y, kColourSeparator, kSeparatorWidth);
}

std::string NowMillisText() {
  // A signed 64-bit number takes at most 20 characters with its sign, so 32 bytes always hold it
  // and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, tb::NowMillis());
  return text;
}

}  // namespace tb::ui::service_pages
