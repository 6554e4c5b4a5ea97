#include "ui/pages/settings_page_look.h"

#include <string>

#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"

namespace tb::ui {

using namespace tb::resources;

namespace {

// Texts drawn on the pages are short labels and serial numbers; anything longer is cut.
constexpr size_t kMostTextBytes = 259;

std::string Cut(const char* text) {
  std::string cut(text != nullptr ? text : "");
  if (cut.size() > kMostTextBytes) cut.resize(kMostTextBytes);
  return NarrowToUtf8(cut);
}

}  // namespace

bool HitsRow(const Rect& row, Point p) { return row.left < p.x && p.x < row.right && row.top < p.y && p.y <= row.bottom; }

SizeF MeasurePageText(Canvas& canvas, const char* text, double emSize, bool bold) {
  Font font;
  if (text == nullptr || !MakePageFont(emSize, bold, font)) return SizeF{0, 0};
  return canvas.measureText(Cut(text), font);
}

void DrawPageText(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double x, double y) {
  Font font;
  if (text == nullptr || *text == '\0' || !MakePageFont(emSize, bold, font)) return;
  const std::string cut = Cut(text);
  const SizeF measured = canvas.measureText(cut, font);
  canvas.drawText(cut, font, RectF{x, y, measured.width, measured.height}, TextAlign::Near, colour);
}

Rect RowTextBox(const char* text, double emSize, bool bold, double x, const Rect& row) {
  const SizeF measured = MeasurePageTextSize(text != nullptr ? text : "", emSize, bold);
  return PageTextBox(text != nullptr ? text : "", emSize, bold, x,
                     static_cast<int>(row.top + (row.height() - measured.height) * 0.5));
}

void DrawRowText(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double x, const Rect& row) {
  const SizeF measured = MeasurePageText(canvas, text, emSize, bold);
  const int y = static_cast<int>(row.top + (row.height() - measured.height) * 0.5);
  DrawPageText(canvas, text, emSize, bold, colour, x, y);
}

void DrawRowTextEndingAt(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double right,
                         const Rect& row) {
  const SizeF measured = MeasurePageText(canvas, text, emSize, bold);
  DrawRowText(canvas, text, emSize, bold, colour, right - measured.width, row);
}

Rect PictureAtRowEnd(Size pictureSize, const Rect& row) {
  return RectOf(row.right - kCardInset - pictureSize.cx, row.top + (row.height() - pictureSize.cy) / 2, pictureSize.cx,
                pictureSize.cy);
}

void DrawPictureAtRowEnd(Canvas& canvas, int pictureId, Size pictureSize, const Rect& row) {
  DrawPngInRect(canvas, pictureId, PictureAtRowEnd(pictureSize, row));
}

void DrawSwitchAtRowEnd(Canvas& canvas, bool on, const Rect& row) {
  DrawPictureAtRowEnd(canvas, on ? kPictureSwitchOn : kPictureSwitchOff, kSwitchSize, row);
}

}  // namespace tb::ui
