// The debugger output: silent by default, standard error when TALLYBROOK_DEBUG_OUTPUT=stderr, and
// capturable by tests.
//
// Standard error is line by line: while the log is on it carries the log's lines and nothing
// else, each stamped as in the log file and held by the log's limits (a text said both on the log
// and on its own stands there once, and a flood the log holds back is held there too); while the
// log is off it carries the texts said on their own, one line each.
#pragma once

#include <functional>
#include <string_view>

namespace tb {

// A text said on the debugger output on its own, or the log's text as it was given. A test's
// capture hears it as given; standard error gets it as a line only while the log is off.
void DebugOutput(std::string_view text);

// For the log: set with the log's switch, so that standard error carries the log's lines alone
// while it is on.
void SetDebugOutputCarriesLog(bool carries);

// For the log: one entry as standard error shows it, "[stamp]" and the text on one line ended by
// "\n" (the text's line breaks at either end left out, each run of them inside it one blank).
// Written only when standard error is the debugger output.
void DebugOutputLogLine(std::string_view stamp, std::string_view text);

// Tests see every text sent to the debugger output while a capture is installed; an empty
// function removes it.
void SetDebugOutputCapture(std::function<void(std::string_view)> capture);

}  // namespace tb
