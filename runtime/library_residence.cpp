#include "runtime/library_residence.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <mutex>

#include "runtime/log.h"

namespace tb {
namespace {

std::once_flag g_residentOnce;
std::atomic<bool> g_resident{false};
std::atomic<bool> g_threadsLeftRunning{false};

void MakeResident() {
  Dl_info info{};
  link_map* self = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&KeepLibraryResident), &info, reinterpret_cast<void**>(&self),
              RTLD_DL_LINKMAP) == 0 ||
      self == nullptr) {
    return;
  }
  // The program's own map has no name: the code is linked into it and is never unloaded.
  if (self->l_name == nullptr || self->l_name[0] == '\0') return;
  // A reference taken with RTLD_NODELETE is never given back: no dlclose can unmap the library.
  void* handle = dlopen(self->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (handle == nullptr) {
    LogPrintf("the library could not make itself resident: %s\n", dlerror());
    return;
  }
  g_resident.store(true);
}

}  // namespace

void KeepLibraryResident() { std::call_once(g_residentOnce, MakeResident); }

bool LibraryIsResident() { return g_resident.load(); }

void NoteThreadsLeftRunning() { g_threadsLeftRunning.store(true); }

bool ThreadsLeftRunning() { return g_threadsLeftRunning.load(); }

}  // namespace tb
