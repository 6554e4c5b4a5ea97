// The window tests run on the headless backend, and hand the device-notification window its
// template as the library's loading does.
#include "platform/ui/window.h"
#include "ui/device_change_template.h"

namespace {
const bool kHeadless = (tb::ui::SelectBackend(tb::ui::BackendKind::Headless), true);
[[maybe_unused]] const bool kDeviceChangeTemplate = (InstallDeviceChangeWindowTemplate(), true);
}  // namespace
