#include "platform/shared_section.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tb {
namespace {

struct Mapped {
  std::atomic<int> initialised;  // 0 until the creating process has set the defaults
  SharedSection section;
};

SharedSection g_privateSection{1};

// Every process that maps the section holds a read lock on its first byte for as long as it
// lives; the kernel lets go of it when the process ends, however it ends. A process that can take
// the write lock instead is the only one attached: whatever the section holds comes from
// processes that are gone, so it starts afresh (windowResult 1), then keeps a read lock like the
// others. The section thus carries values between processes that run at the same time, never
// from one that has exited into a new one.
bool LockFirstByte(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

SharedSection* MapShared() {
  const char* custom = std::getenv("TALLYBROOK_SHARED_SECTION");
  std::string name = custom && *custom ? custom : "/tallybrook-shared";
  if (name.front() != '/') name.insert(name.begin(), '/');
  if (name.find('/', 1) != std::string::npos) return nullptr;  // one path element only
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  const bool alone = LockFirstByte(fd, F_WRLCK, false);
  if (!alone && !LockFirstByte(fd, F_RDLCK, true)) {
    close(fd);
    return nullptr;
  }
  struct stat st {};
  // A fresh object is zero-filled at its new size; an existing one keeps its contents.
  if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(Mapped)) && ftruncate(fd, sizeof(Mapped)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(Mapped), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto* mapped = static_cast<Mapped*>(p);
  if (alone) {
    mapped->section.windowResult = 1;
    mapped->initialised.store(1);
    LockFirstByte(fd, F_RDLCK, true);  // turns the write lock into a read lock in one step
  } else {
    int expected = 0;
    if (mapped->initialised.compare_exchange_strong(expected, 1)) mapped->section.windowResult = 1;
  }
  // The descriptor stays open while the process lives: closing it would drop the lock.
  return &mapped->section;
}

}  // namespace

SharedSection* GetSharedSection() {
  static SharedSection* const section = [] {
    SharedSection* shared = MapShared();
    return shared ? shared : &g_privateSection;
  }();
  return section;
}

}  // namespace tb

int GetOrvikWinResult() { return __atomic_load_n(&tb::GetSharedSection()->windowResult, __ATOMIC_SEQ_CST); }
void SetOrvikWinResult(int value) { __atomic_store_n(&tb::GetSharedSection()->windowResult, value, __ATOMIC_SEQ_CST); }
