#include "user_input.h"

#include "platform/ui/headless.h"

namespace tbtest {

void HeadlessInput::click(tb::ui::WindowHandle window, tb::ui::Point at) { tb::ui::headless::Click(window, at); }

void HeadlessInput::drag(tb::ui::WindowHandle window, tb::ui::Point from, tb::ui::Point to) {
  tb::ui::headless::MouseDown(window, from);
  for (int step = 1; step <= kDragSteps; ++step) tb::ui::headless::MouseMove(window, DragStep(from, to, step));
  tb::ui::headless::MouseUp(window, to);
}

void HeadlessInput::escape(tb::ui::WindowHandle window) { tb::ui::headless::KeyDown(window, tb::ui::VK_ESCAPE); }

void HeadlessInput::press(tb::ui::WindowHandle window, tb::ui::Point at) { tb::ui::headless::MouseDown(window, at); }

void HeadlessInput::release(tb::ui::WindowHandle window, tb::ui::Point at) { tb::ui::headless::MouseUp(window, at); }

void HeadlessInput::type(tb::ui::WindowHandle window, const std::string& text) { tb::ui::headless::TypeText(window, text); }

void HeadlessInput::selectAll(tb::ui::WindowHandle window) { tb::ui::headless::TypeText(window, "\x01"); }

}  // namespace tbtest
