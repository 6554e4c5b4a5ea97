#include "page_probe.h"

#include "platform/ui/dialog.h"
#include "test_support.h"

namespace pagetest {

tb::ui::WindowHandle WaitForPageAbove(tb::ui::WindowHandle under, std::chrono::milliseconds timeout) {
  tb::ui::WindowHandle found = nullptr;
  const ::testing::AssertionResult waited = WaitUntil(
      "a page in front of the one it was opened from",
      [&] {
        const tb::ui::WindowHandle now = tb::ui::GetForegroundWindow();
        if (now != nullptr && now != under) found = now;
        return found != nullptr;
      },
      timeout);
  if (!waited) {
    // Whether the page never came or the window it was to open from went (its idle close, say).
    const tb::ui::WindowHandle front = tb::ui::GetForegroundWindow();
    ADD_FAILURE() << waited.message() << "\nthe window it was opened from is "
                  << (tb::ui::IsWindow(under) ? "still open" : "gone") << "; in front: "
                  << (front != nullptr ? "\"" + tb::ui::GetWindowText(front) + "\"" : std::string("nothing"));
  }
  return found;
}

tb::ui::Point ControlCentre(int x, int y, int width, int height) {
  const tb::ui::Rect r = tb::ui::DialogUnitsToPixels(x, y, width, height);
  return tb::ui::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace pagetest
