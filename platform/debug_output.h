// The debugger output: silent by default, standard error when TALLYBROOK_DEBUG_OUTPUT=stderr, and
// capturable by tests.
#pragma once

#include <functional>
#include <string_view>

namespace tb {

void DebugOutput(std::string_view text);

// Tests see every text sent to the debugger output while a capture is installed; an empty
// function removes it.
void SetDebugOutputCapture(std::function<void(std::string_view)> capture);

}  // namespace tb
