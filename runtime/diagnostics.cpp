// Two read-only accessors a host (and the bundled example) uses to show which folder the library
// works in and which serial number identifies this register.
#include <cstring>

#include "platform/text.h"
#include "runtime/host_config.h"
#include "tallybrook/tallybrook_runtime.h"

extern "C" TALLYBROOK_API int Tallybrook_GetHostFolder(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  GetModuleDirectory();
  return static_cast<int>(tb::CopyText(buffer, static_cast<size_t>(size), g_moduleDirectory));
}

extern "C" TALLYBROOK_API int Tallybrook_GetLocalSerialNumber(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  EnsureLocalSerialNumber(nullptr);
  char copy[64] = {};
  CopyLocalSerialNumber(copy, sizeof copy);
  return static_cast<int>(tb::CopyText(buffer, static_cast<size_t>(size), copy));
}
