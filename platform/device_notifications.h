// USB device notifications: a descriptor that becomes readable when a USB device or a serial
// (tty) device comes or goes, read from the kernel's device events as the device manager (udevd)
// passes them on through netlink; and the windows registered to hear of such changes.
//
// Where netlink device events are not available (no udevd, as in most containers), opening the
// source fails with the reason; callers then fall back on listing the ports from time to time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ui_types.h"

namespace tb {

class DeviceNotificationSource {
 public:
  virtual ~DeviceNotificationSource() = default;
  // Readable (poll POLLIN) while events wait to be drained.
  virtual int descriptor() const = 0;
  // Reads every waiting event without blocking: how many were read, or -1 when the source
  // failed and will deliver nothing more.
  virtual int Drain() = 0;
};

// The libudev netlink monitor on USB devices and tty devices. Null when it cannot deliver
// events here; reason then says why.
std::unique_ptr<DeviceNotificationSource> OpenUsbDeviceNotifications(std::string* reason);

// Tests replace how the source is opened (an empty function restores libudev's).
using DeviceNotificationOpener = std::function<std::unique_ptr<DeviceNotificationSource>(std::string* reason)>;
void SetDeviceNotificationOpener(DeviceNotificationOpener opener);

// Windows that hear of device changes: each gets WM_DEVICECHANGE (wParam DBT_DEVNODES_CHANGED)
// posted when a change is seen, at most one such message waiting in its queue at a time, so a
// window whose thread seldom pumps never piles them up. A destroyed window is forgotten.
bool RegisterDeviceNotification(ui::WindowHandle window);
void UnregisterDeviceNotification(ui::WindowHandle window);
// Posts the change to every registered window; how many were reached.
int NotifyDeviceChange();

}  // namespace tb
