// What the settings pages share: their pictures' sizes, the hit rule of their rows and buttons, and the
// few ways they place text and pictures in a row.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"

namespace tb::ui {

// The size the chevron (kPictureChevron) and the switch (kPictureSwitchOn, kPictureSwitchOff) are
// drawn at; the card (kPictureCard) is stretched behind rows and cards.
constexpr Size kArrowSize{30, 30};
constexpr Size kSwitchSize{44, 26};

// Rows and buttons take a point when left < x < right and top < y <= bottom.
bool HitsRow(const Rect& row, Point point);

// The size text takes in the page font; 0 by 0 when no font can be had.
SizeF MeasurePageText(Canvas& canvas, const char* text, double emSize, bool bold);
// Draws text in the page font with its top-left corner at (x, y), at its measured size.
void DrawPageText(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double x, double y);
// The box of text drawn starting at x, vertically centred in row.
Rect RowTextBox(const char* text, double emSize, bool bold, double x, const Rect& row);
// Draws text starting at x, vertically centred in row (the offset truncated).
void DrawRowText(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double x, const Rect& row);
// Draws text so that it ends at right, vertically centred in row.
void DrawRowTextEndingAt(Canvas& canvas, const char* text, double emSize, bool bold, Argb colour, double right,
                         const Rect& row);
// Where a picture of pictureSize goes at the row's right end: inside the row's card, kCardInset
// from its right edge, vertically centred.
Rect PictureAtRowEnd(Size pictureSize, const Rect& row);
// Draws a picture at its own size at the row's right end, vertically centred.
void DrawPictureAtRowEnd(Canvas& canvas, int pictureId, Size pictureSize, const Rect& row);
// The on or off switch at the row's right end.
void DrawSwitchAtRowEnd(Canvas& canvas, bool on, const Rect& row);

}  // namespace tb::ui
