#include "ui/device_change_template.h"

#include "discovery/device_change_window.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"

namespace {

[[maybe_unused]] const bool kTemplateHandedOver = (InstallDeviceChangeWindowTemplate(), true);

}  // namespace

void InstallDeviceChangeWindowTemplate() {
  SetDeviceChangeWindowTemplate(tb::resources::FindDialogTemplate(tb::resources::kDialogDeviceNotification));
}
