/*
 * Watches udev for USB device and tty events, and posts word of changes to registered windows.
 * Nothing here links the two halves: draining the source only counts events, and
 * NotifyDeviceChange has to be called separately. The opener and the recipient list are
 * process-wide, each behind its own mutex.
 */
#include "platform/device_notifications.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/window.h"

namespace tb {
namespace {

// udevd answers on this socket while it runs. Without it libudev's monitor opens but never
// delivers: the device manager is what passes the kernel's events on to programs.
constexpr char kDeviceManagerControl[] = "/run/udev/control";
// One drain reads at most this many events; the rest wait for the next one.
constexpr int kMaxEventsPerDrain = 256;

// Owns one reference to the context and one to the monitor and drops both when destroyed; a copy
// would drop them twice, so copying is deleted.
class UdevNotifications : public DeviceNotificationSource {
 public:
  UdevNotifications(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
  ~UdevNotifications() override {
    udev_monitor_unref(monitor_);
    udev_unref(context_);
  }
  UdevNotifications(const UdevNotifications&) = delete;
  UdevNotifications& operator=(const UdevNotifications&) = delete;

  int descriptor() const override { return udev_monitor_get_fd(monitor_); }

  // Asks poll with a zero timeout before each read, so an empty socket ends the loop instead of
  // blocking it. The events' contents are discarded and only their number is returned: with 300
  // waiting, one call gives 256 and the next 44.
  int Drain() override {
    int events = 0;
    for (int i = 0; i < kMaxEventsPerDrain; ++i) {
      pollfd ready{descriptor(), POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) break;
      // POLLNVAL means the descriptor is not open, so later drains could not succeed either.
      if ((ready.revents & POLLNVAL) != 0) return -1;
      // A message dropped by the kernel (a full buffer) shows as an error that this read
      // clears; it still means something changed.
      if (udev_device* device = udev_monitor_receive_device(monitor_)) udev_device_unref(device);
      ++events;
    }
    return events;
  }

 private:
  udev* context_;
  udev_monitor* monitor_;
};

std::unique_ptr<DeviceNotificationSource> OpenUdev(std::string* reason) {
  if (::access(kDeviceManagerControl, F_OK) != 0) {
    *reason = "no device manager (udevd) runs to pass netlink device events on";
    return nullptr;
  }
  udev* context = udev_new();
  if (context == nullptr) {
    *reason = "udev_new failed";
    return nullptr;
  }
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  // The filters go in before receiving starts, so events of other subsystems are not queued first.
  // The chain stops at the first failure, which may be a null monitor, hence the check before the
  // unref.
  if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
    *reason = "the netlink device monitor cannot be opened";
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevNotifications>(context, monitor);
}

std::mutex g_openerLock;  // guards g_opener
DeviceNotificationOpener g_opener;

std::mutex g_recipientsLock;  // guards g_recipients
std::vector<ui::WindowHandle> g_recipients;

}  // namespace

std::unique_ptr<DeviceNotificationSource> OpenUsbDeviceNotifications(std::string* reason) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  // Calls a copy rather than g_opener itself, so replacing the opener meanwhile cannot destroy the
  // function while it runs.
  DeviceNotificationOpener opener = CopyUnder(g_openerLock, g_opener);
  return opener ? opener(reason) : OpenUdev(reason);
}

void SetDeviceNotificationOpener(DeviceNotificationOpener opener) {
  ReplaceUnder(g_openerLock, g_opener, std::move(opener));
}

bool RegisterDeviceNotification(ui::WindowHandle window) {
  if (!ui::IsWindow(window)) return false;
  std::lock_guard<std::mutex> hold(g_recipientsLock);
  if (std::find(g_recipients.begin(), g_recipients.end(), window) == g_recipients.end())
    g_recipients.push_back(window);
  return true;
}

void UnregisterDeviceNotification(ui::WindowHandle window) {
  std::lock_guard<std::mutex> hold(g_recipientsLock);
  g_recipients.erase(std::remove(g_recipients.begin(), g_recipients.end(), window), g_recipients.end());
}

int NotifyDeviceChange() {
  std::vector<ui::WindowHandle> recipients;
  {
    std::lock_guard<std::mutex> hold(g_recipientsLock);
    // Destroyed windows are dropped here, and the rest are copied so that posting happens after
    // the lock is released.
    std::erase_if(g_recipients, [](ui::WindowHandle w) { return !ui::IsWindow(w); });
    recipients = g_recipients;
  }
  int reached = 0;
  for (ui::WindowHandle window : recipients)
    if (ui::PostMessageOnce(window, ui::WM_DEVICECHANGE, ui::DBT_DEVNODES_CHANGED, 0)) ++reached;
  return reached;
}

}  // namespace tb
