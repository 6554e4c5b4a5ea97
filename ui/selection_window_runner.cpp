/*
 * Runs at most one modal selection window per process and lets other threads see it and close it.
 * A static initialiser installs RunSelectionWindow as the chooser and registers the stop routine.
 * Two atomics carry the state: g_windowOpen admits one caller at a time, and g_openWindow holds
 * the handle to which the stop routine posts WM_CLOSE.
 */
#include "ui/selection_window_runner.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "exchange/target_choice.h"
#include "platform/ui/window.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "ui/discovery_thread.h"
#include "ui/pages/settings_menu_page.h"
#include "ui/pages/terminal_pages.h"
#include "ui/selection_window.h"

namespace {

// The open window's handle (null while none is open); set and cleared by its own thread.
std::atomic<bool> g_windowOpen{false};
std::atomic<tb::ui::WindowHandle> g_openWindow{nullptr};

class OpenWindowWatch : public COrvikDlg {
 public:
  ~OpenWindowWatch() override = default;

 protected:
  bool onInitDialog() override {
    // Published before the base class initialises, so the stop routine can already close a window
    // that is still setting itself up.
    g_openWindow = handle();
    return COrvikDlg::onInitDialog();
  }
};

// At unloading: an open window is cancelled and its Discovery thread ended before the lists go.
void StopSelectionWindowAtExit() {
  if (tb::ui::WindowHandle open = g_openWindow.load()) tb::ui::PostMessage(open, tb::ui::WM_CLOSE);
  // Waits at most 300 times 10 ms, about 3 seconds, so a window that does not close cannot block
  // unloading for good.
  for (int waited = 0; g_windowOpen.load() && waited < 300; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  StopDiscoveryThreadsAtExit();
}

const bool kInstalled = [] {
  InstallSelectionWindow();
  RegisterModuleStop(&StopSelectionWindowAtExit);
  return true;
}();

}  // namespace

void InstallSelectionWindow() {
  SetSelectionWindowRunner(&RunSelectionWindow);
  InstallSettingsPages();
  InstallTerminalPages();
}

bool SelectionWindowOpen() { return g_windowOpen.load(); }

tb::ui::WindowHandle OpenSelectionWindow() { return g_openWindow.load(); }

int RunSelectionWindow() {
  // The exchange tests and claims in one step, so two threads cannot both get through.
  if (g_windowOpen.exchange(true)) {
    LogPrintf("A selection window is open already: this request is cancelled\n");
    return 0;
  }
  int outcome = 0;
  {
    // The inner scope destroys the window before g_windowOpen drops, so the stop routine does not
    // go on while the destructor runs. The handle is cleared first, or it could wipe the next
    // window's.
    OpenWindowWatch window;
    outcome = window.DoModal();
  }
  g_openWindow = nullptr;
  g_windowOpen = false;
  return outcome;
}
