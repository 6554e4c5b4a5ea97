// The host program's folder and small file-system questions.
#pragma once

#include <string>

namespace tb {

// Folder of the program file of this process (directory of /proc/self/exe) with a trailing "/";
// TALLYBROOK_HOST_DIR replaces it (tests point it at a folder of their own). Empty when neither
// can be read.
std::string HostProgramDirectory();
bool FileExists(const std::string& path);

}  // namespace tb
