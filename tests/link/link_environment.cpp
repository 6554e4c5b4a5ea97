// Every link test program keeps its host folder (and so its settings database) in a folder of its
// own.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

[[maybe_unused]] const tbtest::HostEnvironment& g_host = tbtest::IsolatedHost();

}  // namespace
