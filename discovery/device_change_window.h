// The hidden device-notification window: made once per process by the exchange runtime's
// first-use initialisation (exchange/target_choice.h), on the thread that runs it, and never
// destroyed. It registers for USB device notifications and accepts every WM_DEVICECHANGE without
// acting on it: port changes reach discovery through the USB monitor (serial_port_monitor.h).
// Its messages are handled whenever its thread pumps its window messages (as it does while the
// selection window runs modally on it); at most one notification waits for it at a time.
#pragma once

#include <atomic>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

class CDeviceChangeDlg : public tb::ui::Window {
 public:
  CDeviceChangeDlg() = default;
  ~CDeviceChangeDlg() override;

  // Creates the window hidden, without owner, from the template handed over at loading, and runs
  // OnInitDialog. False when no window can be made on this thread (no display).
  bool Create();

  bool OnInitDialog();
  // Answers TRUE (1) to every device change.
  intptr_t OnDeviceChange(intptr_t event, intptr_t data);

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override;
};

// The one window, once made (written once, by the first-use initialisation).
extern std::atomic<CDeviceChangeDlg*> g_pDeviceChangeDlg;

// The first-use initialisation's factory: makes and hides the window on the calling thread.
void CreateDeviceChangeWindow();

// The dialog template the window is made from (no caption, no controls), handed over when the
// library loads by the side that owns the resources (ui/device_change_template.h); without one the
// window is made untitled in the window layer's default frame. The template must outlive the
// process's windows.
void SetDeviceChangeWindowTemplate(const tb::ui::DialogTemplate* page);
