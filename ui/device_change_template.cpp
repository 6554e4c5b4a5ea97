#include "ui/device_change_template.h"

#include "discovery/device_change_window.h"
#include "resources/resources.h"

namespace {

// The template of the hidden device-notification window: no caption, no controls.
constexpr int kDeviceChangeTemplateId = 7002;

[[maybe_unused]] const bool kTemplateHandedOver = (InstallDeviceChangeWindowTemplate(), true);

}  // namespace

void InstallDeviceChangeWindowTemplate() {
  SetDeviceChangeWindowTemplate(tb::resources::FindDialogTemplate(kDeviceChangeTemplateId));
}
