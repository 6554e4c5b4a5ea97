// Small files only this user may read: created exclusively with mode 0600 and never opened
// through a symbolic link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Reads the whole file (at most maxBytes; a longer file is an error). False when it is missing, a
// symbolic link, not a regular file, too long or unreadable. A file that group or others may
// reach (left so by an older version) is made private (0600) as it is read, when it is this
// user's and has no other name (a hard link's target is another file's, never changed).
bool ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* contents);
// The same for a file that only this process's user may have made: refused before it is read when
// it is not a regular file, has more than one name (a hard link to a file elsewhere) or belongs to
// another user. Its mode is never changed.
bool ReadOwnFile(const std::string& path, size_t maxBytes, std::string* contents);
// Creates path holding contents, mode 0600, unless it exists already. The file is written and
// synced under a temporary name (path, '.' and six characters) and renamed into place, never over
// a file there: a reader never sees half of it, of two first users one wins, and no moment, a crash
// included, leaves the file with a second name. True when path exists afterwards.
bool CreatePrivateFile(const std::string& path, const std::string& contents);
// A file that an older CreatePrivateFile, which linked the file into place before removing its
// temporary name, left with both names when the process ended in between: when path is this
// user's regular file with two names and the other is its own temporary name (in the same folder,
// path followed by '.' and six letters or digits, this user's), that name is removed and true
// returned. Any other second name is left as it is (false).
bool DropTemporarySecondName(const std::string& path);
// An empty file of mode 0600 whose exclusive lock (flock) this process holds while the object
// holds it: a sign, to other processes, that this one lives. The lock is taken before the file has
// its name, so no one finds it there unlocked.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile() { Remove(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Creates path, locked; false when it cannot be made or path exists already.
  bool Create(const std::string& path);
  bool held() const { return fd_ >= 0; }
  // Removes the file and lets the lock go.
  void Remove();

 private:
  int fd_ = -1;  // holds the lock; -1 when none is held
  std::string path_;
};
// Whether someone holds a lock on the file at path (LockedFile): kMissing when no regular file is
// there (a symbolic link is not followed), kHeld while a lock holds, kFree otherwise.
enum class FileLockState : unsigned char { kMissing, kHeld, kFree };
FileLockState ProbeFileLock(const std::string& path);
// Takes group's and others' access away from an existing regular file (0644 becomes 0600), so a
// file an older version left readable is private from now on. A missing file, a symbolic link or
// anything but a regular file is left alone. False only when a file that is there could not be
// made private.
bool MakeFilePrivate(const std::string& path);
// Makes the names in the directory of path (the part before its last '/') durable: a file just
// linked into place there survives a crash of the machine. False when the directory cannot be
// synced.
bool SyncDirectoryOf(const std::string& path);
// The names of the regular files in directory that start with prefix, symbolic links left out,
// sorted. Empty when the directory cannot be read.
std::vector<std::string> ListFilesStartingWith(const std::string& directory, std::string_view prefix);
// Gives the file at path the name newPath in the same folder, unless newPath is taken; true when
// it was renamed.
bool RenameFileKeepingAnyThere(const std::string& path, const std::string& newPath);
// Removes the file at path (never what a symbolic link there points to); true when it is gone.
bool RemoveFile(const std::string& path);

}  // namespace tb
