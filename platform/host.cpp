/*
 * Finds the host program's folder from an environment variable or the /proc/self/exe link, and
 * tests whether a path exists.
 */
#include "platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tb {

std::string HostProgramDirectory() {
  if (const char* dir = std::getenv("TALLYBROOK_HOST_DIR"); dir && *dir) {
    std::string path(dir);
    if (path.back() != '/') path += '/';
    return path;
  }
  char buffer[4096] = {};
  // readlink adds no terminator, so the returned length n bounds the string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tb
