#include "platform/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {

// The template of a temporary name beside path: path, '.' and the six characters mkostemp fills in.
std::vector<char> TemporaryNameOf(const std::string& path) {
  const std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  return name;
}
constexpr size_t kTemporarySuffix = 7;  // ".XXXXXX"

// Gives the temporary file its name for good, never over a file there: 0, or errno (EEXIST when
// path is taken). Where the file system refuses RENAME_NOREPLACE, it is linked into place and its
// temporary name removed. The temporary name is gone afterwards either way.
int NameTemporaryFile(const char* temp, const std::string& path) {
  int error = ::renameat2(AT_FDCWD, temp, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (error == EINVAL || error == ENOSYS) error = ::link(temp, path.c_str()) == 0 ? 0 : errno;
  ::unlink(temp);  // gone already after a rename
  return error;
}

bool IsTemporaryCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool CreatePrivateFile(const std::string& path, const std::string& contents) {
  std::vector<char> name = TemporaryNameOf(path);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600, created exclusively
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteWhole(fd, contents.data(), contents.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  const int error = NameTemporaryFile(name.data(), path);
  return error == 0 || error == EEXIST;  // of two first users, the other won
}

bool DropTemporarySecondName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 2 || st.st_uid != ::geteuid())
    return false;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const std::string& name : ListFilesStartingWith(directory, base + ".")) {
    if (name.size() != base.size() + kTemporarySuffix ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size() + 1), name.end(), IsTemporaryCharacter))
      continue;
    const std::string other = directory + "/" + name;
    struct stat second {};
    if (::lstat(other.c_str(), &second) == 0 && second.st_dev == st.st_dev && second.st_ino == st.st_ino &&
        second.st_uid == st.st_uid)
      return ::unlink(other.c_str()) == 0;
  }
  return false;
}

bool LockedFile::Create(const std::string& path) {
  Remove();
  std::vector<char> name = TemporaryNameOf(path);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600, created exclusively
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::unlink(name.data());
    ::close(fd);
    return false;
  }
  if (NameTemporaryFile(name.data(), path) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void LockedFile::Remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // before the lock goes: no one finds it unlocked under its name
  ::close(fd_);
  fd_ = -1;
}

FileLockState ProbeFileLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A file that is there but cannot be opened is taken for held: nothing of its owner is touched.
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? FileLockState::kMissing : FileLockState::kHeld;
  }
  struct stat st {};
  FileLockState state = FileLockState::kMissing;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    state = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK ? FileLockState::kHeld : FileLockState::kFree;
  ::close(fd);
  return state;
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
