/*
 * Finds top-level windows by walking the X root's children from the top down, and sends pointer
 * and key input through XTest. Lookups skip windows that are not viewable and match on title, so
 * callers can turn a title into a screen point before giving input there. The input methods move
 * the pointer first, queue their events and flush without waiting for any window to react, so a
 * test has to wait for the effect itself. Text is typed by binding characters to key codes in the
 * server's keyboard map.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>

#include <vector>

#include "user_input.h"

namespace tbtest {

namespace {

// The header holds the connection as void* so that it needs no Xlib include.
Display* D(void* p) { return static_cast<Display*>(p); }

// The root's children from the top of the stack down.
std::vector<::Window> TopDown(Display* display) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::vector<::Window> windows;
  // A failed query gives an empty list, which callers see as no window at all.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return windows;
  // XQueryTree lists children from bottom to top. The index is unsigned, so the loop counts from
  // count to 1 and reads i - 1.
  for (unsigned i = count; i > 0; --i) windows.push_back(children[i - 1]);
  if (children) XFree(children);
  return windows;
}

// A window may go between the listing and these reads; the window layer's X error handler (set
// once its backend opened, before any window) reports the error and goes on, and the window
// counts as not viewable.
bool Viewable(Display* display, ::Window window, ScreenFrame& frame) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  // x and y are relative to the parent; for the root's children that makes them screen
  // coordinates.
  frame = ScreenFrame{attributes.x, attributes.y, attributes.width, attributes.height};
  return true;
}

// The window's UTF-8 title (_NET_WM_NAME), else its plain name.
std::string TitleOf(Display* display, ::Window window) {
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in 32-bit units, so 1024 reads up to 4096 bytes. A property of another type also
  // returns Success, but without its data, hence the checks on type and format.
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  } else {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  // Xlib may have allocated data even when the plain name was used, so it is freed on both paths.
  if (data) XFree(data);
  return title;
}

}  // namespace

// A null name makes Xlib take the display from DISPLAY. On failure display_ stays null, and the
// other methods pass it on unchecked, so connected() has to be asked first.
XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(D(display_));
}

bool XProbe::anyWindowViewable() {
  Display* display = D(display_);
  for (const ::Window window : TopDown(display)) {
    ScreenFrame place;
    if (Viewable(display, window, place)) return true;
  }
  return false;
}

bool XProbe::hasXTest() {
  int eventBase, errorBase, major, minor;
  return XTestQueryExtension(D(display_), &eventBase, &errorBase, &major, &minor);
}

bool XProbe::findWindow(const std::string& title, ScreenFrame& frame) {
  Display* display = D(display_);
  for (const ::Window window : TopDown(display)) {
    ScreenFrame place;
    // frame is written only on a match; a miss leaves the caller's value as it was.
    if (Viewable(display, window, place) && TitleOf(display, window) == title) {
      frame = place;
      return true;
    }
  }
  return false;
}

bool XProbe::topmostAt(int x, int y, const std::string& title) {
  Display* display = D(display_);
  for (const ::Window window : TopDown(display)) {
    ScreenFrame place;
    if (!Viewable(display, window, place)) continue;
    // The right and bottom edges are outside: left 100 and width 50 cover x from 100 to 149. The
    // first window holding the point decides, so one with another title lying on top gives false.
    if (x >= place.left && x < place.left + place.width && y >= place.top && y < place.top + place.height)
      return TitleOf(display, window) == title;
  }
  return false;
}

void XProbe::click(int x, int y) {
  Display* display = D(display_);
  // XTest button events carry no position and act where the pointer is, so the motion has to come
  // first.
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

void XProbe::drag(int fromX, int fromY, int toX, int toY) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), fromX, fromY, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  for (int step = 1; step <= kDragSteps; ++step) {
    const tb::ui::Point at = DragStep(tb::ui::Point{fromX, fromY}, tb::ui::Point{toX, toY}, step);
    // The last argument is a delay in milliseconds, which spreads the steps out instead of
    // delivering them at once.
    XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, 20);
  }
  XTestFakeButtonEvent(display, 1, False, 20);
  XFlush(display);
}

void XProbe::pressEscape(int x, int y) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, escape, True, 0);
  XTestFakeKeyEvent(display, escape, False, 0);
  XFlush(display);
}

void XProbe::button(int x, int y, bool down) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  XTestFakeButtonEvent(display, 1, down ? True : False, 0);
  XFlush(display);
}

namespace {

// The code points of UTF-8 text (a broken sequence gives nothing).
std::vector<unsigned long> CodePoints(const std::string& text) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and ends the decoding, keeping the code points found before it.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) break;
    // The mask strips the length bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives
    // 0xE9.
    unsigned long cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Printable Latin-1 characters are their own keysyms; others carry the Unicode flag, so 0x20AC
// becomes 0x010020AC.
KeySym SymbolOf(unsigned long cp) { return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x01000000ul | cp; }

}  // namespace

std::vector<unsigned char> XProbe::bindKeys(const std::string& text) {
  Display* display = D(display_);
  // Each character gets a key whose first symbol is its own; keys once bound stay bound.
  std::vector<unsigned char> keys;
  for (unsigned long cp : CodePoints(text)) {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display, &low, &high);
    // Read again for each character, so a key bound in an earlier round is found and not taken as
    // spare: a repeated character shares one key.
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    const KeySym symbol = SymbolOf(cp);
    KeyCode key = 0, spare = 0;
    for (int code = low; code <= high && key == 0; ++code) {
      const KeySym* symbols = map + (code - low) * perCode;
      // Only the first symbol counts, because typeText presses no Shift. An "A" that sits on the
      // shifted level of the "a" key therefore gets a key of its own.
      if (symbols[0] == symbol) key = static_cast<KeyCode>(code);
      bool empty = true;
      for (int k = 0; k < perCode; ++k) empty = empty && symbols[k] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    if (key == 0 && spare != 0) {
      // The same symbol on both levels gives the same character with or without Shift.
      KeySym symbols[2] = {symbol, symbol};
      XChangeKeyboardMapping(display, spare, 2, symbols, 1);
      XSync(display, False);
      key = spare;
    }
    // A 0 is kept too, so the result has one entry per decoded code point.
    keys.push_back(key);
  }
  return keys;
}

void XProbe::typeText(int x, int y, const std::string& text) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  for (unsigned char key : bindKeys(text)) {
    if (key == 0) continue;
    XTestFakeKeyEvent(display, key, True, 0);
    XTestFakeKeyEvent(display, key, False, 0);
  }
  XFlush(display);
}

void XProbe::pressControlA(int x, int y) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L), a = XKeysymToKeycode(display, XK_a);
  // Control is held around the whole press of a and let go last, so it does not stay down for
  // later input.
  XTestFakeKeyEvent(display, control, True, 0);
  XTestFakeKeyEvent(display, a, True, 0);
  XTestFakeKeyEvent(display, a, False, 0);
  XTestFakeKeyEvent(display, control, False, 0);
  XFlush(display);
}

}  // namespace tbtest
