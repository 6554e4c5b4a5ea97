/*
 * Turns input given in window coordinates into screen input on the X server. Every action first
 * goes through reach, which waits until the window is on top at the wanted point and gives that
 * point on the screen; only then does the probe send the events. When reach fails, the test
 * records a failure and no input is sent.
 */
#include "xtest_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/ui/canvas.h"
#include "platform/ui/window.h"
#include "test_support.h"

namespace tbtest {

void XTestInput::click(tb::ui::WindowHandle window, tb::ui::Point at) {
  tb::ui::Point p;
  if (reach(window, &at, p)) probe_.click(p.x, p.y);
}

void XTestInput::drag(tb::ui::WindowHandle window, tb::ui::Point from, tb::ui::Point to) {
  tb::ui::Point a;
  if (!reach(window, &from, a)) return;
  // Only the start is checked; the end keeps its offset from it. From (10, 10) to (60, 30), with
  // the start at (110, 210) on screen, the drag ends at (160, 230).
  probe_.drag(a.x, a.y, a.x + (to.x - from.x), a.y + (to.y - from.y));
}

void XTestInput::escape(tb::ui::WindowHandle window) {
  tb::ui::Point centre;
  // A null point asks reach for the window's centre.
  if (reach(window, nullptr, centre)) probe_.pressEscape(centre.x, centre.y);
}

void XTestInput::press(tb::ui::WindowHandle window, tb::ui::Point at) {
  tb::ui::Point p;
  if (reach(window, &at, p)) probe_.button(p.x, p.y, true);
}

void XTestInput::release(tb::ui::WindowHandle window, tb::ui::Point at) {
  tb::ui::Point p;
  if (reach(window, &at, p)) probe_.button(p.x, p.y, false);
}

void XTestInput::type(tb::ui::WindowHandle window, const std::string& text) {
  tb::ui::Point centre;
  if (reach(window, nullptr, centre)) probe_.typeText(centre.x, centre.y, text);
}

void XTestInput::selectAll(tb::ui::WindowHandle window) {
  tb::ui::Point centre;
  if (reach(window, nullptr, centre)) probe_.pressControlA(centre.x, centre.y);
}

bool XTestInput::reach(tb::ui::WindowHandle window, const tb::ui::Point* at, tb::ui::Point& onScreen) {
  // The server holds the title as the window layer gives it to the text engine.
  const std::string title = tb::ui::NarrowToUtf8(tb::ui::GetWindowText(window));
  // An empty title would match any untitled window on the server.
  if (title.empty()) {
    ADD_FAILURE() << "no window (or an untitled one) to give input to";
    return false;
  }
  const ::testing::AssertionResult reached = WaitUntil(
      [&] {
        ScreenFrame frame;
        // Looked up afresh on each try, since the window may not be mapped yet or may still move.
        if (!probe_.findWindow(title, frame)) return false;
        onScreen = at != nullptr ? tb::ui::Point{frame.left + at->x, frame.top + at->y}
                                 : tb::ui::Point{frame.left + frame.width / 2, frame.top + frame.height / 2};
        return probe_.topmostAt(onScreen.x, onScreen.y, title);
      },
      std::chrono::seconds(5));
  EXPECT_TRUE(reached) << "\"" << title << "\" is not on top of the screen at the input's point";
  // onScreen is meant for use only when this is true; a failed wait may leave it unset or at a
  // covered point.
  return static_cast<bool>(reached);
}

}  // namespace tbtest
