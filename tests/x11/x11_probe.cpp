#include "x11_probe.h"

#include <X11/Xlib.h>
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

}  // namespace tbtest
