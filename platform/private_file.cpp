#include "platform/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tb {
namespace {

bool WriteWhole(int fd, const char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// Whether the open file is this process's user's own, with no name but the one it was opened by:
// one the library may have made itself.
bool OwnSingleName(const struct stat& st) { return st.st_uid == ::geteuid() && st.st_nlink == 1; }

// Narrows the mode of the open regular file fd to its owner's bits; true when nothing else may
// reach it afterwards. Another user's file, or one with other names, is not the library's to
// change (run as root, a hard link could otherwise reach any file): left as it is.
bool NarrowToOwner(int fd, const struct stat& st) {
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
  if (!OwnSingleName(st)) return false;
  return ::fchmod(fd, st.st_mode & S_IRWXU) == 0;
}

enum class Narrowing { kNarrow, kOwnFilesOnly };

// Reads the whole regular file (ReadPrivateFile, ReadOwnFile).
bool ReadWhole(const std::string& path, size_t maxBytes, Narrowing narrowing, std::string* contents) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= maxBytes;
  if (narrowing == Narrowing::kOwnFilesOnly) {
    ok = ok && OwnSingleName(st);
  } else if (ok) {
    NarrowToOwner(fd, st);  // best effort: a file this user may read but not change is still read
  }
  std::string text;
  char chunk[4096];
  while (ok) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > maxBytes) ok = false;
  }
  ::close(fd);
  if (ok) *contents = std::move(text);
  return ok;
}

}  // namespace

bool MakeFilePrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ELOOP;  // missing, or a symbolic link: left alone
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode)) ok = NarrowToOwner(fd, st);
  ::close(fd);
  return ok;
}

bool ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* contents) {
  return ReadWhole(path, maxBytes, Narrowing::kNarrow, contents);
}

bool ReadOwnFile(const std::string& path, size_t maxBytes, std::string* contents) {
  return ReadWhole(path, maxBytes, Narrowing::kOwnFilesOnly, contents);
}

bool RenameFileKeepingAnyThere(const std::string& path, const std::string& newPath) {
  return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0;
}

bool CreatePrivateFile(const std::string& path, const std::string& contents) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // mode 0600, created exclusively
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteWhole(fd, contents.data(), contents.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(name.data(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(name.data());
  return ok;
}

bool SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::vector<std::string> ListFilesStartingWith(const std::string& directory, std::string_view prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    struct stat st {};
    // lstat: a symbolic link is not a regular file.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace tb
