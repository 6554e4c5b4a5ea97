// The user's input to a window a UI test has open, given the same way on either backend: the
// flows take a UserInput and run unchanged headless (HeadlessInput here, injected into the
// window's queue) and on an X server (XTestInput in tests/x11/xtest_input.h, real pointer and key
// events).
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

namespace tbtest {

// Points are client coordinates of the window given; where the window sits on the screen is the
// implementation's business.
class UserInput {
 public:
  virtual ~UserInput() = default;
  // Presses and lets go the left button at `at`.
  virtual void click(tb::ui::WindowHandle window, tb::ui::Point at) = 0;
  // Presses the left button at `from`, moves in four even steps to `to` and lets go there.
  virtual void drag(tb::ui::WindowHandle window, tb::ui::Point from, tb::ui::Point to) = 0;
  // Presses the Escape key with the window in front.
  virtual void escape(tb::ui::WindowHandle window) = 0;
  // Presses the left button at `at` and holds it; release lets it go at `at`.
  virtual void press(tb::ui::WindowHandle window, tb::ui::Point at) = 0;
  virtual void release(tb::ui::WindowHandle window, tb::ui::Point at) = 0;
  // Types the UTF-8 text key by key into the window in front (its focused edit).
  virtual void type(tb::ui::WindowHandle window, const std::string& text) = 0;
  // Ctrl+A.
  virtual void selectAll(tb::ui::WindowHandle window) = 0;
};

// Input injected into the headless backend's queue of the window.
class HeadlessInput : public UserInput {
 public:
  void click(tb::ui::WindowHandle window, tb::ui::Point at) override;
  void drag(tb::ui::WindowHandle window, tb::ui::Point from, tb::ui::Point to) override;
  void escape(tb::ui::WindowHandle window) override;
  void press(tb::ui::WindowHandle window, tb::ui::Point at) override;
  void release(tb::ui::WindowHandle window, tb::ui::Point at) override;
  void type(tb::ui::WindowHandle window, const std::string& text) override;
  void selectAll(tb::ui::WindowHandle window) override;
};

// The four points a drag moves through after its press, the last one `to`.
constexpr int kDragSteps = 4;
inline tb::ui::Point DragStep(tb::ui::Point from, tb::ui::Point to, int step) {
  return tb::ui::Point{from.x + (to.x - from.x) * step / kDragSteps, from.y + (to.y - from.y) * step / kDragSteps};
}

}  // namespace tbtest
