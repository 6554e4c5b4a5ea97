// The optional daily debug log: "./LogYYYYMMDD.txt" in the current directory plus the debugger
// output, whose copy on standard error holds the same lines, stamped, one a line (a message too
// long for the file only there). Off until Debug.ini switches it on. Callers mask card data
// before they log a document.
// LogPrintf writes the control characters of its text values out (log_format.h): a value from
// outside never starts a line of its own.
#pragma once

#include <atomic>

extern std::atomic<bool> g_logEnabled;

void SetLogEnabled(bool enabled);
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 0 written, -1 the file cannot be opened, -2 logging is off.
int WriteLogFile(const char* text);
// A message too long for the file (over 8192 characters): the debugger output and standard error
// only, held there as the file's lines are.
void WriteLogOverlong(const char* text);
void LogHexDump(const char* label, const void* data, int count);
