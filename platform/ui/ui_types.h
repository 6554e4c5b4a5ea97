// Basic types of the window layer: handles, geometry, message and key codes.
//
// The message numbers keep the values the pages were first written against, so a page reads the
// same whichever backend shows it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tb::ui {

// A window's handle: an opaque number, never a pointer to anything. A handle outlives its window;
// every call made with the handle of a destroyed window does nothing (and a send returns 0).
using WindowHandle = struct WindowHandleTag*;

struct Point {
  int x = 0, y = 0;
};

struct Size {
  int cx = 0, cy = 0;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  // Half-open test: left <= x < right and top <= y < bottom.
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

inline Rect RectOf(int x, int y, int width, int height) { return Rect{x, y, x + width, y + height}; }
// The smallest rectangle holding both; an empty one adds nothing.
inline Rect UnionRect(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
              a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
// The part both share; empty when they do not meet.
inline Rect IntersectRect(const Rect& a, const Rect& b) {
  const Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
               a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return r.empty() ? Rect{} : r;
}

// Messages.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_PASTE = 0x0302;  // the text to insert travels as the message's data
constexpr uint32_t WM_USER = 0x0400;

// WM_DEVICECHANGE's wParam: devices were added or removed.
constexpr intptr_t DBT_DEVNODES_CHANGED = 0x0007;

// WM_ACTIVATE's wParam.
constexpr intptr_t WA_INACTIVE = 0;
constexpr intptr_t WA_ACTIVE = 1;
constexpr intptr_t WA_CLICKACTIVE = 2;

// Dialog results and the standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Virtual key codes (WM_KEYDOWN's wParam).
constexpr intptr_t VK_BACK = 0x08;
constexpr intptr_t VK_TAB = 0x09;
constexpr intptr_t VK_RETURN = 0x0D;
constexpr intptr_t VK_ESCAPE = 0x1B;
constexpr intptr_t VK_END = 0x23;
constexpr intptr_t VK_HOME = 0x24;
constexpr intptr_t VK_LEFT = 0x25;
constexpr intptr_t VK_RIGHT = 0x27;
constexpr intptr_t VK_DELETE = 0x2E;

// Mouse messages carry the client point in lParam: x in the low 16 bits, y in the next 16, both
// signed.
inline intptr_t PointParam(Point p) {
  return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16) |
                               static_cast<uint16_t>(p.x));
}
inline Point ParamPoint(intptr_t lParam) {
  return Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// WM_COMMAND's wParam: the command or control id in the low 16 bits, the notification above.
constexpr intptr_t BN_CLICKED = 0;
inline int CommandId(intptr_t wParam) { return static_cast<int>(wParam & 0xFFFF); }

// One message as a handler sees it. data is the message's payload: for a posted message the
// queue's own copy, for a sent message the sender's bytes; both stay valid during the handling
// only.
struct Message {
  WindowHandle window = nullptr;
  uint32_t id = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  std::string_view data;
};

inline bool IsMouseMessage(uint32_t id) { return id >= WM_MOUSEMOVE && id <= WM_LBUTTONUP; }
inline bool IsKeyMessage(uint32_t id) { return id == WM_KEYDOWN || id == WM_CHAR || id == WM_PASTE; }
inline bool IsInputMessage(uint32_t id) { return IsMouseMessage(id) || IsKeyMessage(id); }

}  // namespace tb::ui
