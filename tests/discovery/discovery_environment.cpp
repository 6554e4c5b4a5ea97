// Every discovery test program keeps its host folder (databases, tallybrook.conf) in a folder of
// its own, and runs windows on the headless backend.
#include <gtest/gtest.h>

#include "platform/ui/window.h"
#include "test_support.h"

namespace {

[[maybe_unused]] const tbtest::HostEnvironment& g_host = tbtest::IsolatedHost();
const bool kHeadless = (tb::ui::SelectBackend(tb::ui::BackendKind::Headless), true);

}  // namespace
