// A second connection to the test's X server, kept apart from the test code (Xlib's macros clash
// with GoogleTest's names).
#pragma once

#include <string>
#include <vector>

namespace tbtest {

// A top-level window's place on the screen.
struct ScreenFrame {
  int left = 0, top = 0, width = 0, height = 0;
};

class XProbe {
 public:
  XProbe();
  ~XProbe();
  bool connected() const { return display_ != nullptr; }
  // True when a top-level window is mapped and viewable.
  bool anyWindowViewable();
  bool hasXTest();
  // The topmost viewable top-level window titled title (UTF-8): its place on the screen; false
  // when none is viewable (not mapped yet, or gone).
  bool findWindow(const std::string& title, ScreenFrame& frame);
  // Whether the topmost viewable top-level window at screen point (x, y) is titled title, so that
  // the pointer there reaches it.
  bool topmostAt(int x, int y, const std::string& title);
  // Moves the pointer to (x, y) on the screen and clicks the left button there.
  void click(int x, int y);
  // Presses the left button at (fromX, fromY), moves the pointer in steps to (toX, toY) and
  // lets the button go there.
  void drag(int fromX, int fromY, int toX, int toY);
  // Moves the pointer to (x, y), over the window that is to have the key, then presses and lets
  // go the Escape key.
  void pressEscape(int x, int y);
  // Moves the pointer to (x, y) and presses (down) or lets go the left button there.
  void button(int x, int y, bool down);
  // Binds each character of the UTF-8 text to a key of its own (a spare key code when the map
  // has none), so any character can be typed whatever the keyboard map; the keys, 0 for a
  // character no key could take. A window reads the map when it first needs it and may miss a
  // change made afterwards: bind what a test types before its window opens.
  std::vector<unsigned char> bindKeys(const std::string& text);
  // Moves the pointer to (x, y) and types the UTF-8 text on the keys bindKeys gives.
  void typeText(int x, int y, const std::string& text);
  // Moves the pointer to (x, y) and presses Ctrl+A.
  void pressControlA(int x, int y);

 private:
  void* display_;
};

}  // namespace tbtest
