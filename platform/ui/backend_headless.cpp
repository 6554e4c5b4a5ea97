// The headless backend: windows exist only as their images; input comes from the test hooks.
#include <atomic>
#include <cstring>

#include <cairo.h>

#include "platform/ui/headless.h"
#include "platform/ui/window_internal.h"

namespace tb::ui {
namespace detail {

void SetManualClock(bool manual, int64_t now);
void AdvanceManualClock(int64_t ms);
bool SnapshotWindow(WindowHandle window, Surface& out);

namespace {

std::atomic<int> g_screenWidth{1280};
std::atomic<int> g_screenHeight{1024};

class HeadlessBackend : public ThreadBackend {
 public:
  bool createWindow(WindowRecord&) override { return true; }
  void destroyWindow(WindowRecord&) override {}
  void setTitle(WindowRecord&) override {}
  void setVisible(WindowRecord&) override {}
  void moveWindow(WindowRecord&) override {}
  void setForeground(WindowRecord&) override {}
  void present(WindowRecord&, const Rect&) override {}
  bool snapshot(WindowRecord& window, Surface& out) override {
    if (!window.image.valid()) return false;
    out.reset(window.image.width(), window.image.height());
    Canvas(out).blit(window.image, 0, 0, 0, 0, window.image.width(), window.image.height());
    return true;
  }
  void pumpEvents(ThreadQueue&) override {}
  Size screenSize() override { return Size{g_screenWidth.load(), g_screenHeight.load()}; }
};

}  // namespace

std::unique_ptr<ThreadBackend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace detail

namespace headless {

void SetScreenSize(Size size) {
  detail::g_screenWidth = size.cx;
  detail::g_screenHeight = size.cy;
}

void UseManualClock(int64_t startMs) { detail::SetManualClock(true, startMs); }
void AdvanceClock(int64_t ms) { detail::AdvanceManualClock(ms); }
void UseRealClock() { detail::SetManualClock(false, 0); }

bool MouseDown(WindowHandle window, Point point) {
  return detail::PostInput(window, WM_LBUTTONDOWN, 1, PointParam(point));
}
bool MouseMove(WindowHandle window, Point point) { return detail::PostInput(window, WM_MOUSEMOVE, 0, PointParam(point)); }
bool MouseUp(WindowHandle window, Point point) { return detail::PostInput(window, WM_LBUTTONUP, 0, PointParam(point)); }
bool Click(WindowHandle window, Point point) { return MouseDown(window, point) && MouseUp(window, point); }
bool KeyDown(WindowHandle window, intptr_t virtualKey) { return detail::PostInput(window, WM_KEYDOWN, virtualKey, 0); }

bool TypeText(WindowHandle window, std::string_view text) {
  for (unsigned char c : text) {
    if (!detail::PostInput(window, WM_CHAR, c, 0)) return false;
  }
  return true;
}

bool Paste(WindowHandle window, std::string_view text) { return detail::PostInput(window, WM_PASTE, 0, 0, text); }

bool Snapshot(WindowHandle window, Surface& out) { return detail::SnapshotWindow(window, out); }

bool SnapshotToPng(WindowHandle window, const std::string& path) {
  Surface shot;
  return Snapshot(window, shot) && shot.writePng(path);
}

}  // namespace headless
}  // namespace tb::ui
