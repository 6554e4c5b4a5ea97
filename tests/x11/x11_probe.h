// A second connection to the test's X server, kept apart from the test code (Xlib's macros clash
// with GoogleTest's names).
#pragma once

namespace tbtest {

class XProbe {
 public:
  XProbe();
  ~XProbe();
  bool connected() const { return display_ != nullptr; }
  // True when a top-level window is mapped and viewable.
  bool anyWindowViewable();
  bool hasXTest();
  // Moves the pointer to (x, y) on the screen and clicks the left button there.
  void click(int x, int y);
  // Presses the left button at (fromX, fromY), moves the pointer in steps to (toX, toY) and
  // lets the button go there.
  void drag(int fromX, int fromY, int toX, int toY);
  // Moves the pointer to (x, y), over the window that is to have the key, then presses and lets
  // go the Escape key.
  void pressEscape(int x, int y);

 private:
  void* display_;
};

}  // namespace tbtest
