#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace tbtest {

namespace {
Display* D(void* p) { return static_cast<Display*>(p); }
}  // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(D(display_));
}

bool XProbe::anyWindowViewable() {
  Display* display = D(display_);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool viewable = false;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) viewable = true;
  }
  if (children) XFree(children);
  return viewable;
}

bool XProbe::hasXTest() {
  int eventBase, errorBase, major, minor;
  return XTestQueryExtension(D(display_), &eventBase, &errorBase, &major, &minor);
}

void XProbe::click(int x, int y) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

void XProbe::drag(int fromX, int fromY, int toX, int toY) {
  Display* display = D(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), fromX, fromY, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  constexpr int kSteps = 4;
  for (int step = 1; step <= kSteps; ++step) {
    XTestFakeMotionEvent(display, DefaultScreen(display), fromX + (toX - fromX) * step / kSteps,
                         fromY + (toY - fromY) * step / kSteps, 20);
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

}  // namespace tbtest
