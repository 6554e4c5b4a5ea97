#include "discovery/device_change_window.h"

#include <new>

#include "platform/device_notifications.h"
#include "runtime/log.h"

std::atomic<CDeviceChangeDlg*> g_pDeviceChangeDlg{nullptr};

namespace {

// Set when the library loads, read by the thread that makes the window: atomic, no lock.
std::atomic<const tb::ui::DialogTemplate*> g_deviceChangeTemplate{nullptr};

}  // namespace

void SetDeviceChangeWindowTemplate(const tb::ui::DialogTemplate* page) { g_deviceChangeTemplate = page; }

CDeviceChangeDlg::~CDeviceChangeDlg() { LogPrintf("\n~CDeviceChangeDlg"); }

bool CDeviceChangeDlg::Create() {
  tb::ui::WindowOptions options;
  if (const tb::ui::DialogTemplate* page = g_deviceChangeTemplate.load()) {
    options.title = page->caption;
    options.frame = tb::ui::DialogUnitsToPixels(0, 0, page->width, page->height);
  }
  options.visible = false;
  if (!create(options)) return false;
  OnInitDialog();
  tb::ui::ShowWindow(handle(), tb::ui::SW_HIDE);
  return true;
}

bool CDeviceChangeDlg::OnInitDialog() {
  tb::RegisterDeviceNotification(handle());
  LogPrintf("\nCDeviceChangeDlg::OnInitDialog");
  return true;
}

intptr_t CDeviceChangeDlg::OnDeviceChange(intptr_t, intptr_t) { return 1; }

intptr_t CDeviceChangeDlg::onMessage(const tb::ui::Message& message) {
  if (message.id == tb::ui::WM_DEVICECHANGE) return OnDeviceChange(message.wParam, message.lParam);
  return defaultHandling(message);
}

void CreateDeviceChangeWindow() {
  auto* window = new (std::nothrow) CDeviceChangeDlg();
  if (window == nullptr) return;
  if (!window->Create()) {
    LogPrintf("\nCDeviceChangeDlg: no window can be made on this thread\n");
    delete window;
    return;
  }
  // Kept for the life of the process, as the window layer may hand it messages at any time.
  g_pDeviceChangeDlg = window;
}
