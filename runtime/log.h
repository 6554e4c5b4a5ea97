// The optional daily debug log: "./LogYYYYMMDD.txt" in the current directory plus the debugger
// output. Off until Debug.ini switches it on. Callers mask card data before they log a document.
// LogPrintf writes the control characters of its text values out (log_format.h): a value from
// outside never starts a line of its own.
#pragma once

#include <atomic>

extern std::atomic<bool> g_logEnabled;

void SetLogEnabled(bool enabled);
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 0 written, -1 the file cannot be opened, -2 logging is off.
int WriteLogFile(const char* text);
void LogHexDump(const char* label, const void* data, int count);
