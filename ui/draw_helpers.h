// The drawing helpers every owner-drawn page shares: pictures from the resources, memory
// bitmaps, text in the page font, the model-to-picture table, and the page look (colours, page
// side, idle close).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/canvas.h"

// Side of every owner-drawn page (a square); set by the selection window when it opens. The
// window thread only.
extern int g_dialogWidth;
extern int g_dialogHeight;

namespace tb::ui {

// Colours (ARGB).
constexpr Argb kColourBlack = 0xFF000000;
constexpr Argb kColourBlue = 0xFF3A76E2;       // channel label, remember text, action texts
constexpr Argb kColourGrey = 0xFF667282;       // hints and status texts
constexpr Argb kColourRadarBlue = 0x00B6C5F6;  // the radar's blue; alpha given per ring
constexpr Argb kColourSeparator = 0xFFE1E5EE;
constexpr double kSeparatorWidth = 2;
constexpr Argb kPageBackground = 0xFFF3F6F9;   // red 243, green 246, blue 249
constexpr Argb kColourCard = 0xFFFFFFFF;       // the inside of the white rounded card (picture 208)

// Inside a card (picture 208 stretched over a rectangle), texts and controls keep kCardInset from
// its left and right edges, clear of its border and rounded corners, and a card's heading sits
// kCardHeadingTop below its top edge. A list shown inside a card is drawn on the card's white,
// without a card edge of its own.
constexpr int kCardInset = 10;
constexpr int kCardHeadingTop = 8;

// The idle close of every page: it cancels itself 40 s after it opened, unless a page it opened
// is still running.
constexpr uintptr_t TIMER_IDLE_CLOSE = 1501;
constexpr uint32_t kIdleCloseMs = 40000;
// The idle close in use: kIdleCloseMs, unless a test made it shorter.
uint32_t IdleCloseMs();
void SetIdleCloseMsForTest(uint32_t ms);  // 0 restores kIdleCloseMs

// The generic sans-serif family and whether it could be had; fetched once per process.
struct SansSerifFamily {
  std::string family;
  bool available = false;
};
const SansSerifFamily& GetSansSerifFamily();

// The page font of emSize pixels: the page's own family, or the generic sans-serif family when
// that cannot be had. False when not even that exists; the text is then not drawn.
bool MakePageFont(double emSize, bool bold, Font& font);

// The size text takes in the page font of emSize pixels, measured as it is drawn; 0 by 0 when no
// font can be had.
SizeF MeasurePageTextSize(const std::string& text, double emSize, bool bold);
// The box of text at its measured size with its top-left corner at (x, y), whole pixels.
Rect PageTextBox(const std::string& text, double emSize, bool bold, double x, double y);
// Where text starts so that it is centred across area (at area's left when it is wider).
int TextLeftCentredIn(const std::string& text, double emSize, bool bold, const Rect& area);

// text (UTF-8) as it fits in maxWidth pixels in font: whole when it fits, else its longest start
// of whole characters followed by an ellipsis that fits (the ellipsis alone when nothing more does).
std::string FitWithEllipsis(Canvas& canvas, const std::string& text, const Font& font, double maxWidth);

}  // namespace tb::ui

// Loads picture id (type "PNG") into image; false for id 0, a missing picture or one that cannot
// be decoded.
bool LoadPngResource(int id, std::unique_ptr<tb::ui::Image>& image);
// Gives dc a bitmap of cx by cy (or of the rectangle's size): a new one, or the one it has when
// that has the size already (then holding the last frame; the caller fills it first).
void CreateMemoryBitmap(tb::ui::Surface& dc, int cx, int cy);
void CreateMemoryBitmapForRect(tb::ui::Surface& dc, const tb::ui::Rect& rect);
// Draws the whole picture id scaled into the box; nothing when the picture cannot be loaded. Each
// thread decodes a picture once and keeps it.
void DrawPng(tb::ui::Canvas& graphics, int id, int x, int y, int width, int height);
void DrawPngInRect(tb::ui::Canvas& graphics, int id, const tb::ui::Rect& rect);
// Draws text (at most 259 characters) in the page font of emSize pixels, vertically centred,
// horizontally near (0), centred (1) or far (2); a width or height of 0 takes the measured one.
void DrawTextString(tb::ui::Canvas& graphics, const char* text, double emSize, int align, tb::ui::Argb argb,
                    double x, double y, double width, double height);
// The online and offline pictures of a terminal model; both left as they are for a null or empty
// model.
void GetModelPictureIds(const char* model, int* online, int* offline);
