// The window layer: windows owned by the thread that creates them, a message queue per thread,
// sent and posted messages, timers, modal loops, mouse capture.
//
// Rules the rest of the library relies on:
// - A window belongs to the thread that created it; its handler runs only on that thread.
// - SendMessage from another thread blocks until the owner has handled the message. While a
//   thread waits in SendMessage, or in WaitServingSends, it still handles the messages other
//   threads send to its own windows, so two threads that send to each other never stall.
// - A send or post to a destroyed window returns at once (a send gives 0, a post false).
// - Sent messages go before posted ones; posted ones before input, paints and timers.
// - A posted message carries its own copy of its data.
// - Timers are per (window, id) and run on the layer's clock (which tests replace).
// - Modal loops run on whatever thread calls them and nest; while one runs, the thread's other
//   windows get sent messages, timers and paints but no input.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"

namespace tb::ui {

enum class BackendKind {
  X11,       // a real display (DISPLAY); without one no window can be created
  Headless,  // offscreen windows for tests; synthetic input; see platform/ui/headless.h
};

// Chooses the backend for every thread that has not made a window yet; X11 by default.
void SelectBackend(BackendKind kind);
BackendKind SelectedBackend();

// ---- Messages ----

intptr_t SendMessage(WindowHandle window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0,
                     std::string_view data = {});
bool PostMessage(WindowHandle window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0,
                 std::string_view data = {});
// Posts the message unless one with the same id for the same window still waits in the owner's
// queue (that one then stands for both); true when posted or already waiting.
bool PostMessageOnce(WindowHandle window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0);
bool IsWindow(WindowHandle window);

// Handles every message that is ready for the calling thread's windows without waiting; returns
// how many were handled.
int PumpMessages();
// Handles the calling thread's messages until done() is true or timeout (real time) has passed;
// true when done() became true.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A bounded wait that keeps serving the sends made to the calling thread's windows (the thread
// a window thread waits for may be sending to it). waitSlice(d) waits up to d for the awaited
// thing and says whether it happened. True when it happened before timeout.
bool WaitServingSends(const std::function<bool(std::chrono::milliseconds)>& waitSlice,
                      std::chrono::milliseconds timeout);
bool JoinServingSends(WorkerThread& thread, std::chrono::milliseconds timeout);
bool WaitEventServingSends(Event& event, std::chrono::milliseconds timeout);

// ---- Timers (on the owner's thread queue) ----

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// ---- Capture (the calling thread's windows) ----

// Routes the thread's mouse input to window until released; returns the previous capture.
WindowHandle SetCapture(WindowHandle window);
void ReleaseCapture();
WindowHandle GetCapture();

// ---- Window state ----

bool SetWindowText(WindowHandle window, std::string_view text);
std::string GetWindowText(WindowHandle window);
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
bool MoveWindow(WindowHandle window, int x, int y, int width, int height);
Rect GetWindowRect(WindowHandle window);
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
bool SetForegroundWindow(WindowHandle window);
WindowHandle GetForegroundWindow();
// Marks the window for a WM_PAINT when its thread has nothing more urgent to do.
void InvalidateWindow(WindowHandle window);
// The same for a part of the client area: the WM_PAINT then paints and shows only the parts
// marked since the last one (from another thread the whole window is marked).
void InvalidateWindowRect(WindowHandle window, const Rect& area);
// Paints the window now when it is marked (owner thread only).
void UpdateWindow(WindowHandle window);
// The screen's size in pixels; 0 by 0 when no display can be opened.
Size GetScreenSize();

// ---- Windows ----

struct WindowOptions {
  std::string title;
  Rect frame{0, 0, 400, 300};  // screen position and size (the whole window is client area)
  bool visible = true;
};

// A window with its handler. Derive from it and override onMessage (and onPaint).
class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window on the calling thread, which then owns it. False when no display can be
  // opened or the window exists already.
  bool create(const WindowOptions& options);
  // Destroys the window (WM_DESTROY first); its handle becomes stale.
  void destroy();
  WindowHandle handle() const { return handle_; }

  // Creates the window, runs onInitDialog, and runs a modal loop on the calling thread until
  // endDialog; then destroys the window and returns the result. -1 when the window cannot be
  // created (no display): the caller treats that as a window closed without a choice.
  int doModal(const WindowOptions& options);
  // Ends the modal loop of this window with result (the loop returns once control is back in it).
  void endDialog(int result);
  bool inModalLoop() const { return modal_; }

  // Shorthands on the window's own handle.
  bool setTimer(uintptr_t id, uint32_t periodMs) { return SetTimer(handle_, id, periodMs); }
  bool killTimer(uintptr_t id) { return KillTimer(handle_, id); }
  void invalidate() { InvalidateWindow(handle_); }
  void invalidate(const Rect& area) { InvalidateWindowRect(handle_, area); }

  // Called by the layer for every message of this window.
  intptr_t handleMessage(const Message& message) { return onMessage(message); }

 protected:
  // Runs once the window exists, before the modal loop; false ends the dialog with IDCANCEL.
  virtual bool onInitDialog() { return true; }
  virtual intptr_t onMessage(const Message& message) { return defaultHandling(message); }
  // WM_PAINT: paints the window's image (the canvas covers the whole client area).
  virtual void onPaint(Canvas& canvas);
  // Escape, WM_CLOSE and the IDCANCEL command; Enter and the IDOK command.
  virtual void onCancel() { endDialog(IDCANCEL); }
  virtual void onOK() { endDialog(IDOK); }

  // What the layer does with a message nobody else took.
  intptr_t defaultHandling(const Message& message);

 private:
  WindowHandle handle_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace tb::ui
