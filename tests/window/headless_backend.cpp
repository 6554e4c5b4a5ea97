// The window tests run on the headless backend.
#include "platform/ui/window.h"

namespace {
const bool kHeadless = (tb::ui::SelectBackend(tb::ui::BackendKind::Headless), true);
}  // namespace
