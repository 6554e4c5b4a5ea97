// The user's input on a real X server: pointer and key events through XTest, sent where the
// window given sits on the screen.
#pragma once

#include "user_input.h"
#include "x11_probe.h"

namespace tbtest {

// Each input first waits (up to 5 s) until the window is mapped and on top at the point the
// input goes to, found on the screen by its title; input sent earlier would land on the window
// below. A window that does not get there fails the test and gets no input.
class XTestInput : public UserInput {
 public:
  explicit XTestInput(XProbe& probe) : probe_(probe) {}
  void click(tb::ui::WindowHandle window, tb::ui::Point at) override;
  void drag(tb::ui::WindowHandle window, tb::ui::Point from, tb::ui::Point to) override;
  // Moves the pointer to the window's centre first: with no window manager the key goes to the
  // window under the pointer unless the window layer gave another one the focus.
  void escape(tb::ui::WindowHandle window) override;
  void press(tb::ui::WindowHandle window, tb::ui::Point at) override;
  void release(tb::ui::WindowHandle window, tb::ui::Point at) override;
  // Like escape, the keys go to the window under the pointer, moved to its centre first.
  void type(tb::ui::WindowHandle window, const std::string& text) override;
  void selectAll(tb::ui::WindowHandle window) override;

 private:
  // The screen point of client point `at` once the window is on top there (its centre when `at`
  // is null); false when it did not get there in time.
  bool reach(tb::ui::WindowHandle window, const tb::ui::Point* at, tb::ui::Point& onScreen);

  XProbe& probe_;
};

}  // namespace tbtest
