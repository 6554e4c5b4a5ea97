// The formatting of one debug-log message: printf rules, except that every text and character
// value (%s, %c) has its control characters written out ("\r", "\n", "\xNN": platform/text.h),
// so no value can start a log line of its own or end one early. The format's own line breaks
// stay, and so do the line breaks that end a text value when only line breaks follow it in the
// format (a prepared line handed over as "%s").
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into buffer[size] (size > 0), cut to size-1 characters and always terminated, like
// vsnprintf. The message's full length, or -1 for a format it does not know (a "%n", say).
int FormatLogMessage(char* buffer, size_t size, const char* format, va_list args);
