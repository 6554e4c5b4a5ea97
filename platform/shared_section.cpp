#include "platform/shared_section.h"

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

SharedSection* MapShared() {
  const char* custom = std::getenv("TALLYBROOK_SHARED_SECTION");
  std::string name = custom && *custom ? custom : "/tallybrook-shared";
  if (name.front() != '/') name.insert(name.begin(), '/');
  if (name.find('/', 1) != std::string::npos) return nullptr;  // one path element only
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A fresh object is zero-filled at its new size; an existing one keeps its contents.
  if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(Mapped)) && ftruncate(fd, sizeof(Mapped)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(Mapped), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto* mapped = static_cast<Mapped*>(p);
  int expected = 0;
  if (mapped->initialised.compare_exchange_strong(expected, 1)) mapped->section.windowResult = 1;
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
